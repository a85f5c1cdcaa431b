/*
 * Collects the state behind the menu's greying and check marks from the frame, then applies it to
 * the actions through the rule table. The two halves meet only in MenuStateInputs, so the second
 * needs no window.
 */
#include "terminal/app/menu_state.h"

#include <QAction>

#include "terminal/app/frame_window.h"

namespace kivra::app {

MenuStateInputs menu_state_inputs(FrameWindow& frame) {
  MenuStateInputs in;
  const TerminalWidget* terminal = frame.terminal();
  // Guards the clipboard, selection and scrollback inputs, which stay false until the terminal has
  // a context.
  const bool with_context = terminal != nullptr && terminal->context() != nullptr;
  in.clipboard_has_text = with_context && frame.ui().clipboard_has_text();
  in.selection_shown = with_context && terminal->selection().shown();
  in.block_selection = terminal != nullptr && terminal->selection().block_mode();
  in.scrollback_has_lines = with_context && terminal->scrollback() != nullptr && terminal->scrollback()->count() > 0;
  in.text_capture = terminal != nullptr && terminal->capture().on();
  in.script_running = terminal != nullptr && terminal->script() != nullptr && terminal->script()->interpreter().running();
  if (PrintCommands* print = frame.print()) {
    in.log_printing = print->printing().log_printing();
    in.print_capture = print->printing().print_capture_on();
  }
  in.vertical_auto_scroll = (frame.settings().AutoScroll & kAutoScrollVertical) != 0;
  in.horizontal_auto_scroll = (frame.settings().AutoScroll & kAutoScrollHorizontal) != 0;
  return in;
}

void apply_menu_state(const MenuStateInputs& inputs, const std::function<QAction*(int command)>& action_of) {
  for (const MenuStateRule& rule : kMenuStateRules) {
    QAction* action = action_of(rule.command);
    if (action == nullptr) continue;
    const bool on = inputs.*rule.input;
    if (rule.mark == MenuMark::Enabled) {
      // Nothing here enables an action again, so the caller must do that before each pass, or a
      // Paste greyed once stays grey.
      if (!on) action->setEnabled(false);
    } else {
      // The loader makes plain actions, so each must become checkable to show a mark. setChecked
      // does not emit triggered, so the command is not run.
      action->setCheckable(true);
      action->setChecked(on);
    }
  }
}

}  // namespace kivra::app
