// The terminal window on a Telnet session against a real inetutils telnetd on loopback that
// runs a shell: the window connects on UM_HOST_RESOLVED, the shell's output reaches the
// screen through the Wyse 50 parser, the host ending the session shows in the status bar, and
// a refused connection is reported once.
#include <QApplication>
#include <QKeyEvent>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app_test_support.h"
#include "common/session_io.h"
#include "terminal/app/frame_window.h"
#include "terminal/app/terminal_widget.h"
#include "terminal/connection/connection.h"
#include "tests/telnet/telnet_support.h"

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

}  // namespace
}  // namespace kivra::app
