// The frame window: title, the menu set by width and emulation, greyed commands, the working
// commands and the posted error box.
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/support/app_test_support.h"
#include "common/session_io.h"
#include "terminal/app/frame_window.h"
#include "terminal/screen/terminal_context.h"

namespace kivra::app {
namespace {

using testing::pump_until;
using testing::RecordingUi;

// Builds a FrameWindow in each test from the fixture's settings and a recording UI, then checks
// its title, menus, commands and message boxes. A test sets its options before constructing the
// window, which works on the fixture's own settings object: the auto-scroll commands change it in
// place. Enabled states and check marks are read after aboutToShow has been emitted for the
// pop-ups, as if the user had opened them. Tests that need a screen call create_terminal first and
// then reach it through terminal()->context().
class FrameWindowTest : public ::testing::Test {
 protected:
  FrameWindowTest() { settings.name = u"Demo"; }

  static QStringList top_titles(const FrameWindow& frame) {
    QStringList titles;
    for (QAction* action : frame.menuBar()->actions()) titles << action->text();
    return titles;
  }
  // In "&File" or one of its pop-ups.
  static bool in_menu(const QMenu& menu, int command) {
    for (QAction* item : menu.actions()) {
      // An item carries its command number in data(). One without a number reads as 0, so a search
      // for 0 would match it. Pop-ups are searched depth first, so a command counts at whatever
      // level it sits.
      if (item->data().toInt() == command || (item->menu() != nullptr && in_menu(*item->menu(), command))) return true;
    }
    return false;
  }
  static bool in_file_menu(const FrameWindow& frame, int command) {
    for (QAction* top : frame.menuBar()->actions()) {
      if (top->text() == QStringLiteral("&File") && in_menu(*top->menu(), command)) return true;
    }
    return false;
  }

  SessionSettings settings = new_session_defaults();  // Wyse 50: the Televideo group
  // The window is given a pointer to this recorder, so the recorder must outlive it. Windows are
  // locals of the test bodies and are gone before the fixture's members.
  RecordingUi ui;
};

TEST_F(FrameWindowTest, TitleIsTheSessionName) {
  settings.name = u"Caf\u00e9 -x";
  FrameWindow frame(settings, &ui);
  EXPECT_EQ(frame.windowTitle(), QString::fromUtf8("Café -x"));
  EXPECT_FALSE(frame.windowIcon().isNull());
}

TEST_F(FrameWindowTest, WideMenuSetOnANormalWindow) {
  FrameWindow frame(settings, &ui, QSize(640, 480));
  EXPECT_EQ(frame.resource_set(), ResourceSet::Wide);
  // The same emulation gives 103 here and 203 in the narrow set, so the id depends on width as
  // well as on type.
  EXPECT_EQ(frame.menu_resource_id(), 103);
  EXPECT_EQ(top_titles(frame), (QStringList{"&File", "&Edit", "&Keys", "F Ke&ys", "&More F Keys", "&Help"}));
  EXPECT_FALSE(in_file_menu(frame, 1002));
}

TEST_F(FrameWindowTest, NarrowMenuSetAt240Pixels) {
  FrameWindow frame(settings, &ui, QSize(240, 320));
  frame.show();
  EXPECT_EQ(frame.resource_set(), ResourceSet::Narrow);
  EXPECT_EQ(frame.menu_resource_id(), 203);
  EXPECT_EQ(top_titles(frame), (QStringList{"&File", "&Edit", "&Keys", "F Ke&ys"}));
  EXPECT_TRUE(in_file_menu(frame, 1001));
  // The narrow bar has no "&Help" title, and 1002 (the About box) is found under "&File" instead;
  // in the wide set it must not be there.
  EXPECT_TRUE(in_file_menu(frame, 1002));
}

TEST_F(FrameWindowTest, TerminalStartsBelowTheCommandBarWithTheRealClientSize) {
  FrameWindow frame(settings, &ui, QSize(240, 320));
  frame.show();
  ASSERT_TRUE(frame.create_terminal());
  const TerminalWidget& terminal = *frame.terminal();
  const DrawState& draw = terminal.context()->draw;
  EXPECT_GT(terminal.geometry().top(), frame.command_bar()->geometry().top());
  EXPECT_EQ(terminal.canvas().image().size(), terminal.viewport()->size());
  // Integer division drops a partly visible row: a viewport 300 high with cells of 14 gives 21
  // rows, not 22.
  EXPECT_EQ(draw.view_rows, terminal.viewport()->height() / draw.cell_height);
  EXPECT_GE(draw.view_rows, 10);  // 320 pixels less the command bar, in rows of the default font
}

TEST_F(FrameWindowTest, MenuFollowsTheEmulationType) {
  const struct {
    uint32_t type;
    int menu;
  } cases[] = {{14, 103}, {4, 104}, {5, 101}, {13, 102}, {1, 105}};
  for (const auto& c : cases) {
    settings.EmulationType = c.type;
    // The window is built anew for each type, after the setting is changed, because the menu id is
    // checked straight after construction.
    FrameWindow frame(settings, &ui, QSize(640, 480));
    EXPECT_EQ(frame.menu_resource_id(), c.menu) << "type " << c.type;
  }
  settings.EmulationType = 4;
  FrameWindow hp(settings, &ui, QSize(640, 480));
  ASSERT_NE(hp.command_action(320), nullptr);  // "&Block" in the "&Mode" pop-up
  EXPECT_EQ(hp.command_action(320)->text(), QStringLiteral("&Block"));
}

TEST_F(FrameWindowTest, CommandsWithoutTheirFeatureAreGreyed) {
  // "&Copy", "&Paste" and "View &Scrollback..." wait for a selection, for clipboard text and
  // for a line that has scrolled off.
  std::set<int> working = {106, 108, 109, 110, 111, 113, 206, 208, 209, 501, 502, 503, 1001, 1002};
  for (int number = 301; number <= 312; ++number) working.insert(number);  // "&Keys"
  for (int number = 401; number <= 416; ++number) working.insert(number);  // "F Ke&ys"
  for (int menu_width : {640, 240}) {
    FrameWindow frame(settings, &ui, QSize(menu_width, 480));
    for (QMenu* popup : frame.menus().popups) Q_EMIT popup->aboutToShow();
    // The check runs both ways: a command missing from the set must be greyed, so enabling a new
    // one means adding its number above. A number that a window doesn't have is never looked up,
    // which lets one set serve both widths.
    for (const auto& [number, action] : frame.menus().actions) {
      EXPECT_EQ(action->isEnabled(), working.count(number) == 1) << "command " << number;
    }
  }
}

TEST_F(FrameWindowTest, AboutBox) {
  FrameWindow frame(settings, &ui);
  frame.command_action(1002)->trigger();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, u"About Kivra");
  EXPECT_EQ(ui.boxes[0].icon, BoxIcon::Information);
  // rfind with position 0 matches at the very start or not at all, so this is a prefix test and
  // the text after the version is free to change.
  EXPECT_EQ(ui.boxes[0].text.rfind(u"Kivra version 2.7.2", 0), 0u);
}

TEST_F(FrameWindowTest, AutoScrollItemsFlipTheBitsOfThisRun) {
  settings.AutoScroll = kAutoScrollVertical;
  FrameWindow frame(settings, &ui);
  QAction* vertical = frame.command_action(208);
  QAction* horizontal = frame.command_action(209);
  for (QMenu* popup : frame.menus().popups) Q_EMIT popup->aboutToShow();
  EXPECT_TRUE(vertical->isChecked());
  EXPECT_FALSE(horizontal->isChecked());

  frame.run_command(209, Qt::NoModifier);
  EXPECT_EQ(settings.AutoScroll, kAutoScrollVertical | kAutoScrollHorizontal);
  frame.run_command(208, Qt::NoModifier);
  // Each command flips its own bit and leaves the other: vertical alone, then both after 209, then
  // horizontal alone after 208.
  EXPECT_EQ(settings.AutoScroll, kAutoScrollHorizontal);
  for (QMenu* popup : frame.menus().popups) Q_EMIT popup->aboutToShow();
  EXPECT_FALSE(vertical->isChecked());
  EXPECT_TRUE(horizontal->isChecked());
}

TEST_F(FrameWindowTest, GreyedCommandDoesNothingWhenRunAnyway) {
  FrameWindow frame(settings, &ui);
  frame.show();
  // No terminal has been created, so these numbers reach run_command with no screen behind them;
  // the window must stay open and raise no box.
  for (int number : {106, 108, 204, 308, 401, 2002}) frame.run_command(number, Qt::NoModifier);
  EXPECT_TRUE(frame.isVisible());
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(FrameWindowTest, CloseCommandClosesLikeTheCloseBox) {
  FrameWindow frame(settings, &ui);
  frame.show();
  ASSERT_TRUE(frame.create_terminal());
  EXPECT_FALSE(frame.closing());
  frame.command_action(113)->trigger();
  EXPECT_TRUE(frame.closing());
  EXPECT_FALSE(frame.isVisible());
  frame.shut_down();
  // After shut_down the widget is still there but its context is null, so code running that late
  // must test context() before using it.
  EXPECT_EQ(frame.terminal()->context(), nullptr);
}

TEST_F(FrameWindowTest, ErrorPostedFromAnotherThreadShowsTheKivraErrorBox) {
  FrameWindow frame(settings, &ui);
  ASSERT_TRUE(frame.create_terminal());
  {
    std::u16string text = u"Unable to open communications port";
    std::thread worker([&frame, &text] { frame.poster().post_error_text(text); });
    // Joining first makes the overwrite below free of a race. The box is awaited after that, when
    // the string has changed and gone out of scope, so the right text can come only from a copy.
    worker.join();
    text.assign(u"overwritten");  // the posted message holds its own copy
  }
  ASSERT_TRUE(pump_until([this] { return !ui.boxes.empty(); }));
  EXPECT_EQ(ui.boxes[0].title, u"Kivra Error");
  EXPECT_EQ(ui.boxes[0].icon, BoxIcon::Warning);
  EXPECT_EQ(ui.boxes[0].text, u"Unable to open communications port");
}

TEST_F(FrameWindowTest, FontButtonAndAcceleratorsStepTheSize) {
  FrameWindow frame(settings, &ui);
  frame.show();
  ASSERT_TRUE(frame.create_terminal());
  const TerminalContext& context = *frame.terminal()->context();
  ASSERT_EQ(context.draw.font_size, 9);

  QAction* button = frame.command_action(2000);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->toolTip(), QStringLiteral("Change Font Size (Shift=Prev)"));
  frame.run_command(2000, Qt::NoModifier);
  EXPECT_EQ(context.draw.font_size, 10);
  frame.run_command(2000, Qt::ShiftModifier);  // the button with Shift held
  EXPECT_EQ(context.draw.font_size, 9);

  QAction* alt_a = nullptr;
  QAction* alt_shift_a = nullptr;
  // The accelerators are found by their key sequence among the window's own actions and triggered
  // directly, so no key event or focus is involved.
  for (QAction* action : frame.actions()) {
    if (action->shortcut() == QKeySequence(Qt::ALT | Qt::Key_A)) alt_a = action;
    if (action->shortcut() == QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_A)) alt_shift_a = action;
  }
  ASSERT_NE(alt_a, nullptr);
  ASSERT_NE(alt_shift_a, nullptr);
  alt_shift_a->trigger();
  EXPECT_EQ(context.draw.font_size, 8);
  alt_a->trigger();
  // Two steps up are needed to pass the starting size: 8 to 9, then 9 to 10.
  alt_a->trigger();
  EXPECT_EQ(context.draw.font_size, 10);
  EXPECT_TRUE(ui.boxes.empty());
}

}  // namespace
}  // namespace kivra::app
