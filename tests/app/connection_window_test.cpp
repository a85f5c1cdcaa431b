// The terminal window on a real serial line: a pty pair whose far end the test holds. Host output
// reaches the screen through the connection, the receive path and the family parser; a port that
// cannot be opened is reported once; a line whose far end goes away leaves the window working.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/app_test_support.h"
#include "common/session_io.h"
#include "common/text.h"
#include "terminal/app/frame_window.h"
#include "terminal/app/terminal_widget.h"

namespace kivra::app {
namespace {

using testing::pump_until;

class ConnectionWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    slave_path_ = name;
    settings.name = u"Line";
    settings.CommType = 0;
    settings.EmulationType = 14;  // Wyse 50
    settings.CommDevName = utf8_to_utf16(slave_path_);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  void host_writes(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  static std::string row_text(const TerminalContext& context, int row, int from, int count) {
    std::string text;
    for (int c = from; c < from + count; ++c) text.push_back(static_cast<char>(context.cell_at(row, c).ch));
    return text;
  }

  SessionSettings settings = new_session_defaults();
  testing::RecordingUi ui;
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

TEST_F(ConnectionWindowTest, HostOutputReachesTheScreen) {
  FrameWindow frame(settings, &ui);
  ASSERT_TRUE(frame.create_terminal());
  TerminalContext& context = *frame.terminal()->context();
  // Wyse 50: clear, then ESC = row col (offset 32) to row 5, column 11.
  host_writes("\x1b*hello\x1b=\x24\x2aX");
  ASSERT_TRUE(pump_until([&] { return context.cell_at(5, 11).ch == 'X'; }));
  EXPECT_EQ(row_text(context, 1, 1, 5), "hello");
  EXPECT_EQ(context.cursor_row, 5);
  EXPECT_EQ(context.cursor_col, 12);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ConnectionWindowTest, FarEndGoingAwayIsShownAndTheWindowKeepsWorking) {
  FrameWindow frame(settings, &ui);
  ASSERT_TRUE(frame.create_terminal());
  TerminalContext& context = *frame.terminal()->context();
  host_writes("before");
  ASSERT_TRUE(pump_until([&] { return context.cell_at(1, 6).ch == 'e'; }));
  // The test holds the other descriptor of the slave; close both so the line really ends.
  close(slave_);
  slave_ = -1;
  close(master_);
  master_ = -1;
  ASSERT_TRUE(pump_until([&] { return frame.statusBar()->currentMessage() == "Communications port closed"; }));
  // Still responsive: a font step is handled at once.
  const int before = context.draw.cell_height;
  frame.terminal()->change_font_size(false);
  EXPECT_NE(context.draw.cell_height, before);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ConnectionWindowTest, PortThatCannotBeOpenedIsReportedOnce) {
  settings.CommDevName = u"/dev/kivra-no-such-port";
  FrameWindow frame(settings, &ui);
  ASSERT_TRUE(frame.create_terminal());
  ASSERT_TRUE(pump_until([&] { return !ui.boxes.empty(); }));
  // Let anything else that might come arrive.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, u"Kivra Error");
  EXPECT_EQ(ui.boxes[0].text, u"Unable to open communications port");
  // The window stays usable without a line.
  TerminalContext& context = *frame.terminal()->context();
  const int before = context.draw.cell_height;
  frame.terminal()->change_font_size(false);
  EXPECT_NE(context.draw.cell_height, before);
}

}  // namespace
}  // namespace kivra::app
