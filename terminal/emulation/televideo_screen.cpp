// The Televideo group's share of the screen verbs: what it adds to the shared ones (CR and LF
// to the print log and capture, the marked block that a clear unsets), protect mode, insert
// mode with its indication, and the copy to the print log.
#include "terminal/emulation/televideo_internal.h"

namespace kivra::tvg {
namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

}  // namespace

void cursor_right(TerminalContext& context, TelevideoState& state) {
  if (verbs::cursor_right(context)) copy_out(state, kLf);
}

void carriage_return(TerminalContext& context, TelevideoState& state) {
  verbs::carriage_return(context);
  copy_out(state, kCr);
}

void line_feed(TerminalContext& context, TelevideoState& state) {
  verbs::line_feed(context);
  copy_out(state, kLf);
}

void clear_with(TerminalContext& context, TelevideoState& state, uint8_t ch) {
  if (context.protect_enabled == 0) {
    state.mark_start = {};
    state.mark_end = {};
  }
  verbs::clear_with(context, ch);
}

void protect_on(TerminalContext& context) {
  context.protect_enabled = 1;
  context.protect_mode = 0;
}

void protect_off(TerminalContext& context) {
  context.scroll_mode = context.scroll_mode_default;
  context.protect_enabled = 0;
  context.protect_mode = 0;
}

void set_insert_mode(TerminalContext& context, bool on) {
  bool was_on = context.insert_mode != 0;
  context.insert_mode = on ? 1 : 0;
  if (on) {
    show_insert_mode(context, true);
  } else if (was_on) {
    show_insert_mode(context, false);
  }
}

}  // namespace kivra::tvg
