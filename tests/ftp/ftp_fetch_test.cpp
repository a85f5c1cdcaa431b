// The hot-key file fetched by FTP: the address and reply rules as tables, then whole fetches
// against pyftpdlib, vsftpd and a scripted server for the faults. Every failure must give the
// product's one message and leave no hot keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "terminal/app/input/hot_key_file.h"
#include "terminal/script/ftp_address.h"
#include "terminal/script/ftp_fetch.h"
#include "terminal/script/ftp_reply.h"
#include "tests/support/ftp_servers.h"

namespace kivra::script {
namespace {

namespace fs = std::filesystem;

// The defaults let a refused row give only text and ok. Port 21 is the value expected when the
// address names none.
struct AddressCase {
  const char* text;
  bool ok;
  const char* host = "";
  uint16_t port = 21;
  const char* path = "";
};

TEST(FtpAddress, HostPortAndPath) {
  // Brackets are dropped from an IPv6 host, so "[::1]:2121/k" gives host ::1 and port 2121, while
  // a bare "::1/k" is refused. The refused ports include both edges: 0, and 65536, which is one
  // past what uint16_t holds.
  const std::vector<AddressCase> cases = {
      {"ftp.example.com/cfg/keys.txt", true, "ftp.example.com", 21, "cfg/keys.txt"},
      {"10.0.0.5:2121/keys.txt", true, "10.0.0.5", 2121, "keys.txt"},
      {"[::1]:2121/k", true, "::1", 2121, "k"},
      {"[::1]/k", true, "::1", 21, "k"},
      {"host/dir with space/k.txt", true, "host", 21, "dir with space/k.txt"},
      {"host", false},                      // no "/"
      {"host/", false},                     // no file
      {"user:secret@host/k", false},        // credentials never reach a name look-up
      {"user@host/k", false},
      {"ho_st/k", false},
      {"-host/k", false},
      {"host./k", false},
      {"a..b/k", false},
      {"host:0/k", false},
      {"host:65536/k", false},
      {"host:/k", false},
      {"host:21x/k", false},
      {"::1/k", false},
      {"[::1/k", false},
      {"[::1]x/k", false},
      {"host/k\r\nDELE x", false},          // a control character could end the command early
      {"host/k\x7f", false},
  };
  for (const AddressCase& c : cases) {
    const std::optional<FtpAddress> a = parse_ftp_address(c.text);
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    if (!a) continue;
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
    EXPECT_EQ(a->path, c.path) << c.text;
  }
  // A NUL in the path, which a C string could not carry.
  EXPECT_FALSE(parse_ftp_address(std::string_view("host/k\0x", 8)));
}

// An empty code means the reply is still incomplete. last_line is expected without its line end
// and trailing spaces, so "220 done  " gives "220 done".
struct ReplyCase {
  std::string bytes;
  std::optional<int> code;
  std::string last_line;
};

TEST(FtpReply, SingleAndMultiLineReplies) {
  // A hyphen after the code opens a multi-line reply, and only a line with the same code and a
  // space closes it. In the third row "230 not the end" has another code and " 220 neither" starts
  // with a space, so the reader goes on to "220 done".
  const std::vector<ReplyCase> cases = {
      {"220 ready\r\n", 220, "220 ready"},
      {"220-hello\r\n220-still\r\n220 ready\r\n", 220, "220 ready"},
      {"220-hello\r\n230 not the end\r\n 220 neither\r\n220 done  \r\n", 220, "220 done"},
      {"227 Entering Passive Mode (127,0,0,1,4,1)\r\n", 227, "227 Entering Passive Mode (127,0,0,1,4,1)"},
      {"550 no such file\n", 550, "550 no such file"},
      {"hello there\r\n", kFtpNoCode, "hello there"},
      {"099 too small\r\n", kFtpNoCode, "099 too small"},
      {"220 partial", std::nullopt, ""},
      {std::string(kFtpLineMax, 'x'), kFtpBroken, ""},
  };
  for (const ReplyCase& c : cases) {
    FtpReplyReader reader;
    EXPECT_EQ(reader.feed(c.bytes), c.code) << c.bytes.substr(0, 40);
    EXPECT_EQ(reader.last_line(), c.last_line) << c.bytes.substr(0, 40);
  }
  // A reply that never closes stops at the line limit, and bytes split anywhere give the same.
  FtpReplyReader runaway;
  std::string lines = "220-start\r\n";
  for (size_t i = 0; i < kFtpReplyLinesMax + 1; ++i) lines += "220-more\r\n";
  EXPECT_EQ(runaway.feed(lines), kFtpBroken);
  FtpReplyReader split;
  std::vector<int> codes;
  for (char c : std::string("150-a\r\n150 b\r\n226 done\r\n")) {
    // Bytes that complete no reply return nothing, so these 24 calls yield just two codes: 150
    // when its second line closes the reply, then 226.
    if (const std::optional<int> code = split.feed(std::string(1, c))) codes.push_back(*code);
  }
  EXPECT_EQ(codes, (std::vector<int>{150, 226}));
  FtpReplyReader together;
  EXPECT_EQ(together.feed("150 opening\r\n226 done\r\n"), 150);
  // An empty feed asks for a reply that is already buffered. Without it, the 226 that arrived
  // together with the 150 would wait for bytes that never come.
  EXPECT_EQ(together.feed({}), 226);
}

// A scratch folder with the server's root in it.
class FtpFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("kivra-ftp-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(root() / "cfg");
    std::ofstream(root() / "cfg" / "keys.txt", std::ios::binary) << kKeys;
    port_ = free_port();
  }
  void TearDown() override {
    server_.stop();
    // The vsftpd tests take write permission off the root. It has to come back before remove_all,
    // because an ordinary user could not otherwise delete what the root holds.
    fs::permissions(root(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  fs::path root() const { return dir_ / "root"; }
  std::u16string address(const std::string& path) const {
    return utf8_to_utf16("ftp://127.0.0.1:" + std::to_string(port_) + "/" + path);
  }
  // Loads the hot keys from `path` on the server; the table is left in table_.
  // The fetch goes through ftp_fetch as the product's fetcher does, keeping why it failed.
  input::HotKeyLoad load(const std::string& path) {
    // The loader strips the scheme before it calls the fetcher, so `where` has the host/path form
    // that parse_ftp_address accepts.
    return input::load_hot_key_file(table_, address(path), [this](std::string_view where) -> std::optional<std::string> {
      FtpResult result = ftp_fetch(where);
      // Saved before the result is reduced to nullopt, which carries no reason.
      reason_ = result.reason;
      if (!result.ok) return std::nullopt;
      return result.bytes;
    });
  }
  // Checks both sides of a failure: the detailed reason from ftp_fetch and the one message the
  // user sees. After an earlier successful load, the empty table also shows that the old keys were
  // dropped.
  void expect_failed(const std::string& path, const std::string& reason) {
    EXPECT_EQ(load(path), input::HotKeyLoad::FtpFailed) << path;
    EXPECT_EQ(reason_, reason) << path;
    EXPECT_EQ(input::hot_key_load_error(input::HotKeyLoad::FtpFailed), u"Cannot get command key file via FTP");
    EXPECT_TRUE(table_.empty());
  }
  void expect_keys_loaded(const std::string& path) {
    // A failed ASSERT leaves only this helper, not the calling test. The size check must come
    // before the indexing below.
    ASSERT_EQ(load(path), input::HotKeyLoad::Loaded) << path;
    ASSERT_EQ(table_.entries().size(), 2u);
    EXPECT_EQ(table_.entries()[0].text, "logon.txt");
    EXPECT_EQ(table_.entries()[1].text, "ATZ^M");
  }
  bool start_scripted(const std::string& mode) {
    const std::string script = std::string(KIVRA_SOURCE_DIR) + "/tests/ftp/programs/scripted_ftp.py";
    return server_.start({kSystemPython, script, std::to_string(port_), mode, log_path()}, (dir_ / "out").string()) &&
           port_open(port_);
  }
  std::string log_path() const { return (dir_ / "commands.log").string(); }
  // What the server logged after the start-up probe's connection.
  std::string commands() const {
    std::ifstream in(log_path());
    const std::string log(std::istreambuf_iterator<char>(in), {});
    const std::string probe = "connected\n";
    // rfind at position 0 tests for a prefix. Just the probe's line is cut, so the fetch's own
    // "connected" stays in the expected logs. A log that does not exist reads as an empty string.
    return log.rfind(probe, 0) == 0 ? log.substr(probe.size()) : log;
  }

  static constexpr const char* kKeys = "F1=script=logon.txt\nctrl-F2=transmit=ATZ^M\n";
  fs::path dir_;
  int port_ = 0;
  ServerProcess server_;
  input::HotKeyTable table_;
  std::string reason_;
};

TEST_F(FtpFetch, PyftpdlibServesTheFileAndItsFailures) {
  // 1,048,577 bytes, one over 1 MiB. There are no line ends in it that ASCII mode could lengthen.
  std::ofstream(root() / "big.txt") << std::string((1u << 20) + 1, 'x');
  ASSERT_TRUE(start_pyftpdlib(server_, port_, root().string(), (dir_ / "out").string()));
  expect_keys_loaded("cfg/keys.txt");
  // ASCII mode: the server sends its line ends as CR LF.
  const FtpResult raw = ftp_fetch("127.0.0.1:" + std::to_string(port_) + "/cfg/keys.txt");
  // kKeys holds bare LF, so the CR bytes come from the transfer; the load above shows that they do
  // not end up in the bindings.
  EXPECT_EQ(raw.bytes, "F1=script=logon.txt\r\nctrl-F2=transmit=ATZ^M\r\n");
  expect_failed("cfg/missing.txt", "RETR refused (550)");
  expect_failed("big.txt", "file too large");
}

TEST_F(FtpFetch, PyftpdlibRefusesTheAnonymousLogin) {
  ASSERT_TRUE(start_pyftpdlib(server_, port_, root().string(), (dir_ / "out").string(), "someone"));
  expect_failed("cfg/keys.txt", "login refused (530)");
}

TEST_F(FtpFetch, VsftpdServesTheFileAnonymously) {
  // vsftpd refuses an anonymous root that is writable. fs::permissions replaces the whole mode by
  // default, which leaves r-xr-xr-x.
  fs::permissions(root(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  ASSERT_TRUE(start_vsftpd(server_, port_, dir_, root().string())) << "vsftpd did not start";
  expect_keys_loaded("cfg/keys.txt");
  expect_failed("cfg/missing.txt", "RETR refused (550)");
}

TEST_F(FtpFetch, VsftpdWithoutPasswordStep) {
  // Answering USER with 230 at once: no PASS is sent.
  fs::permissions(root(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  ASSERT_TRUE(start_vsftpd(server_, port_, dir_, root().string(), "no_anon_password=YES\n"));
  expect_keys_loaded("cfg/keys.txt");
}

TEST_F(FtpFetch, ServerThatNeverGreets) {
  ASSERT_TRUE(start_scripted("silent"));
  // No reply ever came, so -1 stands where the code would be. The fetch has to give up by itself
  // for the test to end.
  expect_failed("cfg/keys.txt", "greeting -1");
}

TEST_F(FtpFetch, ServerThatStopsAnsweringAfterTheLogin) {
  ASSERT_TRUE(start_scripted("stall"));
  expect_failed("cfg/keys.txt", "TYPE A unanswered");
  // TYPE A is the last line: after the unanswered command the fetch sends nothing more, not even
  // QUIT.
  EXPECT_EQ(commands(), "connected\nUSER anonymous\nPASS anonymous@\nTYPE A\n");
}

TEST_F(FtpFetch, AnAccountRequestFailsWithoutSendingOne) {
  ASSERT_TRUE(start_scripted("acct"));
  expect_failed("cfg/keys.txt", "login refused (332)");
  // 332 asks for an account, and the log ends at PASS, so no ACCT followed.
  EXPECT_EQ(commands(), "connected\nUSER anonymous\nPASS anonymous@\n");
}

TEST_F(FtpFetch, PassiveDataGoesOnlyToTheControlServer) {
  // The PASV reply names another host; the data connection still goes to 127.0.0.1.
  ASSERT_TRUE(start_scripted("pasv-elsewhere"));
  ASSERT_EQ(load("cfg/keys.txt"), input::HotKeyLoad::Loaded);
  EXPECT_EQ(table_.entries().size(), 1u);
  EXPECT_EQ(commands(), "connected\nUSER anonymous\nPASS anonymous@\nTYPE A\nEPSV\nPASV\nRETR cfg/keys.txt\nQUIT\n");
}

TEST_F(FtpFetch, ActiveModeWhenPassiveIsRefused) {
  ASSERT_TRUE(start_scripted("active"));
  ASSERT_EQ(load("cfg/keys.txt"), input::HotKeyLoad::Loaded);
  EXPECT_EQ(table_.entries().size(), 1u);
  // The last two numbers of PORT encode the port and change from run to run, so the search stops
  // before them. The leading line break ties the match to the start of a command.
  EXPECT_NE(commands().find("\nPORT 127,0,0,1,"), std::string::npos);
}

TEST_F(FtpFetch, ActiveDataFromAnotherAddressIsRefused) {
  ASSERT_TRUE(start_scripted("active-foreign"));
  expect_failed("cfg/keys.txt", "no data connection from the server");
}

TEST_F(FtpFetch, RefusedAddressesSendNothing) {
  ASSERT_TRUE(start_scripted("acct"));
  for (const char* bad : {"user@127.0.0.1:%d/keys.txt", "127.0.0.1:%d/keys.txt\r\nDELE keys.txt", "127.0.0.1:%d"}) {
    char text[128];
    std::snprintf(text, sizeof text, bad, port_);
    // Uses the product's own fetcher, which does not set reason_; the reason is therefore checked
    // by the direct call below.
    EXPECT_EQ(input::load_hot_key_file(table_, utf8_to_utf16(std::string("ftp://") + text), hot_key_fetcher()),
              input::HotKeyLoad::FtpFailed)
        << text;
    EXPECT_EQ(ftp_fetch(text).reason, "address refused") << text;
  }
  // Only the last, valid address ever connected.
  ASSERT_EQ(load("cfg/keys.txt"), input::HotKeyLoad::FtpFailed);
  EXPECT_EQ(commands(), "connected\nUSER anonymous\nPASS anonymous@\n");
}

}  // namespace
}  // namespace kivra::script
