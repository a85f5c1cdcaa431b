// The terminal window on a Telnet session against a real inetutils telnetd on loopback that
// runs a shell: the window connects on UM_HOST_RESOLVED, the shell's output reaches the
// screen through the Wyse 50 parser, the host ending the session shows in the status bar, a
// refused connection is reported once, and a host that never answers leaves the window live.
#include <QApplication>
#include <QKeyEvent>
#include <QStatusBar>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/app_test_support.h"
#include "common/session_io.h"
#include "common/text.h"
#include "terminal/app/frame_window.h"
#include "terminal/app/terminal_widget.h"
#include "terminal/connection/connection.h"
#include "terminal/connection/telnet/connect_attempt.h"
#include "tests/support/telnet_support.h"
#include "tests/support/transfer_test_support.h"

namespace kivra::app {
namespace {

using testing::pump_until;

class TelnetWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.name = u"Host";
    settings.CommType = 2;
    settings.EmulationType = 14;  // Wyse 50
    settings.TermID = u"wy50";
  }
  // As after the message loop: the line is closed while the window's poster still exists.
  void TearDown() override {
    if (frame) frame->shut_down();
  }

  void set_address(const std::string& address) { settings.HostAddress = std::u16string(address.begin(), address.end()); }
  bool open_frame() {
    frame = std::make_unique<FrameWindow>(settings, &ui);
    return frame->create_terminal();
  }
  TerminalContext& context() { return *frame->terminal()->context(); }
  Connection& connection() { return *context().connection; }
  QString status() const { return frame->statusBar()->currentMessage(); }

  std::string screen_text() {
    std::string text;
    for (int row = 1; row <= kPageRows; ++row) {
      for (int col = 1; col <= context().columns; ++col) text.push_back(static_cast<char>(context().cell_at(row, col).ch));
      text.push_back('\n');
    }
    return text;
  }
  // The shell's prompt is on the screen: it reads what is sent from now on.
  bool await_prompt() {
    return pump_until([&] { return screen_text().find_first_not_of(" \n") != std::string::npos; });
  }
  void send(const std::string& text) {
    conn_send(context(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  SessionSettings settings = new_session_defaults();
  testing::RecordingUi ui;
  std::unique_ptr<FrameWindow> frame;
};

TEST_F(TelnetWindow, ShellOutputReachesTheScreenWithTheSessionsTerminalType) {
  test::Telnetd server;
  ASSERT_TRUE(server.start("/bin/sh"));
  set_address("127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(open_frame());
  ASSERT_TRUE(await_prompt());
  // Built by the shell, so the echo of the typed line cannot match.
  send("echo TERM=$TERM hi-$((6*7))\r");
  ASSERT_TRUE(pump_until([&] { return screen_text().find("TERM=wy50 hi-42") != std::string::npos; })) << screen_text();
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(status().isEmpty());
}

TEST_F(TelnetWindow, HostEndingTheSessionIsShownAndAReconnectClearsIt) {
  test::Telnetd server;
  ASSERT_TRUE(server.start("/bin/sh"));
  set_address("127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(open_frame());
  ASSERT_TRUE(await_prompt());
  send("exit\r");
  ASSERT_TRUE(pump_until([&] { return status() == "Connection closed by host"; })) << status().toStdString();
  EXPECT_TRUE(conn_send_failed(context()));
  EXPECT_TRUE(ui.boxes.empty());

  // Enter, pressed while the send has failed, reconnects instead of sending.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QCoreApplication::sendEvent(frame->terminal(), &enter);
  ASSERT_TRUE(pump_until([&] { return connection().line_state() == LineState::Open; }));
  EXPECT_TRUE(status().isEmpty());
  send("echo again-$((6*7))\r");
  EXPECT_TRUE(pump_until([&] { return screen_text().find("again-42") != std::string::npos; })) << screen_text();
}

TEST_F(TelnetWindow, RefusedConnectionIsReportedOnce) {
  set_address("127.0.0.1:" + std::to_string(test::unused_port()));
  ASSERT_TRUE(open_frame());
  ASSERT_TRUE(pump_until([&] { return !ui.boxes.empty(); }));
  // Let anything else that might come arrive.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, u"Error");
  EXPECT_EQ(ui.boxes[0].text, u"Cannot connect to 127.0.0.1");
  // Nothing failed to send, so Enter would not reconnect.
  EXPECT_FALSE(conn_send_failed(context()));
}

// A loopback listener that never accepts, with its accept queue filled: a further connect gets
// no answer at all (the SYN is dropped), as from a host that swallows packets.
class FullListener {
 public:
  FullListener() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 0) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    // Connect until one is left hanging: then the queue is full.
    for (int i = 0; i < 16; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      fillers_.push_back(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, 300) == 0) {
        port_ = ntohs(address.sin_port);
        return;
      }
    }
  }
  ~FullListener() {
    for (const int fd : fillers_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  uint16_t port() const { return port_; }  // 0 when the queue could not be filled

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  uint16_t port_ = 0;
};

// While the connect waits, the window repaints and takes keys; then the limit passes and the
// usual error box comes, once.
TEST_F(TelnetWindow, WindowStaysLiveWhileTheHostDoesNotAnswer) {
  FullListener listener;
  if (listener.port() == 0) GTEST_SKIP() << "the accept queue could not be filled here";
  set_address("127.0.0.1:" + std::to_string(listener.port()));
  ASSERT_TRUE(open_frame());
  frame->show();

  // Counts paints and keys that reach the window before any box is shown.
  struct Probe : QObject {
    const std::vector<testing::ShownBox>* boxes = nullptr;
    int paints = 0;
    int keys = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (!boxes->empty()) return false;
      if (event->type() == QEvent::Paint) ++paints;
      if (event->type() == QEvent::KeyPress) ++keys;
      return false;
    }
  } probe;
  probe.boxes = &ui.boxes;
  frame->terminal()->viewport()->installEventFilter(&probe);
  frame->terminal()->installEventFilter(&probe);
  QTimer poke;
  QObject::connect(&poke, &QTimer::timeout, [&] {
    frame->terminal()->viewport()->update();
    QCoreApplication::postEvent(frame->terminal(), new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
  });
  poke.start(100);

  EXPECT_TRUE(pump_until([&] { return probe.paints >= 3 && probe.keys >= 3; }, 8000))
      << probe.paints << " paints, " << probe.keys << " keys";
  EXPECT_TRUE(ui.boxes.empty());
  ASSERT_TRUE(pump_until([&] { return !ui.boxes.empty(); }));
  poke.stop();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, u"Error");
  EXPECT_EQ(ui.boxes[0].text, u"Cannot connect to 127.0.0.1");
}

// Close during the wait ends the attempt: the window shuts down at once, and when the limit
// would have passed nothing is shown.
TEST_F(TelnetWindow, CloseDuringTheConnectWaitEndsTheAttempt) {
  FullListener listener;
  if (listener.port() == 0) GTEST_SKIP() << "the accept queue could not be filled here";
  set_address("127.0.0.1:" + std::to_string(listener.port()));
  ASSERT_TRUE(open_frame());
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  frame->shut_down();
  EXPECT_FALSE(pump_until([&] { return !ui.boxes.empty(); }, kTelnetConnectMs + 2000));
  frame.reset();
}

TEST_F(TelnetWindow, Ipv6LoopbackWithSemicolonPort) {
  if (!test::ipv6_loopback_works()) GTEST_SKIP() << "no IPv6 loopback here";
  test::Telnetd server;
  ASSERT_TRUE(server.start("/bin/sh", true));
  set_address("::1;" + std::to_string(server.port()));
  ASSERT_TRUE(open_frame());
  ASSERT_TRUE(await_prompt());
  send("echo v6-$((6*7))\r");
  EXPECT_TRUE(pump_until([&] { return screen_text().find("v6-42") != std::string::npos; })) << screen_text();
  EXPECT_TRUE(ui.boxes.empty());
}

// The session's start-up script runs once the Telnet connect has succeeded; its CONNECT
// moves to another host and goes on there, and a CONNECT that fails warns and goes on.
TEST_F(TelnetWindow, StartupScriptRunsOnceConnectedAndConnectMovesOn) {
  test::Telnetd first, second;
  ASSERT_TRUE(first.start("/bin/sh") && second.start("/bin/sh"));
  test::ScratchDir dir;
  const std::string refused = "127.0.0.1:" + std::to_string(test::unused_port());
  const std::string script = "TRANSMIT \"echo first-$((6*7))^M\"\n"
                             "WAIT \"first-42\" 10\n"
                             "CONNECT \"127.0.0.1:" + std::to_string(second.port()) + "\"\n"
                             "TRANSMIT \"echo second-$((6*7))^M\"\n"
                             "WAIT \"second-42\" 10\n"
                             "CONNECT \"" + refused + "\"\n"
                             "IF MATCH = 0\n"
                             "  PLAYSOUND\n"
                             "ENDIF\n";
  ASSERT_TRUE(test::write_file(dir.file("logon.txt"), std::vector<uint8_t>(script.begin(), script.end())));
  settings.ScriptName = utf8_to_utf16(dir.file("logon.txt"));
  set_address("127.0.0.1:" + std::to_string(first.port()));
  ASSERT_TRUE(open_frame());
  ASSERT_TRUE(pump_until([&] { return screen_text().find("second-42") != std::string::npos; })) << screen_text();
  ASSERT_TRUE(pump_until([&] { return !frame->terminal()->script()->interpreter().running(); }));
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].text, u"Cannot connect to 127.0.0.1");
  EXPECT_EQ(ui.boxes[1].title, u"Warning");
  EXPECT_EQ(ui.boxes[1].text, u"\"CONNECT\" command failed");
}

TEST_F(TelnetWindow, StartupScriptDoesNotRunWhenTheConnectFails) {
  test::ScratchDir dir;
  const std::string script = "WAIT \"never\" FOREVER\n";
  ASSERT_TRUE(test::write_file(dir.file("logon.txt"), std::vector<uint8_t>(script.begin(), script.end())));
  settings.ScriptName = utf8_to_utf16(dir.file("logon.txt"));
  set_address("127.0.0.1:" + std::to_string(test::unused_port()));
  ASSERT_TRUE(open_frame());
  ASSERT_TRUE(pump_until([&] { return !ui.boxes.empty(); }));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(frame->terminal()->script()->interpreter().running());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, u"Cannot connect to 127.0.0.1");
}

}  // namespace
}  // namespace kivra::app
