// Modem sessions against the scripted Hayes modem: a call that connects to a login shell, the
// calls that fail and what each says, a host that hangs up, a line lost under the call, the
// hang-up Kivra does itself, and numbers and modems that must not be dialed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/modem_support.h"
#include "terminal/connection/modem_line.h"
#include "terminal/connection/modem_number.h"

namespace kivra {
namespace {

using test::ModemCall;
using test::ModemPeer;

TEST(ModemCall, ConnectsToALoginShellAndHangsUpWhenClosed) {
  ModemPeer peer({"--answer", "5550100=CONNECT"});
  ASSERT_TRUE(peer.ok());
  {
    ModemCall call(u"5550100");
    call.open();
    ASSERT_TRUE(call.pump_until([&] { return call.up(); })) << peer.dir().path();
    EXPECT_EQ(call.statuses, (std::vector<std::u16string>{u"Status: Initializing", u"Status: Dialing '5550100'"}));
    EXPECT_EQ(call.script_runs, 1);  // only now
    EXPECT_TRUE(call.notices.empty());
    // Kivra's set-up, the modem's own initialisation string, then the dial.
    EXPECT_EQ(peer.log(), (std::vector<std::string>{"ATE0Q0V1", "ATZ", "ATD5550100"}));

    call.send("echo hi-$((6*7))\r");
    ASSERT_TRUE(call.pump_until_received("hi-42")) << call.received;
    EXPECT_EQ(call.received.find("CONNECT"), std::string::npos) << "the result line is not the host's";
    conn_close(call.context());
    EXPECT_EQ(call.connection().line_state(), LineState::Closed);
  }
  // The escape after the guard time, and the hang-up, reached the modem.
  EXPECT_TRUE(peer.await_log("hangup"));
  const std::vector<std::string> log = peer.log();
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 3, log.begin() + 6),
            (std::vector<std::string>{"+++", "ATH0", "hangup"}));
}

TEST(ModemCall, FailedCallsSayWhyAndLeaveTheLineClosed) {
  struct Case {
    const char* answer;
    const char16_t* status;
  };
  const Case cases[] = {
      {"BUSY", u"Status: Busy '777'"},
      {"NO ANSWER", u"Disconnected: No Answer"},
      {"NO DIALTONE", u"Disconnected: No Dial Tone"},
      {"NO CARRIER", u"Disconnected: Unknown reason"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ModemPeer peer({"--answer", std::string("777=") + c.answer});
    ASSERT_TRUE(peer.ok());
    ModemCall call(u"777");
    call.open();
    ASSERT_TRUE(call.pump_until_status(c.status)) << testing::PrintToString(call.statuses.back());
    // The device is let go once the attempt is over: socat ends, and the modem with it.
    ASSERT_TRUE(call.pump_until([&] { return peer.log_has("exit"); }));
    EXPECT_FALSE(call.up());
    EXPECT_EQ(call.script_runs, 0);
    EXPECT_TRUE(call.notices.empty());
    EXPECT_EQ(call.connection().line_state(), LineState::Closed);
  }
}

// A modem that answers nothing at all is not there: the line cannot be used.
TEST(ModemCall, SilentModemCannotBeUsed) {
  ModemPeer peer({"--silent"});
  ASSERT_TRUE(peer.ok());
  ModemCall call(u"5550100");
  call.open();
  ASSERT_TRUE(call.pump_until_notice());
  EXPECT_EQ(call.notices[0].title, u"Error on Requested line");
  EXPECT_EQ(call.notices[0].text, u"Unable to Use Line");
  ASSERT_TRUE(call.pump_until_status(u"Disconnected: Unknown reason"));
  EXPECT_FALSE(peer.log_has("ATD5550100"));  // never dialed
  EXPECT_EQ(call.script_runs, 0);
}

// The shell ends, the modem says NO CARRIER and stays in command mode: the call ends without a
// word, the host never sees the modem's line, and the reconnect that Enter does (close, open)
// dials again.
TEST(ModemCall, HostHangingUpEndsTheCallSilentlyAndADialGoesAgain) {
  ModemPeer peer({"--answer", "5550100=CONNECT"}, "ATZ", true);
  ASSERT_TRUE(peer.ok());
  ModemCall call(u"5550100");
  call.open();
  ASSERT_TRUE(call.pump_until([&] { return call.up(); }));
  EXPECT_FALSE(conn_send_failed(call.context()));
  call.send("exit\r");
  ASSERT_TRUE(call.pump_until([&] { return conn_send_failed(call.context()); })) << call.received;
  EXPECT_TRUE(peer.log_has("host hung up"));
  EXPECT_EQ(call.received.find("NO CARRIER"), std::string::npos) << call.received;
  EXPECT_TRUE(call.notices.empty());
  EXPECT_EQ(call.connection().line_state(), LineState::Closed);

  conn_close(call.context());
  call.states.clear();
  call.received.clear();
  call.open();
  ASSERT_TRUE(call.pump_until([&] { return call.up(); })) << testing::PrintToString(peer.log());
  EXPECT_EQ(call.script_runs, 2);
  EXPECT_FALSE(conn_send_failed(call.context()));
  call.send("echo again-$((6*7))\r");
  EXPECT_TRUE(call.pump_until_received("again-42")) << call.received;
  const std::vector<std::string> log = peer.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "ATD5550100"), 2);
}

// DCD as a serial port reports it: up until the test drops it.
class CarrierLines final : public LineOperations {
 public:
  void set_break(int, bool) override {}
  std::optional<int> modem_lines(int) override {
    return TIOCM_DSR | TIOCM_CTS | (carrier.load() ? TIOCM_CD : 0);
  }
  std::atomic<bool> carrier{true};
};

// The line goes under a connected call, by the device going away or by the carrier dropping
// (DCD down): "Call was shut down.", once, and Enter dials again.
TEST(ModemCall, LosingTheLineUnderTheCallShutsItDown) {
  for (const bool carrier_drop : {false, true}) {
    SCOPED_TRACE(carrier_drop ? "DCD down" : "device gone");
    ModemPeer peer({"--answer", "5550100=CONNECT"});
    ASSERT_TRUE(peer.ok());
    CarrierLines lines;
    ModemCall call(u"5550100", test::kTestModem, &lines);
    call.open();
    ASSERT_TRUE(call.pump_until([&] { return call.up(); }));
    call.send("echo up-$((6*7))\r");
    ASSERT_TRUE(call.pump_until_received("up-42")) << call.received;
    if (carrier_drop) {
      lines.carrier = false;
    } else {
      peer.unplug();
    }
    ASSERT_TRUE(call.pump_until_notice());
    EXPECT_EQ(call.notices[0].title, u"Warning");
    EXPECT_EQ(call.notices[0].text, kCallShutDownText);
    EXPECT_EQ(call.connection().line_state(), LineState::Closed);
    EXPECT_TRUE(conn_send_failed(call.context()));
    // The device was let go: the pair ends and the modem with it.
    if (carrier_drop) {
      EXPECT_TRUE(call.pump_until([&] { return peer.log_has("exit"); }));
    }
    EXPECT_EQ(call.notices.size(), 1u);
  }
}

// Another program holds the modem's device (an exclusive lock, as Kivra takes one itself): the
// telephony text says the resource is in use and nothing reaches the modem; once the holder
// lets go, the next open dials.
TEST(ModemCall, DeviceHeldElsewhereIsTemporarilyUnavailable) {
  ModemPeer peer({"--answer", "5550100=CONNECT"}, "ATZ", true);
  ASSERT_TRUE(peer.ok());
  const int holder = ::open(peer.dir().file("line").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  ModemCall call(u"5550100");
  call.open();
  ASSERT_EQ(call.notices.size(), 1u);
  EXPECT_EQ(call.notices[0].title, u"Warning");
  EXPECT_EQ(call.notices[0].text, kModemBusyText);
  EXPECT_TRUE(call.statuses.empty());
  EXPECT_EQ(call.connection().line_state(), LineState::Closed);
  EXPECT_TRUE(peer.log().empty());

  ::close(holder);
  call.open();
  ASSERT_TRUE(call.pump_until([&] { return call.up(); })) << testing::PrintToString(peer.log());
  EXPECT_EQ(call.notices.size(), 1u);
}

TEST(ModemCall, NumbersAndModemsThatCannotBeDialedSendNothing) {
  ModemPeer peer({"--answer", "555=CONNECT"});
  ASSERT_TRUE(peer.ok());
  struct Case {
    std::u16string phone;
    std::u16string modem;
    std::u16string_view text;
    bool question;
  };
  const Case cases[] = {
      {u"555\rATH", test::kTestModem, kUntranslatableNumberText, false},
      {u"555;ATZ", test::kTestModem, kUntranslatableNumberText, false},
      {u"555", u"No Such Modem", kNoModemText, true},
  };
  for (const Case& c : cases) {
    ModemCall call(c.phone, c.modem);
    call.open();
    ASSERT_EQ(call.notices.size(), 1u);
    EXPECT_EQ(call.notices[0].text, c.text);
    EXPECT_EQ(call.notices[0].question, c.question);
    EXPECT_TRUE(call.statuses.empty());
    EXPECT_FALSE(call.connection().line_state() == LineState::Open);
  }
  EXPECT_TRUE(peer.log().empty());
}

}  // namespace
}  // namespace kivra
