// The connection operations on a Telnet session (CommType 2), against a real inetutils telnetd
// on loopback running /bin/sh. The test thread plays the window thread: it answers
// UM_HOST_RESOLVED with telnet_connect() and reads through the receive path.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/session_settings.h"
#include "terminal/connection/connection.h"
#include "terminal/receive/receive_path.h"
#include "terminal/screen/terminal_context.h"
#include "tests/support/telnet_support.h"

namespace kivra {
namespace {

using test::kGuardMs;
using test::Telnetd;

std::string loopback(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// A Wyse 50 session on `address` and its connection, with the window's side of the events.
class TelnetSession {
 public:
  explicit TelnetSession(const std::string& address, uint32_t user_features = 0) {
    settings_.CommType = 2;
    settings_.EmulationType = 14;  // Wyse 50: "WYSE-50"
    settings_.HostAddress = std::u16string(address.begin(), address.end());
    settings_.UserFeatures = user_features;
    context_ = create_terminal_context(settings_, nullptr);
    ConnectionEvents events;
    events.start_script_hook = [this] { ++script_runs; };
    events.status_changed = [this](std::string_view text) { statuses.emplace_back(text); };
    connection_ = std::make_unique<Connection>(*context_, settings_, window, std::move(events));
  }
  ~TelnetSession() { conn_close(*context_); }

  // conn_open, then what the window does with UM_HOST_RESOLVED. The error text, or empty
  // when connected; "no post" if the look-up never answered.
  std::string open() {
    conn_open(*context_);
    for (;;) {
      const std::optional<UserMessage> message = window.next(kGuardMs);
      if (!message) return "no post";
      if (*message == UserMessage::HostResolved) return connection_->telnet_connect();
    }
  }

  // One UM_DATA_ARRIVED turn: the receive path byte by byte, as a parser takes them, or
  // conn_read itself when `raw`.
  void drain() {
    if (raw) {
      uint8_t buffer[kHostInputSize];
      while (const size_t n = conn_read(*context_, buffer, sizeof buffer)) {
        received.append(reinterpret_cast<const char*>(buffer), n);
      }
      return;
    }
    uint8_t byte = 0;
    while (rx_next_byte(*context_, byte) == 0) received.push_back(static_cast<char>(byte));
  }
  bool pump_until(const std::function<bool()>& done) {
    const int64_t end = monotonic_ms() + kGuardMs;
    while (!done()) {
      const int64_t left = end - monotonic_ms();
      if (left <= 0) return false;
      if (window.next(static_cast<int>(left)) == UserMessage::DataArrived) drain();
    }
    return true;
  }
  bool pump_until_received(const std::string& wanted, size_t from = 0) {
    return pump_until([&] { return received.find(wanted, from) != std::string::npos; });
  }
  // The shell has printed its prompt: it reads what is sent from now on.
  bool await_prompt() {
    return pump_until([&] { return !received.empty(); });
  }
  void send(const std::string& text) {
    conn_send(*context_, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  TerminalContext& context() { return *context_; }
  Connection& connection() { return *connection_; }

  test::Window window;
  bool raw = false;
  int script_runs = 0;
  std::vector<std::string> statuses;
  std::string received;

 private:
  SessionSettings settings_;
  std::unique_ptr<TerminalContext> context_;
  std::unique_ptr<Connection> connection_;
};

// Markers built by the shell, so that the echo of the typed line never matches them.
constexpr char kHiCommand[] = "echo TERM=$TERM hi-$((6*7))\r";
constexpr char kHi[] = "TERM=wyse-50 hi-42";

TEST(TelnetDispatch, ShellRoundTripThroughTheConnectionOperations) {
  Telnetd server;
  ASSERT_TRUE(server.start("/bin/sh"));
  TelnetSession s(loopback(server.port()));
  ASSERT_EQ(s.open(), "");
  EXPECT_EQ(s.connection().line_state(), LineState::Open);
  ASSERT_TRUE(s.await_prompt());

  // The emulation's terminal-type name went out in the negotiation.
  s.send(kHiCommand);
  ASSERT_TRUE(s.pump_until_received(kHi)) << s.received;

  // Not paced: with pacing, 1 s per byte would keep the transmitter busy for half a minute.
  const std::string paced = "echo paced-$((6*7))\r";
  conn_send_paced(s.context(), reinterpret_cast<const uint8_t*>(paced.data()), paced.size(), 1000);
  EXPECT_FALSE(conn_transmit_busy(s.context()));
  ASSERT_TRUE(s.pump_until_received("paced-42"));

  // IAC BRK: the shell's tty shows it as ^\ and the line goes on working.
  const size_t before_break = s.received.size();
  conn_send_break(s.context());
  s.send("echo after-$((6*7))\r");
  ASSERT_TRUE(s.pump_until_received("after-42", before_break));
  EXPECT_NE(s.received.find("^\\", before_break), std::string::npos) << s.received.substr(before_break);

  EXPECT_EQ(conn_output_pending(s.context()), 0u);
  EXPECT_FALSE(conn_send_failed(s.context()));
  EXPECT_TRUE(s.statuses.empty());
}

// "Strip bit 8" and a running transfer reach the Telnet layer itself: conn_read, below the
// receive path's own masking, already gives the bytes as the emulation or the transfer wants.
TEST(TelnetDispatch, StripBit8AndTransferReachTheTelnetRead) {
  struct Case {
    const char* name;
    uint32_t features;
    uint8_t transfer_running;
    char expected;
  };
  const Case cases[] = {
      {"8 bits", 0, 0, '\xC1'},
      {"stripped", kFeatureStripBit8, 0, 'A'},
      {"stripped, transfer running", kFeatureStripBit8, 1, '\xC1'},
  };
  Telnetd server;
  ASSERT_TRUE(server.start("/bin/sh"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetSession s(loopback(server.port()), c.features);
    ASSERT_EQ(s.open(), "");
    ASSERT_TRUE(s.await_prompt());
    s.context().transfer_running = c.transfer_running;
    s.raw = true;
    s.received.clear();
    s.send("printf 'x\\301y-%s\\n' $((6*7))\r");
    ASSERT_TRUE(s.pump_until_received("y-42")) << s.received;
    EXPECT_NE(s.received.find(std::string("x") + c.expected + "y-42"), std::string::npos) << s.received;
    s.context().transfer_running = 0;
  }
}

TEST(TelnetDispatch, HostClosingIsReportedAndCloseThenOpenReconnects) {
  Telnetd server;
  ASSERT_TRUE(server.start("/bin/sh"));
  TelnetSession s(loopback(server.port()));
  ASSERT_EQ(s.open(), "");
  ASSERT_TRUE(s.await_prompt());
  s.send("exit\r");
  ASSERT_TRUE(s.pump_until([&] { return s.connection().closed_by_host(); }));
  EXPECT_TRUE(s.connection().send_failed());
  EXPECT_TRUE(conn_send_failed(s.context()));  // so Enter reconnects
  EXPECT_EQ(s.connection().status_text(), "Connection closed by host");
  EXPECT_EQ(s.connection().line_state(), LineState::Lost);
  EXPECT_EQ(s.statuses, std::vector<std::string>{"Connection closed by host"});
  s.send("ignored\r");  // does nothing, breaks nothing
  EXPECT_EQ(s.statuses.size(), 1u);

  // What Enter does while send-failed holds.
  conn_close(s.context());
  EXPECT_FALSE(conn_send_failed(s.context()));
  s.received.clear();
  ASSERT_EQ(s.open(), "");
  EXPECT_EQ(s.script_runs, 2);
  EXPECT_EQ(s.statuses, (std::vector<std::string>{"Connection closed by host", ""}));
  ASSERT_TRUE(s.await_prompt());
  s.send(kHiCommand);
  EXPECT_TRUE(s.pump_until_received(kHi)) << s.received;
}

TEST(TelnetDispatch, StartupScriptRunsOnceAndOnlyAfterAConnect) {
  // Refused: the error once, no script, and Enter would not reconnect.
  {
    TelnetSession s(loopback(test::unused_port()));
    EXPECT_EQ(s.open(), "Cannot connect to 127.0.0.1");
    EXPECT_EQ(s.script_runs, 0);
    EXPECT_EQ(s.connection().telnet_connect(), "");  // a second post says nothing again
    EXPECT_EQ(s.script_runs, 0);
    EXPECT_FALSE(conn_send_failed(s.context()));
    EXPECT_EQ(s.connection().line_state(), LineState::Closed);
    // Without a connection the operations do nothing.
    s.send("nothing\r");
    conn_send_break(s.context());
    uint8_t buffer[16];
    EXPECT_EQ(conn_read(s.context(), buffer, sizeof buffer), 0u);
    EXPECT_EQ(conn_output_pending(s.context()), 0u);
    EXPECT_TRUE(s.statuses.empty());
  }
  // Connected: the script once; a stale post and an open of the open line change nothing.
  Telnetd server;
  ASSERT_TRUE(server.start("/bin/sh"));
  TelnetSession s(loopback(server.port()));
  ASSERT_EQ(s.open(), "");
  EXPECT_EQ(s.script_runs, 1);
  EXPECT_EQ(s.connection().telnet_connect(), "");
  EXPECT_TRUE(conn_open(s.context()));
  EXPECT_EQ(s.script_runs, 1);
  ASSERT_TRUE(s.await_prompt());
  s.send(kHiCommand);
  EXPECT_TRUE(s.pump_until_received(kHi)) << s.received;
}

}  // namespace
}  // namespace kivra
