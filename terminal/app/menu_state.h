// The check marks and greying set each time a menu drops down, as one table: each row names a
// command, whether the rule enables or checks it, and the state it follows. The frame gathers
// that state once per drop-down (MenuStateInputs) and the table is applied to its actions.
#pragma once

#include <functional>

#include "terminal/app/commands.h"

class QAction;

namespace kivra::app {

class FrameWindow;

struct MenuStateInputs {
  bool clipboard_has_text = false;
  bool selection_shown = false;
  bool scrollback_has_lines = false;
  bool block_selection = false;
  bool log_printing = false;
  bool print_capture = false;
  bool text_capture = false;
  bool script_running = false;
  bool vertical_auto_scroll = false;
  bool horizontal_auto_scroll = false;
};

enum class MenuMark { Enabled, Checked };

struct MenuStateRule {
  int command;
  MenuMark mark;
  bool MenuStateInputs::*input;
};

inline constexpr MenuStateRule kMenuStateRules[] = {
    {command::kPaste, MenuMark::Enabled, &MenuStateInputs::clipboard_has_text},
    {command::kCopy, MenuMark::Enabled, &MenuStateInputs::selection_shown},
    {command::kViewScrollback, MenuMark::Enabled, &MenuStateInputs::scrollback_has_lines},
    {command::kBlockSelection, MenuMark::Checked, &MenuStateInputs::block_selection},
    {command::kPrintLogMode, MenuMark::Checked, &MenuStateInputs::log_printing},
    {command::kPrintCapture, MenuMark::Checked, &MenuStateInputs::print_capture},
    {command::kCaptureText, MenuMark::Checked, &MenuStateInputs::text_capture},
    {command::kScript, MenuMark::Checked, &MenuStateInputs::script_running},
    {command::kVertAutoScroll, MenuMark::Checked, &MenuStateInputs::vertical_auto_scroll},
    {command::kHorizAutoScroll, MenuMark::Checked, &MenuStateInputs::horizontal_auto_scroll},
};

// The state the rules read, as the frame holds it now.
MenuStateInputs menu_state_inputs(FrameWindow& frame);
// Sets every rule's mark on the action of its command (commands without an action are
// skipped). A rule that enables only ever greys a command that is otherwise enabled.
void apply_menu_state(const MenuStateInputs& inputs, const std::function<QAction*(int command)>& action_of);

}  // namespace kivra::app
