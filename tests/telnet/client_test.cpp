// The Telnet client against a real inetutils telnetd on loopback (behind socat, running
// /bin/sh instead of login), and against a plain listener where the test must control what
// the far end reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/telnet_support.h"
#include "terminal/connection/telnet/telnet_protocol.h"

namespace kivra {
namespace {

using test::PlainServer;
using test::Telnetd;
using test::Terminal;

std::string loopback(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// The shell has printed its first prompt: it reads what is typed from now on.
bool await_prompt(Terminal& t) { return t.pump_until([&] { return !t.received.empty(); }); }

// Markers built by the shell, so that the echo of the typed line never matches them.
constexpr char kDoneCommand[] = "echo done-$((6*7))\r";
constexpr char kDone[] = "done-42";

TEST(TelnetServer, NegotiatesAndTheShellSeesTheTerminalType) {
  struct Case {
    const char* name;  // from the emulation, or TermID
    bool send_nul;
    const char* term;  // as telnetd hands it on, lower-cased
  };
  const Case cases[] = {{"WYSE-50", false, "wyse-50"}, {"wy50", true, "wy50"}};
  Telnetd server;
  ASSERT_TRUE(server.start("/bin/sh"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t;
    TelnetOpenSettings settings = t.settings(loopback(server.port()), c.name);
    settings.send_nul = c.send_nul;
    ASSERT_TRUE(t.open(settings)) << t.connect_error;
    ASSERT_TRUE(await_prompt(t));
    t.type("echo TERM=$TERM hello-$((6*7))\r");
    ASSERT_TRUE(t.pump_until_received(std::string("TERM=") + c.term + " hello-42")) << t.received;
    // The server's WILL ECHO and WILL SUPPRESS-GO-AHEAD were agreed, its DO TERMINAL-TYPE too.
    EXPECT_TRUE(t.client.protocol().remote_enabled(telnet::kOptionEcho));
    EXPECT_TRUE(t.client.protocol().remote_enabled(telnet::kOptionSuppressGoAhead));
    EXPECT_TRUE(t.client.protocol().local_enabled(telnet::kOptionTerminalType));
    EXPECT_FALSE(t.client.send_failed());
    EXPECT_EQ(t.client.output_pending(), 0u);
  }
}

// Every byte value typed into a raw tty and copied back: IAC doubled both ways, CR NUL dropped.
// SendNUL is on: telnetd, in NVT mode, takes the byte after a bare CR for the NUL or LF that
// should follow it and drops it, which would eat the first byte after the command's CR.
TEST(TelnetServer, EveryByteValueMakesTheRoundTrip) {
  Telnetd server;
  ASSERT_TRUE(server.start("/bin/sh"));
  Terminal t;
  TelnetOpenSettings settings = t.settings(loopback(server.port()));
  settings.send_nul = true;
  ASSERT_TRUE(t.open(settings));
  ASSERT_TRUE(await_prompt(t));
  t.type("stty raw -echo; echo R$((1+1))Y; head -c 256; echo; echo E$((1+1))D; stty sane\r");
  ASSERT_TRUE(t.pump_until_received("R2Y\n"));
  const size_t start = t.received.find("R2Y\n") + 4;
  std::string all(256, '\0');
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<char>(i);
  t.type(all);
  ASSERT_TRUE(t.pump_until_received("E2D", start + all.size())) << ::testing::PrintToString(t.received.substr(start));
  EXPECT_EQ(t.received.substr(start, all.size()), all);
}

// IAC BRK reaches the shell as ^\ (its tty echoes it so), and telnetd answers with Synch
// (IAC DM, sent as urgent data): no DM may turn up among the data.
TEST(TelnetServer, BreakReachesTheHostAndLeavesNoStrayBytes) {
  Telnetd server;
  ASSERT_TRUE(server.start("/bin/sh"));
  Terminal t;
  ASSERT_TRUE(t.open(t.settings(loopback(server.port()))));
  ASSERT_TRUE(await_prompt(t));
  t.client.send_break();
  t.type(kDoneCommand);
  ASSERT_TRUE(t.pump_until_received(kDone));
  EXPECT_NE(t.received.find("^\\"), std::string::npos) << t.received;
  EXPECT_EQ(t.received.find(static_cast<char>(telnet::kDm)), std::string::npos);
  EXPECT_EQ(t.received.find('\0'), std::string::npos);
}

// While input waits unread there is exactly one post, and nothing spins; then it all arrives.
TEST(TelnetServer, OnePostPerReadiness) {
  Telnetd server;
  ASSERT_TRUE(server.start("/bin/sh"));
  Terminal t;
  ASSERT_TRUE(t.open(t.settings(loopback(server.port()))));
  ASSERT_TRUE(await_prompt(t));
  while (t.window.next(0)) t.drain();
  const int before = t.window.data_posts();
  t.type("i=0; while [ $i -lt 200 ]; do echo line-$i; i=$((i+1)); done\r");
  ASSERT_EQ(t.window.next(test::kGuardMs), UserMessage::DataArrived);
  // An observation window, not a wait for anything: unread input must not post again.
  const int64_t cpu_before = test::process_cpu_ms();
  EXPECT_FALSE(t.window.next(500).has_value());
  EXPECT_LT(test::process_cpu_ms() - cpu_before, 250);
  EXPECT_EQ(t.window.data_posts(), before + 1);
  t.drain();
  EXPECT_TRUE(t.pump_until_received("line-199"));
}

TEST(TelnetServer, HostClosingIsShownThenEnterReconnects) {
  Telnetd server;
  ASSERT_TRUE(server.start("/bin/sh"));
  Terminal t;
  const TelnetOpenSettings settings = t.settings(loopback(server.port()));
  ASSERT_TRUE(t.open(settings));
  ASSERT_TRUE(await_prompt(t));
  t.type("exit\r");
  ASSERT_TRUE(t.pump_until([&] { return t.client.closed_by_host(); }));
  EXPECT_FALSE(t.client.connected());
  EXPECT_TRUE(t.client.send_failed());  // so Enter reconnects
  EXPECT_EQ(t.client.status_text(), "Connection closed by host");

  // Posting has stopped, and no thread spins.
  while (t.window.next(0)) t.drain();
  const int posts = t.window.data_posts();
  const int64_t cpu_before = test::process_cpu_ms();
  EXPECT_FALSE(t.window.next(500).has_value());
  EXPECT_LT(test::process_cpu_ms() - cpu_before, 250);
  EXPECT_EQ(t.window.data_posts(), posts);
  t.type("ignored\r");  // does nothing, breaks nothing

  // What Enter does while send-failed is set: close, then open.
  t.client.close();
  EXPECT_FALSE(t.client.send_failed());
  EXPECT_TRUE(t.client.status_text().empty());
  t.received.clear();
  ASSERT_TRUE(t.open(settings)) << t.connect_error;
  ASSERT_TRUE(await_prompt(t));
  t.type(kDoneCommand);
  EXPECT_TRUE(t.pump_until_received(kDone));
}

TEST(TelnetServer, Ipv6LoopbackWithSemicolonPort) {
  if (!test::ipv6_loopback_works()) GTEST_SKIP() << "no IPv6 loopback here";
  Telnetd server;
  ASSERT_TRUE(server.start("/bin/sh", true));
  Terminal t;
  ASSERT_TRUE(t.open(t.settings("::1;" + std::to_string(server.port())))) << t.connect_error;
  ASSERT_TRUE(await_prompt(t));
  t.type(kDoneCommand);
  EXPECT_TRUE(t.pump_until_received(kDone));
}

TEST(TelnetConnect, FailuresAreReportedOnce) {
  const std::string refused = loopback(test::unused_port());
  struct Case {
    std::string address;
    const char* error;
  };
  const Case cases[] = {
      {refused, "Cannot connect to 127.0.0.1"},
      {"no-such-host.invalid", "Cannot connect to no-such-host.invalid"},
      {"no-such-host.invalid:2323", "Cannot connect to no-such-host.invalid"},
      {"127.0.0.1:0", "Cannot connect to 127.0.0.1"},
      {"127.0.0.1:70000", "Cannot connect to 127.0.0.1"},
      {"::1;", "Cannot connect to ::1"},
      {"", "Cannot connect to "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Terminal t;
    EXPECT_FALSE(t.open(t.settings(c.address)));
    EXPECT_EQ(t.connect_error, c.error);
    EXPECT_EQ(t.window.resolved_posts(), 1);
    // A second UM_HOST_RESOLVED handling finds nothing to report.
    const TelnetConnectResult again = t.client.connect();
    EXPECT_FALSE(again.connected);
    EXPECT_TRUE(again.error_text.empty());
    // A refused connection does not arm the reconnect on Enter.
    EXPECT_FALSE(t.client.send_failed());
    t.type("x\r");
    EXPECT_FALSE(t.client.send_failed());
  }
}

// A look-up given up by close() posts nothing, and its late answer connects nothing.
TEST(TelnetConnect, CloseDuringTheLookUp) {
  PlainServer server;
  Terminal t;
  t.client.open(t.settings(loopback(server.port())));
  t.client.close();
  const TelnetConnectResult result = t.client.connect();
  EXPECT_FALSE(result.connected);
  EXPECT_TRUE(result.error_text.empty());
  // A fresh open still works.
  ASSERT_TRUE(t.open(t.settings(loopback(server.port()))));
  EXPECT_TRUE(server.accept_peer());
}

std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return bytes;
}

// Sends `bytes` in pieces until the client holds at least `held` of it back; what was sent.
std::vector<uint8_t> send_until_held(Terminal& t, const std::vector<uint8_t>& bytes, size_t piece, size_t held) {
  size_t at = 0;
  while (at < bytes.size() && t.client.output_pending() < held) {
    const size_t n = std::min(piece, bytes.size() - at);
    t.client.send(std::span<const uint8_t>(bytes.data() + at, n));
    at += n;
  }
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// A reader that falls behind loses nothing: the client queues what the socket does not take
// and flushes it on writable wake-ups, escaped, in order, with the break where it was sent.
TEST(TelnetSendQueue, HeldBackDataGoesOutInOrder) {
  PlainServer server(4096);
  Terminal t;
  TelnetOpenSettings settings = t.settings(loopback(server.port()));
  settings.send_nul = true;
  ASSERT_TRUE(t.open(settings));
  ASSERT_TRUE(server.accept_peer());
  t.type("a\r");
  t.client.send_break();
  const std::vector<uint8_t> sent = send_until_held(t, pattern(6u << 20), 64 * 1024, 1);
  ASSERT_GT(t.client.output_pending(), 0u) << "the socket never filled up";

  std::vector<uint8_t> expected = {'a', telnet::kCr, telnet::kNul, telnet::kIac, telnet::kBrk};
  TelnetProtocol encoder;
  encoder.set_send_nul(true);
  encoder.encode(sent, expected);
  std::vector<uint8_t> got;
  const int64_t end = monotonic_ms() + test::kGuardMs;
  while (got.size() < expected.size() && monotonic_ms() < end) {
    if (server.wait_readable(50)) {
      const std::vector<uint8_t> more = server.read_now();
      got.insert(got.end(), more.begin(), more.end());
    }
    while (const auto message = t.window.next(0)) t.drain();
  }
  EXPECT_TRUE(got == expected) << "got " << got.size() << " of " << expected.size() << " bytes";
  EXPECT_EQ(t.client.output_pending(), 0u);
  EXPECT_FALSE(t.client.send_failed());
}

// A reader that stops for good: after 3000 ms without progress the send fails and says so;
// the connection stays up for what the host still sends.
TEST(TelnetSendQueue, StuckQueueFailsAndSaysSo) {
  PlainServer server(4096);
  Terminal t;
  ASSERT_TRUE(t.open(t.settings(loopback(server.port()))));
  ASSERT_TRUE(server.accept_peer());
  // Well past what the kernel may still take later, so the queue really stops moving.
  send_until_held(t, pattern(7u << 20), 64 * 1024, 2u << 20);
  ASSERT_GE(t.client.output_pending(), 2u << 20);
  // The client's clock skips the 3000 ms; the next flush finds the queue stuck.
  ASSERT_TRUE(t.pump_until([&] {
    t.skipped_ms += kTelnetSendStuckMs + 1;
    t.drain();
    return t.client.send_failed();
  }));
  EXPECT_EQ(t.client.status_text(), "Cannot send to 127.0.0.1");
  EXPECT_EQ(t.client.output_pending(), 0u);
  t.type("more");
  EXPECT_EQ(t.client.output_pending(), 0u);
  EXPECT_TRUE(t.client.connected());
  server.write_all({'s', 't', 'i', 'l', 'l'});
  EXPECT_TRUE(t.pump_until_received("still"));
}

TEST(TelnetSendQueue, OverfullQueueFails) {
  PlainServer server(4096);
  Terminal t;
  ASSERT_TRUE(t.open(t.settings(loopback(server.port()))));
  ASSERT_TRUE(server.accept_peer());
  const std::vector<uint8_t> piece(1u << 20, 'x');
  for (size_t sent = 0; sent <= 3 * kTelnetSendQueueMax && !t.client.send_failed(); sent += piece.size()) {
    t.client.send(piece);
  }
  EXPECT_TRUE(t.client.send_failed());
  EXPECT_EQ(t.client.status_text(), "Cannot send to 127.0.0.1");
  EXPECT_EQ(t.client.output_pending(), 0u);
}

}  // namespace
}  // namespace kivra
