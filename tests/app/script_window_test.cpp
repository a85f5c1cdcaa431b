// Scripts in the real window on a Telnet session to telnetd running a shell: WAIT on what the
// family's parser takes, the File menu's Script command (its file dialog, and the kill
// question while one runs), and hot-key scripts from a hot-key file fetched by FTP from
// pyftpdlib, which run only after the user's yes and never from the download folder.
#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/app_test_support.h"
#include "common/session_io.h"
#include "common/text.h"
#include "platform/paths.h"
#include "terminal/app/frame_window.h"
#include "terminal/app/terminal_widget.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/telnet_support.h"
#include "tests/support/transfer_test_support.h"

namespace kivra::app {
namespace {

using testing::pump_until;

// Answers the yes/no questions and the file dialog from queues (no when empty).
class AnsweringUi final : public Ui {
 public:
  // Recorded in the order shown, so tests read a box by its index and use the size to prove that
  // nothing else was asked.
  std::vector<testing::ShownBox> boxes;
  // One entry is used up per yes/no question; a box with other buttons leaves the queue as it is.
  std::deque<bool> yes;
  std::deque<std::string> files;

  // The box is recorded before the answer is chosen, so a declined question counts in `boxes` just
  // like an accepted one.
  BoxAnswer message_box(const std::u16string& title, const std::u16string& text, BoxIcon icon,
                        BoxButtons buttons) override {
    boxes.push_back({title, text, icon});
    if (buttons != BoxButtons::YesNo) return BoxAnswer::Ok;
    // The emptiness test has to come first, since front() on an empty deque is undefined.
    const bool answer = !yes.empty() && yes.front();
    if (!yes.empty()) yes.pop_front();
    return answer ? BoxAnswer::Yes : BoxAnswer::No;
  }
  // An empty queue acts as a cancelled dialog. The checks are EXPECT rather than ASSERT because a
  // fatal assertion can only stand in a function returning void.
  std::optional<std::u16string> choose_file(const FileDialogRequest& request) override {
    EXPECT_EQ(request.title, u"Select Script File");
    EXPECT_EQ(request.filter, u"All Files (*.*)");
    if (files.empty()) return std::nullopt;
    const std::string file = files.front();
    files.pop_front();
    return utf8_to_utf16(file);
  }
  bool clipboard_has_text() override { return false; }
  std::u16string clipboard_text() override { return {}; }
  void set_clipboard_text(const std::u16string&) override {}
};

class ScriptWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server must be up before its port goes into the address below; a fatal failure here
    // keeps the test body from running.
    ASSERT_TRUE(server_.start("/bin/sh"));
    settings_.name = u"Host";
    settings_.CommType = 2;
    settings_.EmulationType = 14;  // Wyse 50
    const std::string address = "127.0.0.1:" + std::to_string(server_.port());
    settings_.HostAddress = utf8_to_utf16(address);
  }
  void TearDown() override {
    // The frame is still null when a test stopped before open_frame().
    if (frame_) frame_->shut_down();
  }

  // Returns true only after something other than blanks is on the screen, so scripts and keys
  // start once the host has produced output. Settings must be complete by then, as the frame is
  // built from them here.
  bool open_frame() {
    frame_ = std::make_unique<FrameWindow>(settings_, &ui_);
    return frame_->create_terminal() &&
           pump_until([&] { return screen_text().find_first_not_of(" \n") != std::string::npos; });
  }
  // Rows are joined without a separator, so a search still finds text that wrapped from the last
  // column onto the next row.
  std::string screen_text() {
    TerminalContext& context = *frame_->terminal()->context();
    std::string text;
    for (int row = 1; row <= kPageRows; ++row) {
      for (int col = 1; col <= context.columns; ++col) text.push_back(static_cast<char>(context.cell_at(row, col).ch));
    }
    return text;
  }
  bool screen_shows(const std::string& text) {
    return pump_until([&] { return screen_text().find(text) != std::string::npos; });
  }
  // Goes through the terminal, so it may be used only after open_frame() has succeeded.
  script::ScriptInterpreter& script() { return frame_->terminal()->script()->interpreter(); }
  // Returns the path so that a call can stand directly inside an initializer or be kept for the
  // hot-key file.
  std::string write_script(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_TRUE(test::write_file(path, std::vector<uint8_t>(text.begin(), text.end())));
    return path;
  }
  // sendEvent() delivers the key before it returns; the few event rounds let work queued by it run
  // before the caller checks the result.
  void press_f3() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
    QCoreApplication::sendEvent(frame_->terminal(), &press);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  test::Telnetd server_;
  test::ScratchDir dir_;
  SessionSettings settings_ = new_session_defaults();
  AnsweringUi ui_;
  // Declared last and therefore destroyed first, while the `ui_` it holds a pointer to still
  // exists.
  std::unique_ptr<FrameWindow> frame_;
};

TEST_F(ScriptWindow, ScriptCommandRunsAFileAndOffersToKillARunningOne) {
  ASSERT_TRUE(open_frame());
  // The host echoes the typed line with $((6*7)) in it, so "menu-42" can only come from the shell
  // having run the command. The endless WAIT then keeps the script running for the kill question.
  ui_.files = {write_script(dir_.file("menu.txt"), "TRANSMIT \"echo menu-$((6*7))^M\"\nWAIT \"never\" FOREVER\n")};
  frame_->run_command(106, Qt::NoModifier);
  ASSERT_TRUE(screen_shows("menu-42"));
  EXPECT_TRUE(script().waiting_for_match());

  // Used front to back: the first question gets No, the second Yes. The two boxes counted below
  // also show that the first start asked nothing.
  ui_.yes = {false, true};
  frame_->run_command(106, Qt::NoModifier);  // No: it goes on
  EXPECT_TRUE(script().running());
  frame_->run_command(106, Qt::NoModifier);  // Yes: it ends
  EXPECT_FALSE(script().running());
  ASSERT_EQ(ui_.boxes.size(), 2u);
  EXPECT_EQ(ui_.boxes[0].title, u"Script Processing");
  EXPECT_EQ(ui_.boxes[0].text, u"Script already running. Kill it?");
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Question);
}

// The WAIT sees the bytes the Wyse parser takes, including those that arrived while PAUSE
// held the input, and the branch after it runs on its result.
TEST_F(ScriptWindow, WaitMatchesWhatTheParserTakes) {
  ASSERT_TRUE(open_frame());
  // The first WAIT should set MATCH to 1 and send the "matched" line; the second waits for text
  // that never comes, runs out of time, sets MATCH to 0 and sends the "timed" line. Both branches
  // thus leave their own mark on the screen.
  ASSERT_TRUE(script().run_text("TRANSMIT \"echo mark-$((6*7))^M\"\nPAUSE 1\nWAIT \"mark-42\" 10\n"
                                "IF MATCH = 1\nTRANSMIT \"echo matched-$((6*7))^M\"\nENDIF\n"
                                "WAIT \"never\" 1\nIF MATCH = 0\nTRANSMIT \"echo timed-$((6*7))^M\"\nENDIF\n"));
  // The script can end before the shell has answered its last TRANSMIT, so the checks below go on
  // pumping events.
  ASSERT_TRUE(pump_until([&] { return !script().running(); }));
  EXPECT_TRUE(screen_shows("matched-42"));
  EXPECT_TRUE(screen_shows("timed-42"));
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(ScriptWindow, HotKeyScriptsFromAnFtpFileNeedAYesAndNeverComeFromDownloads) {
  const std::string script_path = write_script(dir_.file("scripts/hello.txt"), "TRANSMIT \"echo hot-$((6*7))^M\"\n");
  // This one lies in the real download folder, outside the scratch directory, which is why the
  // test removes it itself at the end.
  const std::string downloaded =
      write_script(paths::download_dir() + "/kivra-test-got.txt", "TRANSMIT \"echo bad-$((6*7))^M\"\n");
  const std::string root = dir_.file("ftp");
  write_script(root + "/keys.txt", "F3=script=" + script_path + "\nF4=script=" + downloaded + "\n");
  script::ServerProcess ftp;
  const int port = script::free_port();
  ASSERT_TRUE(script::start_pyftpdlib(ftp, port, root, dir_.file("ftp.log")));
  // Has to be set before open_frame(); the hot-key entries are checked straight after it.
  settings_.CommandKeyName = utf8_to_utf16("ftp://127.0.0.1:" + std::to_string(port) + "/keys.txt");
  ASSERT_TRUE(open_frame());
  ASSERT_EQ(frame_->terminal()->keyboard()->hot_keys().entries().size(), 2u);

  // The answer queue is still empty, so the question gets No.
  press_f3();  // asked, and declined
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].title, u"Script Processing");
  EXPECT_EQ(ui_.boxes[0].text, utf8_to_utf16("The hot-key file from the FTP server 127.0.0.1:" + std::to_string(port) +
                                             " runs the script " + script_path + ". Run it?"));
  EXPECT_FALSE(script().running());
  // Just one yes for two more presses: a further question would be answered No and would raise the
  // box count.
  ui_.yes = {true};
  press_f3();  // asked again, and confirmed
  ASSERT_TRUE(screen_shows("hot-42"));
  ASSERT_TRUE(pump_until([&] { return !script().running(); }));
  press_f3();  // remembered: runs without a question
  // The previous run's "hot-42" is still on the screen, so only a second occurrence proves that
  // the script ran again.
  EXPECT_TRUE(pump_until([&] {
    const std::string text = screen_text();
    const size_t first = text.find("hot-42");
    return first != std::string::npos && text.find("hot-42", first + 1) != std::string::npos;
  }));
  EXPECT_EQ(ui_.boxes.size(), 2u);

  QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
  QCoreApplication::sendEvent(frame_->terminal(), &f4);
  // No events are pumped after the key, so the warning must appear while the key itself is being
  // handled.
  ASSERT_EQ(ui_.boxes.size(), 3u);
  EXPECT_EQ(ui_.boxes[2].title, u"Warning");
  EXPECT_EQ(ui_.boxes[2].text, utf8_to_utf16("A script in the download folder does not run from a hot key: " + downloaded));
  std::filesystem::remove(downloaded);
}

}  // namespace
}  // namespace kivra::app
