// Keys end to end: synthetic Qt key events into the real terminal window of a real frame, whose
// session line is a pty pair; the bytes are read at the far end the test holds. Covers typed
// keys, the hot-key file with its user buttons, the "&Keys" and "F Ke&ys" commands, local mode
// and local echo, and what the host puts on the status row and into the function keys.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/app_test_support.h"
#include "common/session_io.h"
#include "common/text.h"
#include "terminal/app/commands.h"
#include "terminal/app/frame_window.h"
#include "terminal/app/terminal_widget.h"
#include "tests/support/test_support.h"

namespace kivra::app {
namespace {

using testing::pump_until;

constexpr uint32_t kTelevideo925 = 10;

class AppKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    settings.name = u"Keys";
    settings.CommType = 0;  // a direct serial line
    settings.EmulationType = kTelevideo925;
    settings.CommDevName = utf8_to_utf16(name);
  }
  void TearDown() override {
    frame.reset();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // The frame and its terminal, with the session's line open.
  void start(const std::string& hot_keys = {}) {
    if (!hot_keys.empty()) {
      test::write_file(dir / "kv.txt", hot_keys);
      settings.CommandKeyName = utf8_to_utf16(dir / "kv.txt");
    }
    frame = std::make_unique<FrameWindow>(settings, &ui);
    frame->show();
    ASSERT_TRUE(frame->create_terminal());
    ASSERT_TRUE(pump_until([this] {
      Connection* line = connection_of(context());
      return line != nullptr && line->line_state() == LineState::Open;
    }));
  }
  TerminalWidget& terminal() { return *frame->terminal(); }
  TerminalContext& context() { return *terminal().context(); }

  void key(int qt_key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, qt_key, modifiers, text);
    QCoreApplication::sendEvent(&terminal(), &press);
    QKeyEvent release(QEvent::KeyRelease, qt_key, modifiers, text);
    QCoreApplication::sendEvent(&terminal(), &release);
  }
  void type(const std::string& text) {
    for (char c : text) key(Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
  }

  // What the host has received, once `count` bytes are there.
  std::string host_reads(size_t count) {
    std::string got;
    pump_until([&] {
      char buffer[256];
      for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
      return got.size() >= count;
    });
    return got;
  }
  // Everything received up to a closing "z" typed now: proves what came before it, or that
  // nothing did.
  std::string host_reads_until_marker() {
    type("z");
    std::string got;
    pump_until([&] {
      char buffer[256];
      for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
      return !got.empty() && got.back() == 'z';
    });
    return got.substr(0, got.empty() ? 0 : got.size() - 1);
  }
  QAction* user_button(int number) { return frame->command_action(number); }

  test::TempDir dir;
  SessionSettings settings = new_session_defaults();
  testing::RecordingUi ui;
  std::unique_ptr<FrameWindow> frame;
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(AppKeyboard, TypedKeysReachTheHost) {
  start();
  type("ok");
  key(Qt::Key_Return, Qt::NoModifier, "\r");
  key(Qt::Key_Left);
  key(Qt::Key_F1);
  key(Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
  key(Qt::Key_Delete, Qt::NoModifier, QString(QChar(127)));  // ESC W only, not its DEL as well
  key(Qt::Key_Plus, Qt::KeypadModifier, "+");                // one "+"
  key(Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
  key(Qt::Key_3, Qt::KeypadModifier | Qt::AltModifier, "3");  // function key 13, no "3"
  key(Qt::Key_Backspace, Qt::NoModifier, "\b");
  key(Qt::Key_Tab, Qt::NoModifier, "\t");
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  key(Qt::Key_F3, Qt::ShiftModifier | Qt::ControlModifier);
  key(Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("é"));
  key(0, Qt::NoModifier, QString::fromUtf8("č"));  // beyond Latin-1: a space, never its low byte CR
  const std::string expected = std::string("ok\r\b\x01@\r\x01\x1bW+\x1b\x01L\r\b\t\x1bI") + "\x92" + "\xe9 ";
  EXPECT_EQ(host_reads_until_marker(), expected);
}

TEST_F(AppKeyboard, HotKeysAndTheirUserButtons) {
  start("ctrl-shift-F1=transmit=ATZ^M\n"
        "Q=transmit=hello\n"
        "F2=sendkey=shift-F5\n"
        "F3=print=x\n"
        "A1=transmit=app\n");
  key(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
  type("q");  // the hot key's character is swallowed
  key(Qt::Key_F2);
  key(Qt::Key_F3);
  key(Qt::Key_Launch0);  // "A1" while Kivra has the focus
  EXPECT_EQ(host_reads_until_marker(), "ATZ\rhello\x01" "d\r\x01" "B\rapp");

  // Four buttons on an 800-pixel bar; their tooltips name the key and the action, never what a
  // transmit sends.
  const char* tips[] = {"ctrl-shift-F1=transmit", "Q=transmit", "F2=sendkey=shift-F5", "F3=print"};
  for (int i = 0; i < 4; ++i) {
    QAction* button = user_button(command::kUserButtonFirst + i);
    ASSERT_NE(button, nullptr) << i;
    EXPECT_EQ(button->toolTip(), QString::fromLatin1(tips[i]));
    EXPECT_TRUE(frame->command_bar()->actions().contains(button));
  }
  user_button(2002)->trigger();
  user_button(2005)->trigger();  // action none: nothing
  user_button(2004)->trigger();  // the sendkey: Shift+F5
  // A function-key command goes through the hot keys first.
  frame->run_command(401, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(host_reads_until_marker(), "ATZ\r\x01" "d\rATZ\r");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(AppKeyboard, KeysAndFunctionKeyCommands) {
  start();
  const struct {
    int command;
    Qt::KeyboardModifiers modifiers;
  } commands[] = {
      {308, Qt::NoModifier},       // "In&s": Insert with Alt
      {312, Qt::NoModifier},       // "&Repl": Insert with Shift and Alt
      {303, Qt::NoModifier},       // "&Del"
      {304, Qt::NoModifier},       // "Delete Ch&ar"
      {311, Qt::NoModifier},       // "&Home"
      {401, Qt::ShiftModifier},    // F1 with Shift held
      {413, Qt::NoModifier},       // F13 as Alt+F3
      {404, Qt::ControlModifier},  // Ctrl+F4
  };
  for (const auto& c : commands) {
    ASSERT_TRUE(frame->command_action(c.command)->isEnabled()) << c.command;
    frame->run_command(c.command, c.modifiers);
  }
  EXPECT_EQ(host_reads_until_marker(), std::string("\x1bq\x1br\x7f\x1bW\x1e\x01`\r\x01L\r") + "\x83");
}

TEST_F(AppKeyboard, LocalModeKeepsTypingOnTheScreen) {
  start();
  key(Qt::Key_L, Qt::ControlModifier | Qt::AltModifier, QString(QChar(12)));
  EXPECT_EQ(frame->statusBar()->currentMessage(), "Local");
  type("hi");
  key(Qt::Key_F1);
  EXPECT_EQ(context().cell_at(1, 1).ch, 'h');
  EXPECT_EQ(context().cell_at(1, 2).ch, 'i');
  key(Qt::Key_L, Qt::ControlModifier | Qt::AltModifier, QString(QChar(12)));
  EXPECT_EQ(frame->statusBar()->currentMessage(), "Done");
  EXPECT_EQ(context().local_echo, 0);
  EXPECT_EQ(host_reads_until_marker(), "");  // nothing of local mode reached the host
  EXPECT_EQ(context().cell_at(1, 3).ch, ' ');  // and the marker was not echoed
}

TEST_F(AppKeyboard, LocalEchoSendsAndShows) {
  settings.UserFeatures |= kFeatureLocalEcho;
  start();
  type("echo");
  EXPECT_EQ(host_reads(4), "echo");
  EXPECT_EQ(context().cell_at(1, 4).ch, 'o');
}

TEST_F(AppKeyboard, HotKeyFileThatCannotBeReadIsReported) {
  const struct {
    std::u16string name;
    std::u16string text;
  } cases[] = {
      {u"/kivra-no-such-folder/kv.txt", u"Cannot open hot key file"},
      {u"ftp://127.0.0.1/kv.txt", u"Cannot get command key file via FTP"},
  };
  for (const auto& c : cases) {
    ui.boxes.clear();
    settings.CommandKeyName = c.name;
    start();
    ASSERT_TRUE(pump_until([&] { return !ui.boxes.empty(); }));
    EXPECT_EQ(ui.boxes[0].title, u"Kivra Error");
    EXPECT_EQ(ui.boxes[0].text, c.text);
    EXPECT_EQ(user_button(command::kUserButtonFirst), nullptr);
    type("k");  // the terminal runs on without hot keys
    EXPECT_EQ(host_reads(1), "k");
    frame.reset();
  }
}

// The key press each "&Keys" command hands to the family, recorded in place of the family.
class RecordingHooks final : public EmulationHooks {
 public:
  struct Key {
    int vk;
    bool shift, ctrl, alt, both;
    bool operator==(const Key&) const = default;
  };
  std::vector<Key> keys;
  bool process_host_input(TerminalContext&) override { return false; }
  void process_key(TerminalContext&, int vk, int, bool shift, bool ctrl, bool alt, bool both) override {
    keys.push_back({vk, shift, ctrl, alt, both});
  }
  void display_char(TerminalContext&, uint8_t) override {}
  void keyboard_char(TerminalContext&, int) override {}
  void set_script_match(ScriptMatch) override {}
};

// What the host writes for the user to see and use: the host status line and the Wyse label
// lines on the window's status row (the shifted line while Shift is held), and function keys
// the host programmed, pressed as Qt key events, sending their texts back to the host.
class AppHostLines : public AppKeyboard {
 protected:
  static constexpr uint32_t kTelevideo950 = 11;
  static constexpr uint32_t kWyse50 = 14;

  // Host output over the line, then a marker text on row 24 the test waits for.
  void host(const std::string& bytes) {
    const std::string marked = bytes + "\033=7 " + std::to_string(++marker_);
    ASSERT_EQ(write(master_, marked.data(), marked.size()), static_cast<ssize_t>(marked.size()));
    const std::string want = std::to_string(marker_);
    ASSERT_TRUE(pump_until([&] { return row_text(24).rfind(want, 0) == 0; }));
  }
  std::string row_text(int row) {
    std::string text;
    for (int c = 1; c <= context().columns; ++c) text.push_back(static_cast<char>(context().cell_at(row, c).ch));
    return text;
  }
  std::string status_text(int column, int count) {
    std::string text;
    for (int c = column; c < column + count; ++c) text.push_back(static_cast<char>(context().status_cell(c).ch));
    return text;
  }
  // The window's pixels of the status row (row 25).
  QImage status_row_pixels() {
    QCoreApplication::processEvents();  // the paint a key's drawing asked for
    QImage shot = terminal().viewport()->grab().toImage();
    const int cell_height = context().draw.cell_height;
    return shot.copy(0, 24 * cell_height, shot.width(), cell_height);
  }

  int marker_ = 0;
};

TEST_F(AppHostLines, HostStatusLineShowsOnTheStatusRow) {
  settings.EmulationType = kWyse50;
  start();
  const QImage before = status_row_pixels();
  host("\033fHOST STATUS LINE\r");
  EXPECT_EQ(status_text(1, 16), "HOST STATUS LINE");
  EXPECT_NE(status_row_pixels(), before);  // drawn, not only stored
  host("\033h");  // nothing saved yet: the line stays
  EXPECT_EQ(status_text(1, 16), "HOST STATUS LINE");
}

TEST_F(AppHostLines, WyseLabelLinesAndTheShiftedLineWhileShiftIsHeld) {
  settings.EmulationType = kWyse50;
  start();
  host("\033z0F1 HELP\r\033z1F2 EXIT\r\033zPS-F1 UNDO\r");
  EXPECT_EQ(status_text(1, 19), "F1 HELP   F2 EXIT  ");
  // The press of Shift itself: Qt reports it with Shift held, as the window gets it from the
  // platform (the event is made without the modifier, which the press then adds).
  key(Qt::Key_Shift);
  EXPECT_EQ(status_text(1, 10), "S-F1 UNDO ");
  key(Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_EQ(status_text(1, 19), "F1 HELP   F2 EXIT  ");
  EXPECT_EQ(host_reads(1), "a");
}

TEST_F(AppHostLines, ProgrammedFunctionKeysSendTheirTextsToTheHost) {
  settings.EmulationType = kTelevideo950;
  start();
  host("\033|1xLOGIN\r\031\033|<xSHIFTED\031");
  key(Qt::Key_F1);
  EXPECT_EQ(host_reads(6), "LOGIN\r");
  key(Qt::Key_F1, Qt::ShiftModifier);
  EXPECT_EQ(host_reads(7), "SHIFTED");
  host("\033| ");  // every key emptied: F1 sends its code again
  key(Qt::Key_F1);
  EXPECT_EQ(host_reads(3), "\001@\r");
}

TEST_F(AppHostLines, WyseKeyTextsFromTheHost) {
  settings.EmulationType = kWyse50;
  start();
  host("\033z@LIST\r\177");
  key(Qt::Key_F1);
  EXPECT_EQ(host_reads(5), "LIST\r");
}

// The HP window: the "&Mode" pop-up's check marks and greying follow the family, the soft keys'
// labels the host defines become the "F Ke&ys" items when it asks for them, and the host's
// message comes up in the "Warning" box.
class AppHp : public AppHostLines {
 protected:
  static constexpr uint32_t kHp2392 = 4;

  void SetUp() override {
    AppHostLines::SetUp();
    settings.EmulationType = kHp2392;
  }
  // Host output, then a marker on window row 24 the test waits for.
  void hp_host(const std::string& bytes) {
    const std::string marked = bytes + "\033&a23y0C" + std::to_string(++marker_);
    ASSERT_EQ(write(master_, marked.data(), marked.size()), static_cast<ssize_t>(marked.size()));
    const std::string want = std::to_string(marker_);
    ASSERT_TRUE(pump_until([&] { return row_text(24).rfind(want, 0) == 0; }));
  }
  QAction* item(int command) {
    for (QMenu* popup : frame->menus().popups) Q_EMIT popup->aboutToShow();
    return frame->command_action(command);
  }
};

TEST_F(AppHp, ModeMenuFollowsTheFamily) {
  start();
  EXPECT_TRUE(item(321)->isChecked());
  EXPECT_FALSE(item(311)->isEnabled());  // "&Select" until the host enables the key
  EXPECT_TRUE(item(307)->isEnabled());   // "&Next": 72-row memory
  context().local_echo = 1;  // "&Insert" toggles by the insert mode it finds, which echo sets
  frame->run_command(325, Qt::NoModifier);
  EXPECT_TRUE(item(325)->isChecked());
  frame->run_command(325, Qt::NoModifier);
  EXPECT_FALSE(item(325)->isChecked());
  EXPECT_EQ(host_reads(4), "\033Q\033R");
  frame->run_command(320, Qt::NoModifier);
  EXPECT_TRUE(item(320)->isChecked());
  EXPECT_FALSE(item(321)->isChecked());
  EXPECT_FALSE(item(323)->isEnabled());  // no line modify from block mode
  frame->run_command(321, Qt::NoModifier);
  frame->run_command(323, Qt::NoModifier);
  EXPECT_TRUE(item(323)->isChecked());
  EXPECT_FALSE(item(320)->isEnabled());
  EXPECT_FALSE(item(321)->isEnabled());
  frame->run_command(323, Qt::NoModifier);
  hp_host("\033&k1]\033&s0C");
  EXPECT_TRUE(item(311)->isEnabled());
  frame->run_command(311, Qt::NoModifier);
  EXPECT_EQ(host_reads(3), "\033&P");
}

TEST_F(AppHp, HostLabelsBecomeTheSoftKeyItemsAndItsMessageIsShown) {
  start();
  hp_host("\033&f1k4d3LSendabc\033&f3k2d0LGo");
  EXPECT_EQ(item(401)->text(), "F&1");  // defined, not yet shown
  hp_host("\033&jB");
  EXPECT_EQ(item(401)->text(), "Send");
  EXPECT_EQ(item(403)->text(), "Go");
  EXPECT_EQ(item(402)->text(), "F&2");
  frame->run_command(401, Qt::NoModifier);
  EXPECT_EQ(host_reads(3), "abc");
  hp_host("\033&j@");
  EXPECT_EQ(item(401)->text(), "F&1");

  hp_host("\033&j12LHello World!");  // the marker after it shows reading went on after the box
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, u"Warning");
  EXPECT_EQ(ui.boxes[0].text, u"Hello World! Message from Host System");
}

// The Data General menu's C keys send RS and their code (Shift as held), and "C&ompressed"
// switches between 132 and 81 columns with its check mark following.
TEST_F(AppKeyboard, DataGeneralCKeysAndCompressed) {
  settings.EmulationType = 1;  // DataGeneral410
  start();
  frame->run_command(303, Qt::NoModifier);
  frame->run_command(306, Qt::ShiftModifier);
  EXPECT_EQ(host_reads(4), "\x1e\\\x1e" "d");
  QAction* compressed = frame->command_action(302);
  ASSERT_NE(compressed, nullptr);
  EXPECT_TRUE(compressed->isEnabled());
  frame->run_command(302, Qt::NoModifier);
  for (QMenu* popup : frame->menus().popups) Q_EMIT popup->aboutToShow();
  EXPECT_EQ(context().columns, 132);
  EXPECT_TRUE(compressed->isChecked());
  frame->run_command(302, Qt::NoModifier);
  for (QMenu* popup : frame->menus().popups) Q_EMIT popup->aboutToShow();
  EXPECT_EQ(context().columns, 81);
  EXPECT_FALSE(compressed->isChecked());
}

TEST(AppKeyboardCommands, KeysCommandsHandTheFamilyTheirKeyPress) {
  using Key = RecordingHooks::Key;
  const struct {
    uint32_t type;
    int command;
    Qt::KeyboardModifiers held;
    Key key;
  } cases[] = {
      {5, 301, Qt::NoModifier, {145, false, false, false, false}},  // ADM "&Break"
      {5, 303, Qt::NoModifier, {46, false, false, false, true}},    // "&Del": Delete, both
      {5, 305, Qt::NoModifier, {35, true, false, false, false}},    // "Erase EO&P"
      {5, 306, Qt::NoModifier, {36, false, false, false, false}},   // "&Home"
      {13, 302, Qt::NoModifier, {19, false, false, true, false}},   // Viewpoint "&Clear Screen"
      {13, 308, Qt::NoModifier, {45, false, false, false, false}},  // "&Insert Char"
      {13, 309, Qt::NoModifier, {45, true, false, false, false}},   // "Insert Li&ne"
      {13, 310, Qt::NoModifier, {36, false, false, false, false}},  // "&Home"
      {14, 308, Qt::NoModifier, {45, false, false, true, false}},   // Televideo group "In&s"
      {14, 312, Qt::NoModifier, {45, true, false, true, false}},    // "&Repl"
      {14, 307, Qt::NoModifier, {35, true, false, false, false}},   // "Erase EO&P"
      {1, 308, Qt::NoModifier, {13, true, false, false, false}},    // Data General "&CR"
      {1, 309, Qt::NoModifier, {46, true, false, false, true}},     // "&Del"
      {1, 310, Qt::ShiftModifier, {36, true, false, false, false}},  // "&Home" with Shift held
      {1, 310, Qt::NoModifier, {36, false, false, false, false}},
      {1, 312, Qt::NoModifier, {19, false, false, true, false}},    // "Erase &Page"
      {1, 313, Qt::NoModifier, {13, false, false, false, false}},   // "&New Line"
      {1, 415, Qt::ControlModifier, {116, false, true, true, false}},  // "F1&5": Alt+F5 with Ctrl
      {4, 408, Qt::ShiftModifier, {119, true, false, false, false}},   // HP F8
      {4, 301, Qt::NoModifier, {145, false, false, false, false}},     // HP "&Break"
      {4, 302, Qt::NoModifier, {35, true, false, false, false}},       // "&Clear Display"
      {4, 304, Qt::NoModifier, {8, false, false, false, true}},        // "&Del": Backspace, both
      {4, 307, Qt::NoModifier, {34, false, false, false, false}},      // "&Next"
      {4, 310, Qt::ShiftModifier, {19, true, false, false, false}},    // "&Reset" with Shift held
      {4, 311, Qt::NoModifier, {123, false, false, false, false}},     // "&Select": F12
  };
  testing::RecordingUi ui;
  for (const auto& c : cases) {
    SessionSettings settings = new_session_defaults();
    settings.CommType = 0;
    settings.EmulationType = c.type;
    FrameWindow frame(settings, &ui);
    ASSERT_TRUE(frame.create_terminal());
    RecordingHooks recorder;
    frame.terminal()->context()->hooks = &recorder;
    ASSERT_TRUE(frame.command_action(c.command)->isEnabled()) << c.command;
    frame.run_command(c.command, c.held);
    EXPECT_EQ(recorder.keys, std::vector<Key>{c.key}) << "type " << c.type << " command " << c.command;
    frame.terminal()->context()->hooks = nullptr;
  }
}

TEST(AppKeyboardCommands, KeysCommandsOfEveryFamilyAreLive) {
  const struct {
    uint32_t type;
    int command;
    bool enabled;
  } cases[] = {
      {4, 301, true}, {4, 320, true}, {4, 401, true},  // HP, "&Mode" included
      {1, 302, true}, {1, 306, true}, {1, 301, true}, {1, 308, true}, {1, 413, true},  // Data General
      {5, 306, true},  {13, 310, true},
  };
  testing::RecordingUi ui;
  for (const auto& c : cases) {
    SessionSettings settings = new_session_defaults();
    settings.EmulationType = c.type;
    FrameWindow frame(settings, &ui);
    for (QMenu* popup : frame.menus().popups) Q_EMIT popup->aboutToShow();
    ASSERT_NE(frame.command_action(c.command), nullptr) << c.command;
    EXPECT_EQ(frame.command_action(c.command)->isEnabled(), c.enabled) << "type " << c.type << " command " << c.command;
  }
}

}  // namespace
}  // namespace kivra::app
