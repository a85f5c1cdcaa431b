#include "common/session_io.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/serial_devices.h"
#include "common/session_fields.h"
#include "common/text.h"
#include "platform/store_sqlite.h"

namespace kivra {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kivra-session-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class SessionStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    std::string error;
    store_ = open_sqlite_store(dir_.path() + "/store.sqlite", error);
    ASSERT_TRUE(store_) << error;
  }

  // A session key holding exactly the given values.
  void put_session(std::u16string_view name, const std::vector<StoreValue>& values) {
    auto key = store_->create_key(session_key_path(name));
    ASSERT_TRUE(key);
    for (const StoreValue& v : values) ASSERT_TRUE(key->set_value(v.name, v.type, v.data));
  }

  TempDir dir_;
  std::unique_ptr<Store> store_;
};

StoreValue str(std::u16string name, std::u16string_view text) {
  return {std::move(name), ValueType::String, encode_string(text)};
}
StoreValue num(std::u16string name, uint32_t value) { return {std::move(name), ValueType::Dword, encode_dword(value)}; }
StoreValue bin(std::u16string name, std::vector<uint8_t> data) { return {std::move(name), ValueType::Binary, std::move(data)}; }

// Every field a different value, so a field read into the wrong member shows.
SessionSettings distinct_record(std::u16string name) {
  SessionSettings s;
  s.name = std::move(name);
  uint32_t n = 1000;
  for (const SessionField& f : session_fields()) {
    ++n;
    if (auto m = std::get_if<DwordMember>(&f.member)) s.**m = n;
    if (auto t = std::get_if<StringMember>(&f.member)) s.**t = u"text " + std::u16string(f.name);
  }
  s.LineConfig = {0x10, 0x00, 0x0A};
  s.LineConfigSz = 3;
  return s;
}

bool same_values(const SessionSettings& a, const SessionSettings& b) {
  for (const SessionField& f : session_fields()) {
    if (auto m = std::get_if<DwordMember>(&f.member); m && a.**m != b.**m) return false;
    if (auto t = std::get_if<StringMember>(&f.member); t && a.**t != b.**t) return false;
    if (auto d = std::get_if<BinaryMember>(&f.member); d && a.**d != b.**d) return false;
  }
  return a.name == b.name;
}

TEST_F(SessionStore, WriterStoresAll61ValuesAndTheTerminalReadsThemBack) {
  const SessionSettings written = distinct_record(u"Office");
  ASSERT_TRUE(write_session(*store_, written));

  auto key = store_->open_key(session_key_path(u"Office"), Store::Access::Read);
  ASSERT_TRUE(key);
  std::map<std::u16string, StoreValue> stored;
  for (const StoreValue& v : key->values()) stored[v.name] = v;
  EXPECT_EQ(stored.size(), kSessionFieldCount);
  // kvconfig's spelling is what is stored; the terminal's "ScrollBackLimit" query must reach it.
  EXPECT_EQ(stored.count(u"ScrollbackLimit"), 1u);
  EXPECT_EQ(stored.count(u"ScrollBackLimit"), 0u);

  SessionSettings read;
  ASSERT_TRUE(load_session(*store_, u"Office", read));
  EXPECT_TRUE(same_values(read, written));
  EXPECT_EQ(read.ScrollbackLimit, written.ScrollbackLimit);
}

TEST_F(SessionStore, EmptyStringsAreStoredWithTheirTerminator) {
  SessionSettings s = new_session_defaults();
  s.TermID.clear();
  ASSERT_TRUE(write_session(*store_, s));
  auto key = store_->open_key(session_key_path(s.name), Store::Access::Read);
  ASSERT_TRUE(key);
  const auto term_id = key->query_value(u"TermID", ValueType::String, 64);
  ASSERT_TRUE(term_id);
  EXPECT_EQ(*term_id, (std::vector<uint8_t>{0, 0}));
  const auto line_config = key->query_value(u"LineConfig", ValueType::Binary, 64);
  ASSERT_TRUE(line_config);
  EXPECT_TRUE(line_config->empty());
}

TEST_F(SessionStore, UnusableValuesLeaveTheFieldAsItWas) {
  struct Case {
    const char* what;
    StoreValue stored;
    bool taken;
  };
  const Case cases[] = {
      {"TermID of 31", str(u"TermID", std::u16string(31, u't')), true},
      {"TermID of 32", str(u"TermID", std::u16string(32, u't')), false},
      {"Phone of 255", str(u"Phone", std::u16string(255, u'5')), true},
      {"Phone of 256", str(u"Phone", std::u16string(256, u'5')), false},
      {"BaudRate as a string", str(u"BaudRate", u"9600"), false},
      {"BaudRate as binary", bin(u"BaudRate", {0x80, 0x25, 0, 0}), false},
      {"HostAddress as a number", num(u"HostAddress", 7), false},
      {"name in another case", num(u"baudrate", 2400), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string name = u"Case";
    store_->delete_key(session_key_path(name));
    put_session(name, {c.stored});

    SessionSettings before = distinct_record(name);
    SessionSettings after = before;
    ASSERT_TRUE(load_session(*store_, name, after));
    const SessionField* field = find_session_field(c.stored.name);
    ASSERT_TRUE(field);
    // Only the one field may change, and only when the value was usable.
    if (auto m = std::get_if<DwordMember>(&field->member)) {
      EXPECT_EQ(after.**m, c.taken ? decode_dword(c.stored.data) : before.**m);
      after.**m = before.**m;
    } else if (auto t = std::get_if<StringMember>(&field->member)) {
      EXPECT_EQ(after.**t, c.taken ? decode_string(c.stored.data) : before.**t);
      after.**t = before.**t;
    }
    after.LineConfig = before.LineConfig;  // rebuilt from LineConfigSz, checked below
    EXPECT_TRUE(same_values(after, before));
  }
}

TEST_F(SessionStore, MissingKeyOrInvalidNameReportsMissingAndLeavesTheRecord) {
  // A key below a session exists, but a name with a separator must not reach it.
  ASSERT_TRUE(store_->create_key(session_key_path(u"A\\B")));
  const SessionSettings before = distinct_record(u"Before");
  for (std::u16string_view name : {u"Nobody", u"A\\B", u"", u"Add New Session"}) {
    SessionSettings s = before;
    EXPECT_FALSE(load_session(*store_, name, s));
    EXPECT_TRUE(same_values(s, before));
    EXPECT_FALSE(session_exists(*store_, name));
  }
  SessionSettings nested = before;
  nested.name = u"A\\C";
  EXPECT_FALSE(write_session(*store_, nested));
  EXPECT_FALSE(store_->open_key(session_key_path(u"A\\C"), Store::Access::Read));
}

TEST_F(SessionStore, LineConfigIsAZeroFilledBlockOfLineConfigSz) {
  struct Case {
    const char* what;
    std::vector<StoreValue> stored;
    uint32_t size;
    std::vector<uint8_t> block;
  };
  const Case cases[] = {
      {"size 0, no block", {num(u"LineConfigSz", 0)}, 0, {}},
      {"size 0, a block too large", {num(u"LineConfigSz", 0), bin(u"LineConfig", {1, 2})}, 0, {}},
      {"block shorter than size", {num(u"LineConfigSz", 4), bin(u"LineConfig", {1, 2})}, 4, {1, 2, 0, 0}},
      {"block longer than size", {num(u"LineConfigSz", 2), bin(u"LineConfig", {1, 2, 3})}, 2, {0, 0}},
      {"no block", {num(u"LineConfigSz", 3)}, 3, {0, 0, 0}},
      {"block of another type", {num(u"LineConfigSz", 2), str(u"LineConfig", u"x")}, 2, {0, 0}},
      {"size at the limit", {num(u"LineConfigSz", kLineConfigMax)}, kLineConfigMax,
       std::vector<uint8_t>(kLineConfigMax, 0)},
      // A huge stored size is not taken: the record keeps its size (0 here) and no block is made.
      {"size above the limit", {num(u"LineConfigSz", 0xFFFFFFFFu), bin(u"LineConfig", {9})}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store_->delete_key(session_key_path(u"Modem"));
    put_session(u"Modem", c.stored);
    SessionSettings s;
    s.LineConfig = {7, 7, 7, 7, 7};  // an earlier block is always replaced
    ASSERT_TRUE(load_session(*store_, u"Modem", s));
    EXPECT_EQ(s.LineConfigSz, c.size);
    EXPECT_EQ(s.LineConfig, c.block);
  }
}

TEST(SessionDefaults, NewSessionsGetTheNewColumn) {
  const std::map<std::u16string_view, uint32_t> nonzero = {
      {u"CommType", 1},          {u"Country", 1},           {u"SendNUL", 1},
      {u"FontSize", 9},          {u"ColorBack", 7},         {u"ColorBlink", 4},
      {u"ColorHigh", 1},         {u"ColorUnderline", 2},    {u"ColorStatus", 7},
      {u"ColorHighInverse", 3},  {u"ColorHighInverseText", 7}, {u"ColorLowInverse", 4},
      {u"ColorLowInverseText", 7}, {u"ColorRemap", 1},      {u"EmulationType", 14},
      {u"AutoScroll", 1},        {u"UserFeatures", 7},      {u"BaudRate", 9600},
      {u"DataBits", 8},          {u"FlowControl", 2},       {u"TransferCharDelay", 15},
      {u"TransferLineDelay", 60}, {u"TransferPaceChar", 13}, {u"KermitRcvSize", 94},
      {u"KermitSendSize", 94},   {u"KermitFeatures", 3},    {u"ScrollbackLimit", 100},
      {u"PrintFontSize", 10},    {u"PrintBaudRate", 9600},  {u"PrintDataBits", 8},
      {u"PrintFlowControl", 2},
  };
  const std::map<std::u16string_view, std::u16string> texts = {
      {u"ViewerName", u"xdg-open"},
      {u"PrintFontName", u"Courier New"},
      {u"PrintDevName", utf8_to_utf16(default_serial_device())},
  };
  const SessionSettings s = new_session_defaults();
  EXPECT_EQ(s.name, u"The Session");
  ASSERT_EQ(session_fields().size(), kSessionFieldCount);
  for (const SessionField& f : session_fields()) {
    SCOPED_TRACE(utf16_to_utf8(f.name));
    if (auto m = std::get_if<DwordMember>(&f.member)) {
      EXPECT_EQ(s.**m, nonzero.count(f.name) ? nonzero.at(f.name) : 0u);
    } else if (auto t = std::get_if<StringMember>(&f.member)) {
      EXPECT_EQ(s.**t, texts.count(f.name) ? texts.at(f.name) : u"");
    }
  }
  EXPECT_TRUE(s.LineConfig.empty());
  EXPECT_EQ(s.PrintDevName.substr(0, 5), u"/dev/");
}

TEST_F(SessionStore, ListsValidSessionsInCreationOrder) {
  for (std::u16string_view name : {u"Zeta", u"Caf\u00E9", u"Alpha"}) {
    SessionSettings s = new_session_defaults();
    s.name = std::u16string(name);
    ASSERT_TRUE(write_session(*store_, s));
  }
  ASSERT_TRUE(store_->create_key(std::u16string(kSessionRoot) + u"\\" + std::u16string(232, u'x')));
  EXPECT_EQ(list_sessions(*store_), (std::vector<std::u16string>{u"Zeta", u"Caf\u00E9", u"Alpha"}));
  EXPECT_TRUE(session_exists(*store_, u"CAF\u00C9"));  // names compare without regard to case
  EXPECT_FALSE(session_exists(*store_, u"Beta"));
}

TEST(SessionSerialDevices, ListsByIdThenEachFamilyInNumberOrder) {
  TempDir dev;
  ASSERT_FALSE(dev.path().empty());
  EXPECT_EQ(default_serial_device(dev.path()), dev.path() + "/ttyS0");

  fs::create_directories(dev.path() + "/serial/by-id");
  for (const char* name : {"ttyS10", "ttyS2", "ttyUSB0", "ircomm1", "rfcomm0", "ttyACM0", "tty1", "null",
                           "serial/by-id/usb-FTDI_Cable-if00"}) {
    std::FILE* f = std::fopen((dev.path() + "/" + name).c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
  }
  const std::string d = dev.path();
  EXPECT_EQ(list_serial_devices(d),
            (std::vector<std::string>{d + "/serial/by-id/usb-FTDI_Cable-if00", d + "/ttyS2", d + "/ttyS10",
                                      d + "/ttyUSB0", d + "/ttyACM0", d + "/rfcomm0", d + "/ircomm1"}));
  EXPECT_EQ(default_serial_device(d), d + "/serial/by-id/usb-FTDI_Cable-if00");
}

}  // namespace
}  // namespace kivra
