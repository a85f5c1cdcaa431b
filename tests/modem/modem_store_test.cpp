// The modems and the dialing location in the store, the LineConfig block, a backup round trip
// that keeps LineConfig, and kvconfig's modem options.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/modem_store.h"
#include "common/session_io.h"
#include "manager/backup.h"
#include "platform/store_sqlite.h"
#include "tests/support/transfer_test_support.h"

namespace kivra {
namespace {

using test::ScratchDir;

// Exercises the modem records, the dialing location and the LineConfig block through the library
// functions, then the same modem records through the kvconfig program run as a child process. Each
// test that needs a store has a scratch folder of its own, so nothing leaks from one test to the
// next. The backup test opens two stores in one folder, which is why the file name is a parameter.
// Successive kvconfig runs share state only through the configuration folder they are all given,
// so the order of those runs matters.
std::unique_ptr<Store> scratch_store(const ScratchDir& dir, const std::string& name = "store.sqlite") {
  std::string error;
  return open_sqlite_store(dir.file(name), error);
}

TEST(ModemStore, ModemsRoundTripAndInvalidOnesAreRefused) {
  ScratchDir dir;
  auto store = scratch_store(dir);
  ASSERT_TRUE(store);
  ModemConfig modem{u"Desk Modem", "/dev/ttyUSB0", {57600, 7, 2, 2, 0}, "AT&F&C1&D2"};
  ASSERT_TRUE(write_modem(*store, modem));
  EXPECT_EQ(load_modem(*store, u"desk modem"), std::optional<ModemConfig>(modem));  // any case
  EXPECT_EQ(list_modems(*store), std::vector<std::u16string>{u"Desk Modem"});

  struct Bad {
    const char* what;
    ModemConfig modem;
  };
  // Each row breaks one rule and keeps the other fields acceptable, so a refusal points at that
  // rule. The long init string is "AT" plus kModemInitMax letters, two characters over the limit.
  const Bad bad[] = {
      {"relative device", {u"M", "ttyS0", {}, ""}},
      {"no device", {u"M", "", {}, ""}},
      {"CR in the init string", {u"M", "/dev/ttyS0", {}, "ATZ\rATD911"}},
      {"init string too long", {u"M", "/dev/ttyS0", {}, "AT" + std::string(kModemInitMax, 'E')}},
      {"name with a separator", {u"A\\B", "/dev/ttyS0", {}, ""}},
  };
  for (const Bad& b : bad) {
    EXPECT_TRUE(modem_config_problem(b.modem)) << b.what;
    // The write has to refuse by itself, so a caller that skips modem_config_problem still cannot
    // store a bad modem.
    EXPECT_FALSE(write_modem(*store, b.modem)) << b.what;
  }
  // Still the one modem from the start: no refused row left a partial record behind.
  EXPECT_EQ(list_modems(*store).size(), 1u);
  EXPECT_TRUE(remove_modem(*store, u"DESK MODEM"));
  // The name is spelled as it was stored, so false here means the modem is gone, not that the
  // spelling missed.
  EXPECT_FALSE(remove_modem(*store, u"Desk Modem"));
  EXPECT_FALSE(load_modem(*store, u"Desk Modem"));

  // The dialing location: defaults until one is stored.
  EXPECT_EQ(load_dialing_location(*store), DialingLocation{});
  DialingLocation office{u"Office", u"44", u"20", u"9,", u"0", u"00"};
  ASSERT_TRUE(write_dialing_location(*store, office));
  EXPECT_EQ(load_dialing_location(*store), office);
}

TEST(ModemStore, LineConfigBlock) {
  const ModemLineSettings line{14400, 7, 1, 2, 0};
  std::vector<uint8_t> block = encode_line_config(line);
  EXPECT_EQ(decode_line_config(block), std::optional<ModemLineSettings>(line));
  // The session reader pads the block with zeros to LineConfigSz.
  block.resize(64, 0);
  EXPECT_EQ(decode_line_config(block), std::optional<ModemLineSettings>(line));
  std::vector<uint8_t> other_version = encode_line_config(line);
  // The two altered blocks differ from a good one in a single byte each: byte 4 here, byte 0
  // below. That is enough to have the block refused.
  other_version[4] = 2;
  std::vector<uint8_t> foreign = encode_line_config(line);
  foreign[0] = 'X';
  // Cut from the good block, so its leading bytes are right and only the length of 13 can cause
  // the refusal.
  const std::vector<uint8_t> short_block(block.begin(), block.begin() + 13);
  for (const auto& refused : {other_version, foreign, short_block, std::vector<uint8_t>{}}) {
    EXPECT_EQ(decode_line_config(refused), std::nullopt);
  }
}

TEST(ModemStore, BackupAndRestoreKeepLineConfigByteForByte) {
  ScratchDir dir;
  auto from = scratch_store(dir, "from.sqlite");
  auto to = scratch_store(dir, "to.sqlite");
  ASSERT_TRUE(from && to);
  SessionSettings session = new_session_defaults();
  session.name = u"Dial Out";
  session.CommType = 1;
  session.CommDevName = u"Desk Modem";
  session.LineConfig = encode_line_config({9600, 8, 0, 0, 1});
  session.LineConfig.push_back(0xFF);  // opaque: whatever the block holds goes both ways
  session.LineConfig.push_back(0x00);
  // The size is a field beside the block, so it has to be set again after the two extra bytes are
  // appended.
  session.LineConfigSz = static_cast<uint32_t>(session.LineConfig.size());
  ASSERT_TRUE(write_session(*from, session));

  std::string backup;
  std::vector<BackupRefusal> refused;
  ASSERT_TRUE(write_backup(*from, backup, refused));
  RestoreReport report;
  // The target store starts empty, so whatever is loaded from it below can only have come through
  // the backup.
  ASSERT_EQ(restore_backup(*to, backup, report), RestoreStatus::Restored);
  SessionSettings restored;
  ASSERT_TRUE(load_session(*to, u"Dial Out", restored));
  EXPECT_EQ(restored.LineConfig, session.LineConfig);
  EXPECT_EQ(restored.LineConfigSz, session.LineConfigSz);
  // Neither store holds a modem of this name; the session's reference to it travels as plain text.
  EXPECT_EQ(restored.CommDevName, u"Desk Modem");
}

// kvconfig with its store in the scratch folder; stdout and stderr land in `out`.
int kvconfig(const ScratchDir& dir, std::vector<std::string> args, std::string& out) {
  // Going through env sets the variable for the child alone. The same dir gives the same
  // configuration folder, so a later run sees the modems of an earlier one.
  args.insert(args.begin(), {"env", "XDG_CONFIG_HOME=" + dir.file("config"), KVCONFIG_PROGRAM});
  const std::string log = dir.file("kvconfig.out");
  // Removed first, so that `out` cannot contain text from an earlier run.
  std::remove(log.c_str());
  test::PeerProcess program(args, dir.path(), log);
  // The log is read only after this wait, when the program has written all it will write.
  const int status = program.wait_exit(30000);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  out = text.str();
  return status;
}

TEST(ModemStore, KvconfigAddsListsAndRemovesModems) {
  ScratchDir dir;
  std::string out;
  EXPECT_EQ(kvconfig(dir, {"--modem-add", "Desk Modem", "--device", "/dev/ttyUSB0", "--init", "AT&F"}, out), 0) << out;
  EXPECT_EQ(kvconfig(dir, {"--modem-add", "Spare", "--device", "/dev/ttyS1"}, out), 0) << out;
  EXPECT_EQ(kvconfig(dir, {"--modem-list"}, out), 0);
  EXPECT_EQ(out, "Desk Modem\t/dev/ttyUSB0\nSpare\t/dev/ttyS1\n");

  // Exit status 1 means the values were understood but refused, as with this carriage return or
  // the relative device below.
  EXPECT_EQ(kvconfig(dir, {"--modem-add", "Bad", "--device", "/dev/ttyS1", "--init", "ATZ\rATD911"}, out), 1);
  EXPECT_NE(out.find("Modem not stored"), std::string::npos) << out;
  EXPECT_EQ(kvconfig(dir, {"--modem-add", "Bad", "--device", "ttyS1"}, out), 1);
  // Status 2 is for an incomplete command line: both of these calls lack --device, with or without
  // an init string.
  EXPECT_EQ(kvconfig(dir, {"--modem-add", "Bad"}, out), 2);
  EXPECT_EQ(kvconfig(dir, {"--modem-add", "Bad", "--init", "ATZ"}, out), 2);

  // Removal ignores case as the library does, so the second call, in the stored spelling, finds
  // nothing and returns 1.
  EXPECT_EQ(kvconfig(dir, {"--modem-remove", "desk modem"}, out), 0);
  EXPECT_EQ(kvconfig(dir, {"--modem-remove", "Desk Modem"}, out), 1);
  EXPECT_NE(out.find("No modem named Desk Modem"), std::string::npos) << out;
  EXPECT_EQ(kvconfig(dir, {"--modem-list"}, out), 0);
  EXPECT_EQ(out, "Spare\t/dev/ttyS1\n");
  // The session listing is not confused by the modems.
  EXPECT_EQ(kvconfig(dir, {"--list"}, out), 0);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace kivra
