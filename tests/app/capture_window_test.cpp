// Text capture, the scrollback and its viewer, and the menu state, in the real window with a
// host on the far end of a pty: the host's bytes go through the line, the family and the
// display path into the capture file and the scrollback; the viewer is a recording program.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "common/session_io.h"
#include "common/text.h"
#include "platform/paths.h"
#include "terminal/app/frame_window.h"
#include "terminal/connection/connection.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"
#include "tests/support/app_test_support.h"
#include "tests/support/test_support.h"

namespace kivra::app {
namespace {

using testing::pump_until;
constexpr uint32_t kWyse50 = 14;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, const std::string& bytes, bool executable = false) {
  { std::ofstream(path, std::ios::binary) << bytes; }
  if (executable) chmod(path.c_str(), 0700);
}

unsigned mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string numbered_lines(int first, int last) {
  std::string text;
  char line[16];
  for (int i = first; i <= last; ++i) {
    std::snprintf(line, sizeof line, "L%03d\r\n", i);
    text += line;
  }
  return text;
}

// A Wyse 50 window whose host, once it has read one key, sends the bytes of host.bin and
// stays connected until the window closes the line.
class CaptureWindow : public ::testing::Test {
 protected:
  void start(const std::string& host_bytes) {
    write_file(dir / "host.bin", host_bytes);
    // It ends when the line goes (nothing of it holds the test's output open).
    write_file(dir / "host.sh", "exec 2>/dev/null\nhead -c1 >/dev/null\ncat '" + (dir / "host.bin") + "'\nexec cat >/dev/null\n");
    const std::string line = dir / "line";
    host_ = fork();
    ASSERT_GE(host_, 0);
    if (host_ == 0) {
      const std::string pty = "PTY,link=" + line + ",rawer,wait-slave";
      const std::string program = "EXEC:/bin/sh " + (dir / "host.sh") + ",pty,rawer";
      execlp("socat", "socat", pty.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(pump_until([&line] { return std::filesystem::exists(line); }));
    settings.name = u"Capture";
    settings.CommType = 0;
    settings.EmulationType = kWyse50;
    settings.CommDevName = utf8_to_utf16(line);
    frame = std::make_unique<FrameWindow>(settings, &ui);
    frame->show();
    ASSERT_TRUE(frame->create_terminal());
    frame->activateWindow();
    frame->terminal()->setFocus();
    ASSERT_TRUE(pump_until([this] { return frame->terminal()->hasFocus(); }));
  }
  void TearDown() override {
    frame.reset();
    if (host_ > 0) {
      kill(host_, SIGTERM);
      waitpid(host_, nullptr, 0);
    }
  }
  // The host starts sending on the first key, once the line is open.
  void go() {
    ASSERT_TRUE(pump_until([this] {
      return context().connection != nullptr && context().connection->line_state() == LineState::Open;
    }));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier, QStringLiteral("g"));
    QCoreApplication::sendEvent(frame->terminal(), &press);
  }
  TerminalContext& context() { return *frame->terminal()->context(); }
  std::string row(int r) {
    std::string text;
    for (int col = 1; col <= context().columns; ++col) text.push_back(static_cast<char>(context().cell_at(r, col).ch));
    return text.erase(text.find_last_not_of(' ') + 1);
  }
  void drop_menus() {
    for (QMenu* popup : frame->menus().popups) Q_EMIT popup->aboutToShow();
  }
  QAction& action(int command) { return *frame->command_action(command); }

  test::TempDir dir;
  pid_t host_ = -1;
  SessionSettings settings = new_session_defaults();
  testing::RecordingUi ui;
  std::unique_ptr<FrameWindow> frame;
};

TEST_F(CaptureWindow, CaptureHoldsExactlyTheShownBytes) {
  // NUL, DEL, a cursor address and a bell are acted on, not shown; CR and LF are copied.
  start(std::string("ab\0c\x7f\033=%*X\007\r\nend", 16));
  const std::string file = dir / "capture.txt";
  write_file(file, "an older capture, longer than the new one");
  ASSERT_EQ(link(file.c_str(), (dir / "other.txt").c_str()), 0);

  ui.chosen_file = utf8_to_utf16(file);
  frame->run_command(111, Qt::NoModifier);
  ASSERT_EQ(ui.file_requests.size(), 1u);
  EXPECT_EQ(ui.file_requests[0].title, u"Enter Capture Text File");
  EXPECT_EQ(ui.file_requests[0].filter, u"All Files (*.*)");
  EXPECT_EQ(ui.file_requests[0].initial_folder, utf8_to_utf16(paths::documents_dir()));
  EXPECT_TRUE(ui.file_requests[0].save);  // the dialog asks before it replaces the file
  drop_menus();
  EXPECT_TRUE(action(111).isChecked());

  go();
  ASSERT_TRUE(pump_until([this] { return row(7) == "end"; }));
  EXPECT_EQ(row(6), "          X");
  ui.question_answer = BoxAnswer::No;
  frame->run_command(111, Qt::NoModifier);  // "No": the capture goes on
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, u" ");
  EXPECT_EQ(ui.boxes[0].text, u"Cancel text capture?");
  EXPECT_EQ(ui.boxes[0].icon, BoxIcon::Question);
  EXPECT_TRUE(frame->capture()->capture_on());
  ui.question_answer = BoxAnswer::Yes;
  frame->run_command(111, Qt::NoModifier);
  EXPECT_FALSE(frame->capture()->capture_on());
  drop_menus();
  EXPECT_FALSE(action(111).isChecked());

  EXPECT_EQ(slurp(file), "abcX\r\nend");
  EXPECT_EQ(mode_of(file), 0644u & ~static_cast<unsigned>(umask(umask(0))));
  EXPECT_EQ(slurp(dir / "other.txt"), "an older capture, longer than the new one");
}

TEST_F(CaptureWindow, ScriptStartsAndStopsTheCapture) {
  start("hello\r\nend");
  const std::string log = dir / "log.txt";
  write_file(log, "taken");  // a taken name gets a number, as a received file's does
  const std::string script = dir / "capture.txt";
  write_file(script, "RECEIVEFILE ASCII " + log + "\nTRANSMIT \"g\"\nWAIT \"end\" FOREVER\nRECEIVEFILE ASCII " + log + "\n");
  ASSERT_TRUE(pump_until([this] {
    return context().connection != nullptr && context().connection->line_state() == LineState::Open;
  }));
  ui.chosen_file = utf8_to_utf16(script);
  frame->run_command(106, Qt::NoModifier);
  ASSERT_TRUE(pump_until([this] { return !frame->terminal()->script()->interpreter().running(); }));
  EXPECT_FALSE(frame->capture()->capture_on());
  EXPECT_EQ(slurp(log), "taken");
  EXPECT_EQ(slurp(dir / "log(1).txt"), "hello\r\nend");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(CaptureWindow, CaptureThatCannotBeCreatedWarnsAndStaysOff) {
  start("");
  ui.chosen_file = utf8_to_utf16(dir / "no-such-folder/capture.txt");
  frame->run_command(111, Qt::NoModifier);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, u"Warning");
  EXPECT_EQ(ui.boxes[0].text, u"Error opening file");
  EXPECT_FALSE(frame->capture()->capture_on());
}

TEST_F(CaptureWindow, ScrollbackFileGoesToTheViewer) {
  // 173 lines: the first 150 scroll off, the last 100 of them stay; the screen shows the rest.
  settings.ScrollbackLimit = 100;
  const std::string seen = dir / "seen.txt";
  const std::string args = dir / "args.txt";
  const std::string viewer = dir / "viewer";
  write_file(viewer,
             "#!/bin/sh\ncp \"$1\" '" + seen + "'\nprintf '%s\\n' \"$#\" \"$1\" >'" + args + ".new'\nmv '" + args +
                 ".new' '" + args + "'\n",
             true);
  settings.ViewerName = utf8_to_utf16(viewer);
  start(numbered_lines(1, 173));
  drop_menus();
  EXPECT_FALSE(action(207).isEnabled());  // nothing has scrolled off yet

  go();
  ASSERT_TRUE(pump_until([this] { return row(23) == "L173"; }));
  drop_menus();
  EXPECT_TRUE(action(207).isEnabled());
  frame->run_command(207, Qt::NoModifier);
  ASSERT_TRUE(pump_until([&args] { return std::filesystem::exists(args); }));

  const std::string path = frame->capture()->scrollback_path();
  EXPECT_EQ(slurp(args), "1\n" + path + "\n");  // the path is the program's one argument
  EXPECT_EQ(slurp(seen), numbered_lines(51, 173));
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(paths::private_dir()));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_TRUE(ui.boxes.empty());

  // The desktop's viewer for the handheld's names and for xdg-open.
  std::vector<QUrl> opened;
  frame->capture()->set_desktop_opener([&opened](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  for (const char16_t* name : {u"Pword.exe", u"NOTETAKE.EXE", u"xdg-open"}) {
    settings.ViewerName = name;
    frame->run_command(207, Qt::NoModifier);
  }
  EXPECT_EQ(opened, std::vector<QUrl>(3, QUrl::fromLocalFile(QString::fromStdString(path))));

  // Without a viewer the file is written all the same, then the box says so.
  std::filesystem::remove(path);
  settings.ViewerName.clear();
  frame->run_command(207, Qt::NoModifier);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, u"Kivra");
  EXPECT_EQ(ui.boxes[0].text, u"No scrollback viewer selected");
  EXPECT_EQ(ui.boxes[0].icon, BoxIcon::Information);

  frame.reset();  // the program's end removes its file
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(CaptureWindow, EveryMarkAndGreyingFollowsItsState) {
  settings.ScrollbackLimit = 10;
  start("");
  const std::string script = dir / "wait.txt";
  write_file(script, "WAIT \"never\" FOREVER\n");
  auto file_answer = [this](const std::string& path) { ui.chosen_file = utf8_to_utf16(path); };
  auto drag = [this](int from_col, int to_col) {
    for (auto [type, col] : {std::pair{QEvent::MouseButtonPress, from_col}, std::pair{QEvent::MouseMove, to_col},
                             std::pair{QEvent::MouseButtonRelease, to_col}}) {
      const PixelPoint at = cell_to_pixel(context(), col, 3);
      const QPointF point(at.x + 2, at.y + 2);
      const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent event(type, point, frame->terminal()->viewport()->mapToGlobal(point), Qt::LeftButton, held,
                        Qt::NoModifier);
      QCoreApplication::sendEvent(frame->terminal()->viewport(), &event);
    }
  };
  auto run = [this](int command) {
    return [this, command] { frame->run_command(command, Qt::NoModifier); };
  };
  auto answer_yes_and_run = [this](int command) {
    return [this, command] {
      ui.question_answer = BoxAnswer::Yes;
      frame->run_command(command, Qt::NoModifier);
    };
  };
  const struct {
    int command;
    bool checks;  // a check mark; otherwise the item is greyed while the state is off
    std::function<void()> turn_on;
    std::function<void()> turn_off;  // none: the state lasts
  } cases[] = {
      {205, false, [this] { ui.clipboard = u"text"; }, [this] { ui.clipboard.clear(); }},
      {204, false, [&drag] { drag(2, 6); }, [&drag] { drag(2, 2); }},
      {207, false, [this] { scroll_up(context(), 1, false); }, nullptr},
      {206, true, run(206), run(206)},
      {109, true, run(109), run(109)},
      {110, true, [&, run] { file_answer(dir / "print.txt"), run(110)(); }, answer_yes_and_run(110)},
      {111, true, [&, run] { file_answer(dir / "text.txt"), run(111)(); }, answer_yes_and_run(111)},
      {106, true, [&, run] { file_answer(script), run(106)(); }, answer_yes_and_run(106)},
      {208, true, run(208), run(208)},
      {209, true, run(209), run(209)},
  };
  settings.AutoScroll = 0;
  for (const auto& c : cases) {
    ui.question_answer = BoxAnswer::No;
    drop_menus();
    QAction& item = action(c.command);
    EXPECT_EQ(item.isEnabled(), c.checks) << c.command;
    EXPECT_FALSE(item.isChecked()) << c.command;
    c.turn_on();
    drop_menus();
    EXPECT_TRUE(c.checks ? item.isChecked() : item.isEnabled()) << c.command << " on";
    if (!c.turn_off) continue;
    c.turn_off();
    drop_menus();
    EXPECT_FALSE(c.checks ? item.isChecked() : item.isEnabled()) << c.command << " off";
    EXPECT_EQ(item.isCheckable(), c.checks) << c.command;
  }
}

}  // namespace
}  // namespace kivra::app
