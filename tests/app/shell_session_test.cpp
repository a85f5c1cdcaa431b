// A real interactive session: a shell with TERM=wy50 on the host side of a pty pair, the
// terminal window on the other side as a Wyse 50. Commands are typed as Qt key events; their
// output, cursor addressing from tput included, must land in the right cells.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/app_test_support.h"
#include "common/session_io.h"
#include "common/text.h"
#include "terminal/app/frame_window.h"
#include "terminal/app/terminal_widget.h"
#include "terminal/connection/connection.h"
#include "tests/support/test_support.h"

namespace kivra::app {
namespace {

using testing::pump_until;
constexpr uint32_t kWyse50 = 14;

class ShellSession : public ::testing::Test {
 protected:
  void SetUp() override {
    line_ = dir / "line";
    host_ = fork();
    ASSERT_GE(host_, 0);
    if (host_ == 0) {
      // The host: a plain shell without rc files, TERM as a Wyse 50 user would have it.
      setenv("TERM", "wy50", 1);
      setenv("PS1", "$ ", 1);
      const std::string pty = "PTY,link=" + line_ + ",rawer,wait-slave";
      execlp("socat", "socat", pty.c_str(), "EXEC:/bin/sh -i,pty,setsid,ctty,stderr,sane",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(pump_until([this] { return std::filesystem::exists(line_); }));
    settings.name = u"Shell";
    settings.CommType = 0;
    settings.EmulationType = kWyse50;
    settings.CommDevName = utf8_to_utf16(line_);
    frame = std::make_unique<FrameWindow>(settings, &ui);
    frame->show();
    ASSERT_TRUE(frame->create_terminal());
    ASSERT_TRUE(pump_until([this] { return screen_has("$ "); }));
  }
  void TearDown() override {
    frame.reset();
    if (host_ > 0) {
      kill(host_, SIGTERM);
      waitpid(host_, nullptr, 0);
    }
  }

  TerminalWidget& terminal() { return *frame->terminal(); }
  TerminalContext& context() { return *terminal().context(); }

  void key(int qt_key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, qt_key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&terminal(), &press);
    QKeyEvent release(QEvent::KeyRelease, qt_key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&terminal(), &release);
  }
  // Types a command line and Return, as a user would, one key event per character.
  void type_line(const std::string& text) {
    for (char c : text) key(qt_key_for(c), QString(QChar(c)));
    key(Qt::Key_Return, QStringLiteral("\r"));
  }
  static int qt_key_for(char c) {
    if (c >= 'a' && c <= 'z') return Qt::Key_A + (c - 'a');
    if (c >= 'A' && c <= 'Z') return Qt::Key_A + (c - 'A');
    return static_cast<int>(static_cast<unsigned char>(c));  // Qt's key codes for ASCII signs
  }

  std::string row(int r) const {
    std::string text;
    const TerminalContext& c = *frame->terminal()->context();
    for (int col = 1; col <= c.columns; ++col) text.push_back(static_cast<char>(c.cell_at(r, col).ch));
    return text;
  }
  bool screen_has(const std::string& text) const {
    for (int r = 1; r <= 24; ++r) {
      if (row(r).find(text) != std::string::npos) return true;
    }
    return false;
  }

  test::TempDir dir;
  std::string line_;
  pid_t host_ = -1;
  SessionSettings settings = new_session_defaults();
  testing::RecordingUi ui;
  std::unique_ptr<FrameWindow> frame;
};

TEST_F(ShellSession, TypedCommandsRunAndTheirOutputLandsInPlace) {
  type_line("echo hello-$((6*7))");
  ASSERT_TRUE(pump_until([this] { return screen_has("hello-42"); }));

  // tput addresses the cursor with the Wyse 50's own sequence; printf puts a mark there.
  type_line("clear; tput cup 9 19; printf MARK; sleep 30");
  ASSERT_TRUE(pump_until([this] { return row(10).substr(19, 4) == "MARK"; })) << row(10);
  EXPECT_EQ(context().cursor_row, 10);
  EXPECT_EQ(context().cursor_col, 24);
  for (int r = 1; r <= 9; ++r) EXPECT_EQ(row(r).find_first_not_of(' '), std::string::npos) << "row " << r;
}

TEST_F(ShellSession, ShellExitIsShownAndTheWindowStaysUsable) {
  type_line("exit");
  ASSERT_TRUE(pump_until([this] { return !frame->statusBar()->currentMessage().isEmpty(); }));
  EXPECT_EQ(frame->statusBar()->currentMessage(), QStringLiteral("Communications port closed"));
  // Typing on a closed line neither crashes nor hangs.
  type_line("echo still-here");
  EXPECT_TRUE(ui.boxes.empty());
}

}  // namespace
}  // namespace kivra::app
