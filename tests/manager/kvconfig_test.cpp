// kvconfig run as a program, against stores in private XDG_CONFIG_HOME folders.
#include "kvconfig_fixture.h"

namespace kivra {
namespace {

using test::read_all;
using test::RunResult;
using Kvconfig = test::KvconfigRun;
namespace fs = std::filesystem;

// Every value of every session key, as stored.
std::vector<std::pair<std::u16string, std::vector<StoreValue>>> dump(Store& store) {
  std::vector<std::pair<std::u16string, std::vector<StoreValue>>> sessions;
  for (const std::u16string& name : list_sessions(store)) {
    auto key = store.open_key(session_key_path(name), Store::Access::Read);
    // A key that can't be opened gives an empty list, which shows up as a count mismatch when two
    // dumps are compared.
    sessions.emplace_back(name, key ? key->values() : std::vector<StoreValue>{});
  }
  return sessions;
}

// Takes two sessions from one store through a backup file into another store, then compares the
// two stores value by value rather than trusting the program's report.
TEST_F(Kvconfig, BackupThenRestoreIntoAnEmptyStoreGivesBackEveryValue) {
  {
    auto store = open_store("source");
    SessionSettings office = new_session_defaults();
    office.name = u"Office";
    office.Enquiry = u"say \"hi\"";
    office.PrintFontName = u"Caf\u00E9 Mono";
    ASSERT_TRUE(write_session(*store, office));  // an empty LineConfig

    SessionSettings modem = new_session_defaults();
    modem.name = u"Caf\u00E9 \u00FF";
    modem.CommType = 1;
    modem.Phone = std::u16string(255, u'9');
    modem.LineConfig.resize(3000);
    // The cast wraps at 256, so i = 37 gives 259 - 256 = 3. As 7 is odd, all 256 byte values occur
    // before the pattern repeats, and 3000 bytes cover it many times.
    for (size_t i = 0; i < modem.LineConfig.size(); ++i) modem.LineConfig[i] = static_cast<uint8_t>(i * 7);
    modem.LineConfigSz = 3000;
    // The largest 32-bit value shows that a dword isn't cut or read as signed on the way.
    modem.ScrollbackLimit = 0xFFFFFFFFu;
    ASSERT_TRUE(write_session(*store, modem));

    // Values beyond the record travel too: a long string the handheld format would have cut.
    auto key = store->open_key(session_key_path(u"Office"), Store::Access::All);
    // Written straight to the key, because this value is meant to exceed what the session record
    // would carry.
    ASSERT_TRUE(set_string(*key, u"CommandKeyName", std::u16string(5000, u'k')));
    store->flush();
  }
  const std::string file = dir_ + "/KivraBackup";
  // If the old content were not truncated, the file would still have at least 200000 bytes, which
  // the size check below would catch.
  std::ofstream(file) << std::string(200000, 'x');  // an older, longer file is replaced

  const RunResult backup = run("source", {"--backup", file});
  ASSERT_EQ(backup.status, 0) << backup.err;
  EXPECT_EQ(read_all(file).substr(0, 10), "Kivra v4\r\n");
  EXPECT_LT(read_all(file).size(), 200000u);

  const RunResult restore = run("empty", {"--restore", file});
  ASSERT_EQ(restore.status, 0) << restore.err;
  // rfind with position 0 matches only at the start, so this is a prefix test. The bytes C3 A9 and
  // C3 BF are U+00E9 and U+00FF in UTF-8.
  EXPECT_EQ(restore.out.rfind("Added: Office\nAdded: Caf\xC3\xA9 \xC3\xBF\n", 0), 0u) << restore.out.substr(0, 60);
  // What the added sessions start or open is listed.
  EXPECT_NE(restore.out.find("\nChange in Office: ViewerName \"\" -> \"xdg-open\"\n"), std::string::npos);
  EXPECT_EQ(restore.out.find("from the new-session defaults"), std::string::npos);  // the file gave all

  auto source = open_store("source");
  auto restored = open_store("empty");
  const auto want = dump(*source);
  const auto got = dump(*restored);
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(got.size(), want.size());
  // Sessions and values are compared by position, so the restore must also keep their order. The
  // size assertions come first because the loops index both sides.
  for (size_t s = 0; s < want.size(); ++s) {
    EXPECT_EQ(got[s].first, want[s].first);
    ASSERT_EQ(got[s].second.size(), want[s].second.size());
    for (size_t v = 0; v < want[s].second.size(); ++v) {
      const StoreValue& a = want[s].second[v];
      const StoreValue& b = got[s].second[v];
      EXPECT_EQ(b.name, a.name);
      EXPECT_EQ(b.type, a.type);
      EXPECT_EQ(b.data, a.data);
    }
  }

  // A second restore of the same file overwrites what is there.
  const RunResult again = run("empty", {"--restore", file});
  EXPECT_EQ(again.status, 0);
  // The whole output is compared: as every value already matches, no change lines may follow the
  // two names.
  EXPECT_EQ(again.out, "Overwrote: Office\nOverwrote: Caf\xC3\xA9 \xC3\xBF\n");
}

TEST_F(Kvconfig, ListsSessionNamesAsUtf8AndPrintsItsHelp) {
  {
    auto store = open_store("home");
    for (std::u16string_view name : {u"Office", u"Caf\u00E9", u"\u6771\u4EAC"}) {
      SessionSettings s = new_session_defaults();
      s.name = std::u16string(name);
      ASSERT_TRUE(write_session(*store, s));
    }
  }
  // The names come in the order they were written, not sorted; an alphabetical list would put the
  // second one first.
  const std::string expected = "Office\nCaf\xC3\xA9\n\xE6\x9D\xB1\xE4\xBA\xAC\n";
  const RunResult r = run("home", {"--list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  const RunResult help = run("home", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: kvconfig [--list | --backup [--force] FILE", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--dry-run"), std::string::npos);
}

// The complete usage text, compared verbatim against stderr for each rejected command line.
const std::string kUsage =
    "usage: kvconfig [--list | --backup [--force] FILE | --restore [--dry-run] FILE | --help | --version]\n"
    "       kvconfig --modem-add NAME --device PATH [--init STRING] | --modem-list | --modem-remove NAME\n";

TEST_F(Kvconfig, ReportsFailuresWithTheProductMessagesAndExitCodes) {
  const std::string not_backup = dir_ + "/upper";
  // This header differs from the accepted one only in the case of its letters, so the check must
  // be case-sensitive.
  std::ofstream(not_backup) << "KIVRA v4\r\n[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\A]\r\n";
  const std::string junk = dir_ + "/junk";
  std::ofstream(junk) << "Kivra v4\r\nnot a line of the format\r\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {{"--restore", dir_ + "/missing"}, 1, "", "Cannot open restore file\n"},
      {{"--restore", not_backup}, 1, "", "File not a Kivra backup\n"},
      {{"--restore", junk}, 0, "Skipped 1 line(s): 2\n", ""},
      {{"--backup", dir_ + "/no/such/folder/file"}, 1, "",
       "Cannot create backup file\n" + dir_ + "/no/such/folder/file: No such file or directory; a previous backup "
       "there is unchanged.\n"},
      {{"--backup"}, 2, "", kUsage},
      {{"--backup", "--force"}, 2, "", kUsage},
      {{"--restore", "--force", "x"}, 2, "", kUsage},
      {{"--list", "extra"}, 2, "", kUsage},
      {{"Office"}, 2, "", kUsage},
  };
  for (const Case& c : cases) {
    const RunResult r = run("home", c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  // The refused header changed nothing.
  EXPECT_EQ(run("home", {"--list"}).out, "");
}

TEST_F(Kvconfig, BackupRefusesACharacterAbove255AndWritesNoFile) {
  {
    auto store = open_store("home");
    SessionSettings s = new_session_defaults();
    // U+20AC is 8364, beyond the 255 a backup can hold. The store itself accepts the name, so the
    // refusal has to come from the backup.
    s.name = u"Price \u20AC";
    ASSERT_TRUE(write_session(*store, s));
  }
  const std::string file = dir_ + "/KivraBackup";
  const RunResult r = run("home", {"--backup", file});
  EXPECT_EQ(r.status, 1);
  // The message names the session in UTF-8, where the character is the three bytes E2 82 AC, and
  // gives its code point as well.
  EXPECT_NE(r.err.find("Session \"Price \xE2\x82\xAC\": name holds a character above 255 (U+20AC)"),
            std::string::npos)
      << r.err;
  // The refusal must leave nothing behind, not even a file with just the header.
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace kivra
