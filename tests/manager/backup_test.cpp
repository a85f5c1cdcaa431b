/*
 * Checks the text backup of the session store in both directions: the exact bytes write_backup()
 * produces or refuses to produce, and what restore_backup() makes of files written by hand. Most
 * restore tests pass a body to restore(), which puts the header before it, and then compare both
 * the report and the store itself with what the lines should have done. Whether a session exists
 * beforehand matters throughout: a new one is filled up with defaults, an existing one receives
 * just the values in the file. Tests that count values or look for a missing one therefore create
 * the session first.
 */
#include "manager/backup.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/session_fields.h"
#include "common/session_io.h"
#include "common/text.h"
#include "temp_store.h"
#include "terminal/connection/serial_port.h"

namespace kivra {
namespace {

namespace fs = std::filesystem;

// Fixture for both directions; the restore tests use it under a second name, so that they are
// listed as a group of their own.
class BackupStore : public test::TempStore {
 protected:

  // Creates the session's key and keeps it open in keys_. The reference stays good while more
  // sessions are added, because the vector moves the unique_ptr and not the key, but keys_.clear()
  // ends it.
  StoreKey& session(std::u16string_view name) {
    keys_.push_back(store_->create_key(session_key_path(name)));
    return *keys_.back();
  }
  // Opens the key anew for reading, so it sees what is in the store and does not depend on keys_.
  // A session that does not exist gives nullopt.
  std::optional<std::vector<uint8_t>> value(std::u16string_view name, std::u16string_view value_name,
                                            ValueType type) {
    auto key = store_->open_key(session_key_path(name), Store::Access::Read);
    return key ? key->query_value(value_name, type, 1 << 20) : std::nullopt;
  }
  RestoreReport restore(std::string_view body) {
    RestoreReport report;
    EXPECT_EQ(restore_backup(*store_, "Kivra v4\r\n" + std::string(body), report), RestoreStatus::Restored);
    return report;
  }

  std::vector<std::unique_ptr<StoreKey>> keys_;
};

using RestoreFile = BackupStore;

TEST_F(BackupStore, WritesEveryValueInTheFileFormat) {
  ASSERT_TRUE(store_->create_key(kSessionRoot));
  StoreKey& office = session(u"Office");
  set_dword(office, u"CommType", 1);
  // Quotes inside a text are written as they are, without an escape, and U+00E9 becomes the single
  // byte E9.
  set_string(office, u"Enquiry", u"say \"hi\" Caf\u00E9");
  office.set_value(u"LineConfig", ValueType::Binary, {0x10, 0x00, 0x0A});
  set_dword(office, u"LineConfigSz", 0xDEADBEEF);
  StoreKey& empty = session(u"Empty");
  // An empty binary value still gets its byte line, which is then blank: the "\r\n" alone in the
  // expected text.
  empty.set_value(u"LineConfig", ValueType::Binary, {});
  set_string(empty, u"Phone", u"");

  std::string out;
  std::vector<BackupRefusal> refused;
  ASSERT_TRUE(write_backup(*store_, out, refused));
  EXPECT_TRUE(refused.empty());
  // Office stands before Empty, so sessions are not sorted by name. The root has a line of its own
  // although it holds no values.
  EXPECT_EQ(out,
            "Kivra v4\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra]\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\Office]\r\n"
            "\"CommType\"=dword:00000001\r\n"
            "\"Enquiry\"=\"say \"hi\" Caf\xE9\"\r\n"
            "\"LineConfig\"=hex:\\\r\n"
            "10,00,0a\r\n"
            "\"LineConfigSz\"=dword:deadbeef\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\Empty]\r\n"
            "\"LineConfig\"=hex:\\\r\n"
            "\r\n"
            "\"Phone\"=\"\"\r\n");
}

TEST_F(BackupStore, StoreWithoutTheRootGivesTheHeaderAlone) {
  std::string out;
  std::vector<BackupRefusal> refused;
  // A store without the root is not an error: the backup succeeds, and restoring it does not
  // create the root either.
  ASSERT_TRUE(write_backup(*store_, out, refused));
  EXPECT_EQ(out, "Kivra v4\r\n");
  RestoreReport report;
  EXPECT_EQ(restore_backup(*store_, out, report), RestoreStatus::Restored);
  EXPECT_FALSE(store_->open_key(kSessionRoot, Store::Access::Read));
}

TEST_F(BackupStore, RefusesWhatSingleByteLinesCannotCarry) {
  set_string(session(u"B\u00FCro\u20AC"), u"Phone", u"1");  // a name above 255
  StoreKey& home = session(u"Home");
  // Two characters here are above 255, U+660E and U+671D; the message expected below names the
  // first.
  set_string(home, u"PrintFontName", u"Mincho \u660E\u671D");
  set_string(home, u"Enquiry", u"two\r\nlines");
  // A quotation mark is refused in a name but allowed in a text, as the first test shows with
  // "hi".
  set_dword(home, u"Odd\"Name", 1);
  // This session could be written, yet `out` must end up empty: one refusal stops the whole
  // backup, not just its own session.
  set_string(session(u"Fine"), u"Phone", u"Caf\u00E9");

  // Starts non-empty to show that a refused backup clears the output and does not leave old text
  // behind.
  std::string out = "stale";
  std::vector<BackupRefusal> refused;
  EXPECT_FALSE(write_backup(*store_, out, refused));
  EXPECT_TRUE(out.empty());
  std::vector<std::string> messages;
  for (const BackupRefusal& r : refused) messages.push_back(describe(r));
  // All four refusals are reported, not just the first. The messages are UTF-8, so U+00FC is the
  // two bytes C3 BC here, while a backup file would hold it as the single byte FC.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Session \"B\xC3\xBCro\xE2\x82\xAC\": name holds a character above 255 (U+20AC)",
                          "Session \"Home\", value \"PrintFontName\": text holds a character above 255 (U+660E)",
                          "Session \"Home\", value \"Enquiry\": text holds a line break",
                          "Session \"Home\", value \"Odd\"Name\": name holds a quotation mark",
                      }));
}

TEST_F(RestoreFile, RefusesAFileWithoutTheHeader) {
  using namespace std::string_view_literals;
  // The header has to match exactly: other case, a space at the end, a longer version number or a
  // blank line before it are each refused. The sv suffix keeps the length of the literal, so the
  // text with a NUL inside is passed whole and not cut off at the NUL.
  for (std::string_view file : {"KIVRA v4\r\n[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\A]\r\n"sv,
                                ""sv, "Kivr"sv, "\r\nKivra v4\r\n"sv, "Kivra\0v4\r\n"sv, "Kivra v4 \r\n"sv,
                                "Kivra v44\r\n"sv, "Kivra\r\n"sv}) {
    RestoreReport report;
    EXPECT_EQ(restore_backup(*store_, file, report), RestoreStatus::NotABackup) << file;
  }
  // The first file above holds a well-formed session line, so this also shows that nothing is
  // stored once the header has failed.
  EXPECT_FALSE(store_->open_key(kSessionRoot, Store::Access::Read));
}

TEST_F(RestoreFile, TakesOnlyTheRootItsDirectSessionsAndSessionValues) {
  const RestoreReport report = restore(
      "[HKEY_CURRENT_USER\\Software\\Norhaven\\Kivra\\A]\r\n"    // 2 another hive
      "\"CommType\"=dword:00000001\r\n"                          // 3
      "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"                // 4 outside the root
      "\"CommType\"=dword:00000001\r\n"                          // 5
      "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\KivraX]\r\n"     // 6 a prefix, not the root
      "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\KivraX\\A]\r\n"  // 7
      "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\A\\B]\r\n"  // 8 not a direct subkey
      "\"LineConfig\"=hex:\\\r\n"                                // 9 (its byte line is 10)
      "01\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\Add New Session]\r\n"  // 11
      "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\]\r\n"    // 12 empty name
      "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\x\x85y]\r\n"  // 13 control character
      "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\A]junk\r\n"   // 14
      "\r\n"                                                     // blank: not counted
      "[hkey_local_machine\\SOFTWARE\\norhaven\\kivra\\Good]\r\n"  // 16 taken
      "\"CommType\"=dword:00000002\r\n"                          // 17 taken
      "\"BaudRate\"=\"9600\"\r\n"                                // 18 string for a DWORD
      "\"PrintDevName\"=dword:00000001\r\n"                      // 19 DWORD for a string
      "\"Launcher\"=\"/bin/sh\"\r\n"                             // 20 not a session value
      "\"scrollbacklimit\"=dword:00000064\r\n"                   // 21 taken
      "garbage\r\n"                                              // 22
      "\"Phone\"\r\n");                                          // 23 no '='
  // The first ten line numbers are listed; the count covers all.
  EXPECT_EQ(report.skipped_lines, (std::vector<size_t>{2, 3, 4, 5, 6, 7, 8, 9, 11, 12}));
  EXPECT_EQ(report.skipped_count, 17u);
  EXPECT_EQ(report.added, std::vector<std::u16string>{u"Good"});
  EXPECT_TRUE(report.overwritten.empty());
  EXPECT_EQ(report.values_written, 2u);
  EXPECT_EQ(list_sessions(*store_), std::vector<std::u16string>{u"Good"});
  for (std::u16string_view path : {u"Software\\Other", u"Software\\Norhaven\\KivraX", u"Software\\Norhaven\\Kivra\\A"}) {
    EXPECT_FALSE(store_->open_key(path, Store::Access::Read)) << utf16_to_utf8(path);
  }
  auto good = store_->open_key(session_key_path(u"Good"), Store::Access::Read);
  ASSERT_TRUE(good);
  EXPECT_EQ(query_dword(*good, u"CommType"), 2u);
  // Hexadecimal 64 is 100. The file spells the name in lower case, so value names match without
  // regard to case, as key paths do.
  EXPECT_EQ(query_dword(*good, u"ScrollbackLimit"), 100u);
  // A session the file creates starts from the new-session defaults.
  EXPECT_EQ(good->values().size(), kSessionFieldCount);
  EXPECT_EQ(report.values_from_defaults, kSessionFieldCount - 2);
  EXPECT_EQ(query_dword(*good, u"BaudRate"), 9600u);
}

TEST_F(RestoreFile, ReadsNumbersAndBytesInEitherCase) {
  struct Case {
    std::string_view text;
    bool taken;
    uint32_t value;
  };
  // Digits are hexadecimal, with or without 0x, and reading stops at the first character that is
  // not one: "12g" gives 0x12 and " 7 abc" gives 7. Without a digit, with a minus sign, or above
  // 32 bits (100000000 is 2 to the power of 32) the line is skipped.
  const Case dwords[] = {
      {"dword:0000000A", true, 10}, {"dword:a", true, 10},          {"DWORD:0x1F", true, 31},
      {"dword:FFFFFFFF", true, 0xFFFFFFFFu}, {"dword:100000000", false, 0}, {"dword:-1", false, 0},
      {"dword:12g", true, 0x12},    {"dword:", false, 0},           {"dwrd:1", false, 0},
      {"dword:00000002 ; comment", true, 2}, {"dword: 7 abc", true, 7}, {"dword:;1", false, 0},
  };
  for (const Case& c : dwords) {
    // Deleting the session first keeps a value stored by the case before from passing for this
    // one's. Creating it again keeps the defaults out; they would supply a FontSize even where the
    // line is refused.
    store_->delete_key(session_key_path(u"N"));
    session(u"N");  // an existing session receives only what the file gives
    const RestoreReport report =
        restore("[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\N]\r\n\"FontSize\"=" + std::string(c.text) + "\r\n");
    const auto stored = value(u"N", u"FontSize", ValueType::Dword);
    EXPECT_EQ(stored.has_value(), c.taken) << c.text;
    if (stored) {
      EXPECT_EQ(decode_dword(*stored), c.value) << c.text;
    }
    EXPECT_EQ(report.skipped_lines.size(), c.taken ? 0u : 1u) << c.text;
  }

  struct Bytes {
    std::string_view text;
    bool taken;
    std::vector<uint8_t> bytes;
  };
  // Bytes may follow on the same line or on the next one after a backslash, and empty items
  // between commas are dropped. Unlike a number, a list is refused whole for one bad item: "1ff"
  // is above FF, and "0g" is not cut down to 0.
  const Bytes lists[] = {
      {"hex:\\\r\n0A,ff,0x10", true, {0x0A, 0xFF, 0x10}},
      {"HEX:01,02", true, {1, 2}},
      {"hex:\\\r\n01,,02,", true, {1, 2}},
      {"hex:\\\r\n", true, {}},
      {"hex:\\\r\n1ff", false, {}},
      {"hex:\\\r\n0g", false, {}},
  };
  for (const Bytes& b : lists) {
    store_->delete_key(session_key_path(u"N"));
    session(u"N");
    const RestoreReport report =
        restore("[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\N]\r\n\"LineConfig\"=" + std::string(b.text) + "\r\n");
    const auto stored = value(u"N", u"LineConfig", ValueType::Binary);
    EXPECT_EQ(stored.has_value(), b.taken) << b.text;
    if (stored) {
      EXPECT_EQ(*stored, b.bytes) << b.text;
    }
    // A refused list counts as one skipped line, even where it takes up two.
    EXPECT_EQ(report.skipped_lines.size(), b.taken ? 0u : 1u) << b.text;
  }
}

// Numbers outside their value's range are skipped and counted; a line longer than any line a
// backup can hold is skipped whole, and the value line after it is read as usual.
TEST_F(RestoreFile, SkipsValuesOutOfRangeAndOverlongLines) {
  // The session exists before the restore, so no defaults are added and the count of four values
  // at the end is exact.
  session(u"N");
  keys_.clear();
  // One character more than the limit, so the byte line, which is nothing but this text, is too
  // long by the least possible amount.
  const std::string overlong(kBackupLineMax + 1, 'x');
  const RestoreReport report = restore(
      "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\N]\r\n"  // 2
      "\"EmulationType\"=dword:000000ff\r\n"                        // 3
      "\"EmulationType\"=dword:0000000f\r\n"                        // 4 the last type
      "\"Columns\"=dword:00000005\r\n"                              // 5
      "\"LineConfigSz\"=dword:7fffffff\r\n"                         // 6
      "\"BaudRate\"=dword:ffffffff\r\n"                             // 7
      "\"BaudRate\"=dword:00001c20\r\n"                             // 8 7200: not listed
      "\"PrintBaudRate\"=dword:0001c200\r\n"                        // 9 115200
      "\"DataBits\"=dword:00000003\r\n"                             // 10
      "\"StopBits\"=dword:00000003\r\n"                             // 11
      "\"Parity\"=dword:00000004\r\n"                               // 12 Space
      "\"Phone\"=\"" + overlong + "\"\r\n"                           // 13
      "\"LineConfig\"=hex:\\\r\n"                                   // 14
      + overlong + "\r\n"                                            // 15
      "\"FlowControl\"=dword:00000001\r\n");                        // 16
  EXPECT_EQ(report.skipped_lines, (std::vector<size_t>{3, 5, 6, 7, 8, 10, 11, 13, 14}));
  EXPECT_EQ(report.out_of_range, 7u);
  EXPECT_EQ(report.overlong_lines, 2u);
  EXPECT_EQ(report.values_written, 4u);
  auto key = store_->open_key(session_key_path(u"N"), Store::Access::Read);
  EXPECT_EQ(query_dword(*key, u"EmulationType"), 15u);
  EXPECT_EQ(query_dword(*key, u"PrintBaudRate"), 115200u);
  EXPECT_EQ(query_dword(*key, u"Parity"), 4u);
  EXPECT_EQ(query_dword(*key, u"FlowControl"), 1u);
  EXPECT_EQ(key->values().size(), 4u);
}

TEST_F(RestoreFile, AddsAndOverwritesWithoutDeleting) {
  StoreKey& office = session(u"Office");
  set_string(office, u"Phone", u"555");
  set_dword(office, u"CommType", 1);
  // Closes the key before the restore; `office` must not be used after this.
  keys_.clear();

  // The same session appears as OFFICE and again as office. The text of Enquiry runs to the last
  // quotation mark on its line, with the inner quotes and the backslash taken literally.
  const RestoreReport report = restore(
      "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\OFFICE]\r\n"
      "\"CommType\"=dword:00000002\r\n"
      "\"Enquiry\"=\"a \"quoted\" \\ text\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\Caf\xE9]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\office]\r\n");
  EXPECT_EQ(report.added, std::vector<std::u16string>{u"Caf\u00E9"});
  // Listed once, in the spelling the file used first, although two of its lines name the session
  // and the store had it as Office.
  EXPECT_EQ(report.overwritten, std::vector<std::u16string>{u"OFFICE"});
  EXPECT_TRUE(report.skipped_lines.empty());
  EXPECT_EQ(decode_dword(*value(u"Office", u"CommType", ValueType::Dword)), 2u);
  // The file does not mention Phone, so the old value has to survive.
  EXPECT_EQ(decode_string(*value(u"Office", u"Phone", ValueType::String)), u"555");
  EXPECT_EQ(decode_string(*value(u"Office", u"Enquiry", ValueType::String)), u"a \"quoted\" \\ text");
  // Case is ignored beyond ASCII too: U+00C9 finds the session stored with U+00E9.
  EXPECT_TRUE(session_exists(*store_, u"CAF\u00C9"));
}

// A few lines naming a session, its line and its device make a session that opens its line: the
// values the file leaves out are the new-session defaults.
TEST_F(RestoreFile, AProvisioningFileGivesASessionThatOpensItsLine) {
  // A pty stands in for the serial device. The master has to stay open while the port is in use,
  // since closing it hangs up the other side.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // ptsname() returns a static buffer that a later call may overwrite, so the path is copied at
  // once.
  const std::string device = ptsname(master);
  const RestoreReport report = restore("[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\Line]\r\n"
                                       "\"CommType\"=dword:00000000\r\n"
                                       "\"CommDevName\"=\"" + device + "\"\r\n");
  // Two values come from the file, CommType and CommDevName; all the others are defaults.
  EXPECT_EQ(report.values_from_defaults, kSessionFieldCount - 2);
  SessionSettings loaded;
  ASSERT_TRUE(load_session(*store_, u"Line", loaded));
  // Expected settings are the defaults with the session's name and the file's two values put over
  // them, so a default lost or altered on its way through the store shows up in the loop.
  SessionSettings expected = new_session_defaults();
  expected.name = u"Line";
  expected.CommType = 0;
  expected.CommDevName = ascii_to_wide(device);
  for (const SessionField& f : session_fields()) {
    if (const auto* m = std::get_if<DwordMember>(&f.member)) {
      // `m` points to a pointer to member, so the first star yields that pointer and `.*` applies
      // it to the settings. Fields of a kind other than these two are passed over.
      EXPECT_EQ(loaded.**m, expected.**m) << utf16_to_utf8(f.name);
    } else if (const auto* t = std::get_if<StringMember>(&f.member)) {
      EXPECT_EQ(loaded.**t, expected.**t) << utf16_to_utf8(f.name);
    }
  }
  SerialPort port;
  // Uses the settings as loaded, so line parameters that came purely from the defaults must be
  // good enough to open a device.
  EXPECT_TRUE(port.open(device, line_settings_of(loaded)));
  port.close();
  close(master);
}

}  // namespace
}  // namespace kivra
