// The Data General host-output parser: the control characters, the RS commands and the
// extended RS F commands, each a row of this family's sequence tables. Parameters arrive one
// byte per call; the sequences the terminal read in one go are timed rows, which end with
// zero bytes for what is missing when their next byte is overdue.
#include <algorithm>
#include <array>

#include "platform/clock.h"
#include "terminal/emulation/dg_family.h"
#include "terminal/screen/renderer.h"

namespace kivra::dg {
namespace {

// Interprets the host's bytes one at a time in feed, or a whole run or sequence at once in
// take_run, which declines whatever it cannot finish. A lead state chooses between the control, RS
// and RS F tables; the row found either runs its command at once or arms the collector, and finish
// runs the command when the bytes are in. Commands change DgState and mark the rows they touch,
// leaving the drawing to the caller's flush. Timed sequences end only if expire is called, so
// callers run it before feeding bytes.
constexpr uint8_t kAll = 0x07;  // D210, D410 and D450 alike
using F = Follows<DgState>;
using Q = DgSequence;
using Ctx = TerminalContext;

// The last value is the timed flag, which start copies into the collector.
constexpr FollowSpec<DgState> timed_bytes(uint8_t n) { return {Follow::Bytes, n, 0, 0, nullptr, nullptr, true}; }

// Joins the low halves of two bytes into 0..255, so '4' and '1' give 65 and two bytes ending in 15
// give 255, the value that several commands read as unchanged. If either byte is missing the
// result is 0.
int pair(const Q& q, size_t at) {
  if (q.bytes.size() < at + 2) return 0;
  return (q.bytes[at] & 15) * 16 + (q.bytes[at + 1] & 15);
}

// Changes the attribute held for later writing; cells already on the screen keep theirs.
void set_attr(DgState& s, uint8_t bit, bool on) { s.attribute = on ? s.attribute | bit : s.attribute & ~bit; }

// Controls.
void c_print_form(Ctx& c, DgState& s, const Q&) { print_area(c, s, 1); }
void c_inverse_off(Ctx&, DgState& s, const Q&) { set_attr(s, kAttrInverse, false); }
void c_inverse_on(Ctx&, DgState& s, const Q&) { set_attr(s, kAttrInverse, true); }
void c_blink_enable(Ctx&, DgState& s, const Q&) { s.blink_enabled = 1; }
void c_blink_disable(Ctx&, DgState& s, const Q&) { s.blink_enabled = 0; }
void c_enquire(Ctx&, DgState& s, const Q&) { report_cursor_address(s); }
void c_bell(Ctx&, DgState& s, const Q&) {
  if (s.services.beep) s.services.beep();
}
void c_window_home(Ctx& c, DgState& s, const Q&) {
  s.col = s.window_left;
  s.row = s.window_top;
  // Protection may push the cursor on from the home position, so the view is adjusted after this
  // step, to where the cursor really ends up. The other cursor commands keep the same order.
  skip_protected(s, false);
  keep_cursor_visible(c, s);
}
void c_line_feed(Ctx& c, DgState& s, const Q&) {
  new_line(c, s);
  // NL also returns to the left margin here, so the host needs no CR with it.
  s.col = s.window_left;
  skip_protected(s, false);
  keep_cursor_visible(c, s);
  copy_out_byte(s.services, 10);
}
void c_erase_line(Ctx&, DgState& s, const Q&) { erase_to_line_end(s); }
void c_erase_window(Ctx& c, DgState& s, const Q&) {
  erase_window(s);
  keep_cursor_visible(c, s);
}
void c_return(Ctx& c, DgState& s, const Q&) {
  s.col = s.window_left;
  skip_protected(s, false);
  keep_cursor_visible(c, s);
  copy_out_byte(s.services, 13);
}
void c_blink_on(Ctx&, DgState& s, const Q&) {
  // While blink is disabled this is ignored. Disabling does not clear a blink attribute already
  // on; SI does that.
  if (s.blink_enabled != 0) set_attr(s, kAttrBlink, true);
}
void c_blink_off(Ctx&, DgState& s, const Q&) { set_attr(s, kAttrBlink, false); }
// DLE column row: each AND 127, relative to the window; 127 leaves it.
void c_window_address(Ctx& c, DgState& s, const Q& q) {
  const int column = q.bytes.size() > 0 ? q.bytes[0] & 127 : 0;
  const int row = q.bytes.size() > 1 ? q.bytes[1] & 127 : 0;
  // Parameters count from 0 at the window's corner and stop at its far edge: with margins 11..80,
  // column 5 gives 16 and column 100 gives 80.
  if (column != 127) s.col = std::min(s.window_left + column, s.window_right);
  if (row != 127) s.row = std::min(s.window_top + row, s.window_bottom);
  skip_protected(s, false);
  keep_cursor_visible(c, s);
}
void c_print_window(Ctx& c, DgState& s, const Q&) { print_area(c, s, 0); }
void c_roll_on(Ctx&, DgState& s, const Q&) { s.roll_enabled = 1; }
void c_roll_off(Ctx&, DgState& s, const Q&) { s.roll_enabled = 0; }
void c_underline_on(Ctx&, DgState& s, const Q&) { set_attr(s, kAttrUnderline, true); }
void c_underline_off(Ctx&, DgState& s, const Q&) { set_attr(s, kAttrUnderline, false); }
void c_up(Ctx& c, DgState& s, const Q&) { cursor_up(c, s); }
void c_right(Ctx& c, DgState& s, const Q&) { cursor_right(c, s); }
void c_left(Ctx& c, DgState& s, const Q&) { cursor_left(c, s); }
void c_down(Ctx& c, DgState& s, const Q&) { cursor_down(c, s); }
void c_dim_on(Ctx&, DgState& s, const Q&) { set_attr(s, kAttrLow, true); }
void c_dim_off(Ctx&, DgState& s, const Q&) { set_attr(s, kAttrLow, false); }
// Sets only the lead state; feed looks the next byte up among the RS commands.
void c_command(Ctx&, DgState& s, const Q&) { s.lead = DgState::Lead::AfterRs; }

constexpr std::array kControls = {
    DgRow{1, kAll, F::nothing(), c_print_form, "SOH print form"},
    DgRow{2, kAll, F::nothing(), c_inverse_off, "STX inverse off"},
    DgRow{3, kAll, F::nothing(), c_blink_enable, "ETX blink enable"},
    DgRow{4, kAll, F::nothing(), c_blink_disable, "EOT blink disable"},
    DgRow{5, kAll, F::nothing(), c_enquire, "ENQ read cursor address"},
    DgRow{7, kAll, F::nothing(), c_bell, "BEL"},
    DgRow{8, kAll, F::nothing(), c_window_home, "BS window home"},
    DgRow{10, kAll, F::nothing(), c_line_feed, "NL new line"},
    DgRow{11, kAll, F::nothing(), c_erase_line, "VT erase to end of line"},
    DgRow{12, kAll, F::nothing(), c_erase_window, "FF erase window"},
    DgRow{13, kAll, F::nothing(), c_return, "CR"},
    DgRow{14, kAll, F::nothing(), c_blink_on, "SO blink on"},
    DgRow{15, kAll, F::nothing(), c_blink_off, "SI blink off"},
    DgRow{16, kAll, timed_bytes(2), c_window_address, "DLE write window address"},
    DgRow{17, kAll, F::nothing(), c_print_window, "DC1 print window"},
    DgRow{18, kAll, F::nothing(), c_roll_on, "DC2 roll enable"},
    DgRow{19, kAll, F::nothing(), c_roll_off, "DC3 roll disable"},
    DgRow{20, kAll, F::nothing(), c_underline_on, "DC4 underline on"},
    DgRow{21, kAll, F::nothing(), c_underline_off, "NAK underline off"},
    DgRow{22, kAll, F::nothing(), c_inverse_on, "SYN inverse on"},
    DgRow{23, kAll, F::nothing(), c_up, "ETB cursor up"},
    DgRow{24, kAll, F::nothing(), c_right, "CAN cursor right"},
    DgRow{25, kAll, F::nothing(), c_left, "EM cursor left"},
    DgRow{26, kAll, F::nothing(), c_down, "SUB cursor down"},
    DgRow{28, kAll, F::nothing(), c_dim_on, "FS dim on"},
    DgRow{29, kAll, F::nothing(), c_dim_off, "GS dim off"},
    DgRow{30, kAll, F::nothing(), c_command, "RS command"},
};

// RS commands.
void r_colour(Ctx&, DgState& s, const Q& q) {
  // The test for 'd' has to come before the masking, since its low four bits would otherwise
  // select colour 4.
  if (!q.bytes.empty() && q.bytes[0] != 'd') s.colour_fg = q.bytes[0] & 15;
}
void r_model(Ctx& c, DgState& s, const Q&) { report_model(c, s); }
void r_extended(Ctx&, DgState& s, const Q&) { s.lead = DgState::Lead::AfterRsF; }
// RS G x: after some x one more byte belongs to it.
StepResult r_graphics_step(Ctx&, DgState& s, uint8_t byte) {
  auto& k = s.collect;
  if (k.count++ > 0) return StepResult::Done;
  constexpr std::string_view kTwoByte = ">?HIp";
  return kTwoByte.find(static_cast<char>(byte)) != std::string_view::npos ? StepResult::More : StepResult::Done;
}
// Scrolling covers all 162 virtual columns from the window's top row on; the side margins play no
// part.
void r_scroll_up(Ctx&, DgState& s, const Q&) { delete_line(s, s.window_top, 1, kDgVirtualColumns); }
void r_scroll_down(Ctx&, DgState& s, const Q&) { insert_line(s, s.window_top, 1, kDgVirtualColumns); }
void r_insert_char(Ctx&, DgState& s, const Q&) { insert_char(s); }
void r_delete_char(Ctx&, DgState& s, const Q&) { delete_char(s); }
// current_set holds a copy of G1's number, and shifted records which of the two sets it came from.
void r_shift_in(Ctx&, DgState& s, const Q&) {
  s.current_set = s.g1;
  s.shifted = 1;
}
void r_shift_out(Ctx&, DgState& s, const Q&) {
  s.current_set = s.g0;
  s.shifted = 0;
}

constexpr std::array kRsCommands = {
    DgRow{'A', kAll, F::bytes(1), r_colour, "RS A colour"},
    DgRow{'C', kAll, F::nothing(), r_model, "RS C model report"},
    DgRow{'D', kAll, F::nothing(), c_inverse_on, "RS D inverse on"},
    DgRow{'E', kAll, F::nothing(), c_inverse_off, "RS E inverse off"},
    DgRow{'F', kAll, F::nothing(), r_extended, "RS F extended command"},
    DgRow{'G', kAll, F::step(r_graphics_step, true), nullptr, "RS G graphics"},
    DgRow{'H', kAll, F::nothing(), r_scroll_up, "RS H scroll window up"},
    DgRow{'I', kAll, F::nothing(), r_scroll_down, "RS I scroll window down"},
    DgRow{'J', kAll, F::nothing(), r_insert_char, "RS J insert character"},
    DgRow{'K', kAll, F::nothing(), r_delete_char, "RS K delete character"},
    DgRow{'N', kAll, F::nothing(), r_shift_in, "RS N shift in G1"},
    DgRow{'O', kAll, F::nothing(), r_shift_out, "RS O shift to G0"},
};

// RS F commands.
void x_reset(Ctx& c, DgState& s, const Q&) { reset(c, s); }

// RS F B rows byte, repeated until the windows reach row 24. Each definition adds at least
// one row, so the table of 24 windows is never written past.
void define_window(Ctx& c, DgState& s, int rows) {
  if (s.window_defining == 0) {
    // The old layout's offsets are undone; until the new one is complete the cursor is in
    // one window over the whole screen.
    s.window_offsets.fill(0);
    // Offset 0 belongs to the temporary single window, so the view starts from column 1 while the
    // definitions come in.
    s.h_offset = 0;
    s.window_index = 1;
    s.window_top = 1;
    s.window_bottom = kDgRows;
    mark(s, 1, kDgRows);
  }
  const int previous = s.window_defining == 0 ? 0 : s.window_bottoms[static_cast<size_t>(s.window_defining - 1)];
  // Both 0 and 255 mean the rest of the screen: after a first window of 10 rows, a 0 gives 10 +
  // 24, cut to 24.
  const int added = rows == 0 || rows == kDgUnchanged ? kDgRows : rows;
  // Bottoms are running totals, not heights: definitions of 10, 10 and 4 rows are stored as 10, 20
  // and 24, and the last one completes the layout.
  const int bottom = std::min(previous + added, kDgRows);
  s.window_bottoms[static_cast<size_t>(s.window_defining)] = bottom;
  s.window_defining = std::min(s.window_defining + 1, kDgMaxWindows);
  s.window_count = s.window_defining;
  if (bottom < kDgRows && s.window_defining < kDgMaxWindows) return;
  // The last window always ends at row 24, and the entries after it are cleared so that no bottoms
  // of an earlier layout remain.
  s.window_bottoms[static_cast<size_t>(s.window_defining - 1)] = kDgRows;
  for (size_t w = static_cast<size_t>(s.window_defining); w < s.window_bottoms.size(); ++w) s.window_bottoms[w] = 0;
  // Zero marks the layout as complete; x_define_step reads it to end the sequence, and the next RS
  // F B starts afresh.
  s.window_defining = 0;
  s.h_scroll_enabled = s.h_scroll_saved = 1;
  s.window_index = 1;
  s.window_top = 1;
  s.window_bottom = s.window_bottoms[0];
  s.row = 1;
  // The cursor's window is now the first one, so the row and column are put inside it before the
  // view is adjusted.
  s.col = s.window_left;
  keep_cursor_visible(c, s);
}
StepResult x_define_step(Ctx& c, DgState& s, uint8_t byte) {
  auto& k = s.collect;
  k.push(byte);
  // Each definition takes three bytes, the first two giving the row count; the third is collected
  // but not used.
  if (k.size < 3) return StepResult::More;
  define_window(c, s, (k.bytes[0] & 15) * 16 + (k.bytes[1] & 15));
  // Emptying the collector after each definition lets any number of them pass through its eight
  // bytes; 24 windows would need 72.
  k.size = 0;
  return s.window_defining == 0 ? StepResult::Done : StepResult::More;
}
void x_offset_right(Ctx& c, DgState& s, const Q& q) {
  // With horizontal scrolling off, the parameter bytes are still collected but the view stays put.
  if (s.h_scroll_enabled != 0) set_offset(c, s, s.h_offset + pair(q, 0));
}
void x_offset_left(Ctx& c, DgState& s, const Q& q) {
  if (s.h_scroll_enabled != 0) set_offset(c, s, s.h_offset - pair(q, 0));
}
// Clears all 24 rows and the whole protection map, whatever the window and margins. The cursor
// goes to the left margin but keeps its row.
void x_erase_screen(Ctx&, DgState& s, const Q&) {
  for (auto& row : s.screen) row.fill(Cell{' ', 0});
  for (auto& row : s.protected_map) row.fill(0);
  s.attribute = 0;
  s.col = s.window_left;
  mark(s, 1, kDgRows);
}
void x_erase_window_end(Ctx&, DgState& s, const Q&) { erase_to_window_end(s); }
void x_screen_home(Ctx& c, DgState& s, const Q&) {
  select_window_of_row(s, 1);
  s.row = 1;
  s.col = s.window_left;
  mark(s, 1, kDgRows);
  keep_cursor_visible(c, s);
}
void x_insert_line(Ctx&, DgState& s, const Q&) { insert_line(s, s.row, 1, kDgVirtualColumns); }
void x_delete_line(Ctx&, DgState& s, const Q&) { delete_line(s, s.row, 1, kDgVirtualColumns); }
void x_narrow(Ctx& c, DgState& s, const Q&) { set_columns(c, s, kDgNarrowColumns); }
void x_wide(Ctx& c, DgState& s, const Q&) { set_columns(c, s, kDgWideColumns); }
// protect_mode is separate from protect_enabled, which RS F V and W switch; RS F h saves only the
// latter.
void x_protect_on(Ctx&, DgState& s, const Q&) { s.protect_mode = 1; }
void x_protect_off(Ctx&, DgState& s, const Q&) { s.protect_mode = 0; }
// Count (three nibbles), set mask, reset mask; the mask bits are 1 blink, 2 underline,
// 4 inverse, 8 dim.
void x_change_attributes(Ctx&, DgState& s, const Q& q) {
  if (q.bytes.size() < 5) return;
  // Three half bytes give a count of 0..4095: '0', '1', '0' is 16 cells.
  int count = (q.bytes[0] & 15) * 256 + (q.bytes[1] & 15) * 16 + (q.bytes[2] & 15);
  const uint8_t set = q.bytes[3] & 15, clear = q.bytes[4] & 15;
  constexpr std::array<uint8_t, 4> kBits = {kAttrBlink, kAttrUnderline, kAttrInverse, kAttrLow};
  int row = s.row, col = s.col;
  // Walks on from the cursor, wrapping at the right margin and stopping after the window's last
  // row. With margins 1..80 and the cursor in column 79, a count of 4 reaches columns 79 and 80,
  // then 1 and 2 of the next row. The cursor itself does not move.
  while (count-- > 0 && row <= s.window_bottom) {
    Cell& cl = cell(s, row, col);
    for (size_t b = 0; b < kBits.size(); ++b) {
      const bool on = ((set >> b) & 1) != 0, off = ((clear >> b) & 1) != 0;
      // A bit in both masks flips the attribute, one in a single mask sets or clears it, and one
      // in neither leaves it.
      if (on && off) cl.attr ^= kBits[b];
      else if (on) cl.attr |= kBits[b];
      else if (off) cl.attr &= static_cast<uint8_t>(~kBits[b]);
    }
    if (++col > s.window_right) {
      col = s.window_left;
      ++row;
    }
  }
  // After the last row's end the walk's row is one past the window, hence the limit.
  mark(s, s.row, std::min(row, s.window_bottom));
}
void x_report_offset(Ctx&, DgState& s, const Q&) { report_offset(s); }
void x_screen_address(Ctx& c, DgState& s, const Q& q) {
  const int column = pair(q, 0), row = pair(q, 2);
  // Counted from 0 over the whole screen, so row 5 selects the window holding row 6; values past
  // the end count as row 24.
  if (row != kDgUnchanged) {
    select_window_of_row(s, std::min(row + 1, kDgRows));
    mark(s, 1, kDgRows);
  }
  if (column != kDgUnchanged) s.col = column + 1;
  // The column is absolute, unlike that of DLE, so it is forced between the margins afterwards,
  // even when the parameter left it unchanged.
  s.col = std::clamp(s.col, s.window_left, s.window_right);
  skip_protected(s, false);
  keep_cursor_visible(c, s);
}
void x_cursor_shown(Ctx& c, DgState& s, const Q& q) {
  // Only '0' hides the cursor; any other value shows it.
  s.cursor_hidden = !q.bytes.empty() && q.bytes[0] == '0';
  set_caret_visible(c, s.cursor_hidden == 0);
}
StepResult x_discard_model_step(Ctx&, DgState& s, uint8_t) {
  constexpr int kModel12Bytes = 21, kOtherBytes = 25;
  // Counts the bytes without keeping them: 21 for model 12 and 25 for the others. With no command
  // on the row, they just disappear.
  return ++s.collect.count >= (s.model == 12 ? kModel12Bytes : kOtherBytes) ? StepResult::Done : StepResult::More;
}
void x_designate(Ctx&, DgState& s, const Q& q) { designate(s, static_cast<uint8_t>(pair(q, 0))); }
void x_protect_enable(Ctx&, DgState& s, const Q&) { s.protect_enabled = 1; }
void x_protect_disable(Ctx&, DgState& s, const Q&) { s.protect_enabled = 0; }
void x_margins(Ctx& c, DgState& s, const Q& q) {
  const int left = pair(q, 0) + 1, right = pair(q, 2) + 1;
  // An impossible pair drops the whole command. A value of 255 has no special meaning here: it
  // becomes column 256 and is refused. Parameters 0 and 79 give margins 1..80.
  if (left < 1 || right > kDgVirtualColumns || left > right) return;
  // The margin copies stay as they are when RS F Y narrows the window, which lets RS F Z restore
  // the full width.
  s.window_left = s.margin_left = left;
  s.window_right = s.margin_right = right;
  s.col = left;
  keep_cursor_visible(c, s);
}
void x_sub_window(Ctx& c, DgState& s, const Q& q) {
  const int row = pair(q, 0), left = pair(q, 2), right = pair(q, 4);
  // The row is a screen row: kept within the current window, as every cursor row is.
  if (row != kDgUnchanged) s.row = std::clamp(row + 1, s.window_top, s.window_bottom);
  // With left beyond right only the row is taken, and the window, column and scrolling stay as
  // they were.
  if (left <= right) {
    s.h_scroll_saved = s.h_scroll_enabled;
    // Horizontal scrolling is off inside the sub-window; RS F Z puts the saved value back.
    s.h_scroll_enabled = 0;
    const int new_left = s.margin_left + left + 1;
    s.window_left = new_left < s.margin_right ? new_left : s.margin_right;
    s.col = s.window_left;
    s.window_right = std::min(s.margin_left + right + 1, s.margin_right);
  }
  keep_cursor_visible(c, s);
}
void x_leave_sub_window(Ctx&, DgState& s, const Q&) {
  s.window_left = s.margin_left;
  s.window_right = s.margin_right;
  s.h_scroll_enabled = s.h_scroll_saved;
}
void x_window_insert_line(Ctx&, DgState& s, const Q&) { insert_line(s, s.row, s.window_left, s.window_right); }
void x_window_delete_line(Ctx&, DgState& s, const Q&) { delete_line(s, s.row, s.window_left, s.window_right); }
// The saved value is set as well, or leaving a sub-window would undo this command.
void x_h_scroll_off(Ctx&, DgState& s, const Q&) { s.h_scroll_enabled = s.h_scroll_saved = 0; }
void x_h_scroll_on(Ctx&, DgState& s, const Q&) { s.h_scroll_enabled = s.h_scroll_saved = 1; }
void x_print_only(Ctx&, DgState& s, const Q&) {
  // From the next byte on, feed hands its ground-state bytes to print_only_byte, and take_run
  // declines them all.
  s.print_mode = 2;
  if (s.services.print_log) s.services.print_log(true);
}
void x_print_choice(Ctx& c, DgState& s, const Q& q) {
  const uint8_t choice = q.bytes.empty() ? 0 : q.bytes[0];
  if (choice == '3') x_print_only(c, s, q);
  else if (choice == '5') print_area(c, s, 3);
  else if (choice == '6') print_area(c, s, 2);
}
void x_fill(Ctx&, DgState& s, const Q& q) {
  const uint8_t ch = q.bytes.empty() ? ' ' : q.bytes[0];
  for (auto& row : s.screen) {
    // Only the characters change; attributes and protection stay, and neither window nor margins
    // limit the fill.
    for (Cell& cl : row) cl.ch = ch;
  }
  mark(s, 1, kDgRows);
}
void x_show_columns(Ctx& c, DgState& s, const Q& q) {
  const int left = pair(q, 0) + 1, right = pair(q, 2) + 1;
  if (s.h_scroll_enabled == 0 || left < 1 || left > right || right > kDgVirtualColumns) return;
  // Moves the view only when the columns asked for are not all in sight. At 80 columns and offset
  // 0, showing 91..100 gives min(20, 90) = 20, so 21..100 are visible. A range wider than the view
  // keeps its left end: 50..160 gives min(80, 49) = 49.
  if (left <= s.h_offset) set_offset(c, s, left - 1);
  else if (right > s.h_offset + c.columns) set_offset(c, s, std::min(right - c.columns, left - 1));
}
void x_report_position(Ctx&, DgState& s, const Q&) { report_position(s); }
void x_report_status(Ctx&, DgState& s, const Q&) { report_status(s); }
void x_push(Ctx&, DgState& s, const Q&) {
  // A fifth push is ignored, so the pops that follow return the first four states.
  if (s.stack_size >= kDgStateStackDepth) return;
  // The values go in by position and must follow the order of DgSavedState's fields. The cursor
  // and the margin copies are not among them.
  s.stack[static_cast<size_t>(s.stack_size++)] = DgSavedState{s.blink_enabled, s.window_left,      s.window_right,
                                                               s.window_top,    s.window_bottom,    s.h_scroll_enabled,
                                                               s.protect_enabled, s.colour_fg,      s.attribute};
}
void x_pop(Ctx&, DgState& s, const Q&) {
  // A pop with nothing saved changes nothing.
  if (s.stack_size == 0) return;
  const DgSavedState& saved = s.stack[static_cast<size_t>(--s.stack_size)];
  s.blink_enabled = saved.blink_enabled;
  s.window_left = saved.window_left;
  s.window_right = saved.window_right;
  s.window_top = saved.window_top;
  s.window_bottom = saved.window_bottom;
  s.h_scroll_enabled = saved.h_scroll_enabled;
  s.protect_enabled = saved.protect_enabled;
  s.colour_fg = saved.colour_fg;
  s.attribute = saved.attribute;
  // The cursor stays inside the window it now is in.
  s.row = std::clamp(s.row, s.window_top, s.window_bottom);
  s.col = std::clamp(s.col, s.window_left, s.window_right);
}

constexpr std::array kExtended = {
    DgRow{'A', kAll, F::nothing(), x_reset, "RS F A reset"},
    DgRow{'B', kAll, F::step(x_define_step, false), nullptr, "RS F B define windows"},
    DgRow{'C', kAll, F::bytes(2), x_offset_right, "RS F C scroll view right"},
    DgRow{'D', kAll, F::bytes(2), x_offset_left, "RS F D scroll view left"},
    DgRow{'E', kAll, F::nothing(), x_erase_screen, "RS F E erase screen"},
    DgRow{'F', kAll, F::nothing(), x_erase_window_end, "RS F F erase to end of window"},
    DgRow{'G', kAll, F::nothing(), x_screen_home, "RS F G screen home"},
    DgRow{'H', kAll, F::nothing(), x_insert_line, "RS F H insert line"},
    DgRow{'I', kAll, F::nothing(), x_delete_line, "RS F I delete line"},
    DgRow{'J', kAll, F::nothing(), x_narrow, "RS F J 80 columns"},
    DgRow{'K', kAll, F::nothing(), x_wide, "RS F K 132 columns"},
    DgRow{'L', kAll, F::nothing(), x_protect_on, "RS F L protect on"},
    DgRow{'M', kAll, F::nothing(), x_protect_off, "RS F M protect off"},
    DgRow{'N', kAll, F::bytes(5), x_change_attributes, "RS F N change attributes"},
    DgRow{'O', kAll, F::nothing(), x_report_offset, "RS F O read horizontal offset"},
    DgRow{'P', kAll, F::bytes(4), x_screen_address, "RS F P write screen address"},
    DgRow{'Q', kAll, F::bytes(1), x_cursor_shown, "RS F Q cursor type"},
    DgRow{'R', kAll, F::step(x_discard_model_step, true), nullptr, "RS F R discarded"},
    DgRow{'S', kAll, F::bytes(2), x_designate, "RS F S designate character set"},
    DgRow{'T', kAll, F::discard(1), nullptr, "RS F T discarded"},
    DgRow{'U', kAll, F::discard(1), nullptr, "RS F U discarded"},
    DgRow{'V', kAll, F::nothing(), x_protect_enable, "RS F V protect enable"},
    DgRow{'W', kAll, F::nothing(), x_protect_disable, "RS F W protect disable"},
    DgRow{'X', kAll, F::bytes(4), x_margins, "RS F X set margins"},
    DgRow{'Y', kAll, timed_bytes(6), x_sub_window, "RS F Y sub-window"},
    DgRow{'Z', kAll, F::nothing(), x_leave_sub_window, "RS F Z leave sub-window"},
    DgRow{'[', kAll, F::nothing(), x_window_insert_line, "RS F [ insert line in window"},
    DgRow{'\\', kAll, F::nothing(), x_window_delete_line, "RS F \\ delete line in window"},
    DgRow{']', kAll, F::nothing(), x_h_scroll_off, "RS F ] horizontal scroll off"},
    DgRow{'^', kAll, F::nothing(), x_h_scroll_on, "RS F ^ horizontal scroll on"},
    DgRow{'`', kAll, F::nothing(), x_print_only, "RS F ` print-only mode"},
    DgRow{'?', kAll, F::bytes(1), x_print_choice, "RS F ? print"},
    DgRow{'>', kAll, F::bytes(1), x_fill, "RS F > fill screen"},
    DgRow{'_', kAll, F::bytes(4), x_show_columns, "RS F _ show columns"},
    DgRow{'b', kAll, F::nothing(), x_report_position, "RS F b read cursor position"},
    DgRow{'c', kAll, F::discard(4), nullptr, "RS F c discarded"},
    DgRow{'d', kAll, F::nothing(), x_report_status, "RS F d status report"},
    DgRow{'e', kAll, F::discard(2), nullptr, "RS F e discarded"},
    DgRow{'f', kAll, F::discard(1), nullptr, "RS F f discarded"},
    DgRow{'g', kAll, F::discard(16), nullptr, "RS F g discarded"},
    DgRow{'h', kAll, F::nothing(), x_push, "RS F h push state"},
    DgRow{'i', kAll, F::nothing(), x_pop, "RS F i pop state"},
};

// The index is built at the first call and kept for the life of the program, shared by all
// terminals.
const RowIndex<DgRow, 1>& controls() {
  static const RowIndex<DgRow, 1> index(kControls);
  return index;
}
const RowIndex<DgRow, 1>& rs_commands() {
  static const RowIndex<DgRow, 1> index(kRsCommands);
  return index;
}
const RowIndex<DgRow, 1>& extended() {
  static const RowIndex<DgRow, 1> index(kExtended);
  return index;
}

void finish(Ctx& c, DgState& s) {
  const DgRow& row = *s.collect.row;
  // The row is released before its command runs, so the command finds the parser already out of
  // the sequence. The reference stays good because the tables are static.
  s.collect.row = nullptr;
  if (row.command != nullptr) row.command(c, s, Q{row, s.collect.kept()});
}

// Rows without parameters run at once with no bytes. The others reset the collector first, so
// nothing from the previous sequence is counted in, and a timed row starts its clock here.
void start(Ctx& c, DgState& s, const DgRow& row) {
  if (row.follow.kind == Follow::None) {
    if (row.command != nullptr) row.command(c, s, Q{row, {}});
    return;
  }
  s.collect.reset();
  s.collect.row = &row;
  s.collect.timed = row.follow.timed;
  if (row.follow.timed) s.collect.last_byte_ms = services_now_ms(s.services);
}

// The byte is dropped and only the log tells of it: 30 as introducer stands for RS, 'F' for RS F.
void unknown(DgState& s, uint8_t introducer, uint8_t byte) {
  ++s.log.unknown_count;
  s.log.last_unknown = {introducer, byte};
}

}  // namespace

// Codes with no row, such as 9 or 27, are ignored and not logged. The keyboard's local actions
// enter here too, with codes whose rows take no parameters, so they finish within the call.
void run_control(Ctx& c, DgState& s, uint8_t byte) {
  if (const DgRow* row = controls().lookup(byte, uint8_t{1})) start(c, s, *row);
}

// A timed sequence whose next byte is overdue ends now, with zero bytes for what is missing.
void expire(Ctx& c, DgState& s) {
  const bool waiting = (s.collect.row != nullptr && s.collect.timed) || s.print_only_step != 0;
  if (!waiting) return;  // the clock is read only while a wait is under way
  const int64_t now = services_now_ms(s.services);
  // The wait ends only after more than 6000 ms; at exactly 6000 it still holds. An overdue
  // print-only step is simply given up.
  if (s.print_only_step != 0 && now - s.print_only_last_ms > kDgWaitMs) s.print_only_step = 0;
  auto& k = s.collect;
  if (k.row == nullptr || !k.timed || now - k.last_byte_ms <= kDgWaitMs) return;
  ++s.log.abandoned_count;
  // DLE followed by 5 and then silence becomes 5, 0: the window's top row, five columns from its
  // left edge. Rows of other kinds finish with what they have.
  if (k.row->follow.kind == Follow::Bytes) {
    while (k.size < k.row->follow.count) k.push(0);
  }
  finish(c, s);
}

namespace {

// A row's command with its bytes from the waiting ones after `at`, when they are all there:
// the bytes used (0: the row needs the collector). A sequence not read in one go skips NUL,
// so one with a NUL among its bytes is left to the collector.
size_t run_whole(Ctx& c, DgState& s, const DgRow& row, std::span<const uint8_t> bytes, size_t at, uint8_t mask) {
  if (row.follow.kind == Follow::None) {
    if (row.command != nullptr) row.command(c, s, Q{row, {}});
    return at;
  }
  const size_t count = row.follow.count;
  // Rows that decide byte by byte, and those whose bytes are not all here, go to the collector.
  // Returning 0 before any command has run lets feed start again from the same byte.
  if (row.follow.kind != Follow::Bytes || bytes.size() < at + count) return 0;
  // The longest fixed-length row takes six bytes; one with more than eight would need a larger
  // buffer here and in the collector.
  std::array<uint8_t, kDgSequenceBytes> kept{};
  for (size_t i = 0; i < count; ++i) {
    kept[i] = bytes[at + i] & mask;
    if (kept[i] == 0 && !row.follow.timed) return 0;
  }
  if (row.command != nullptr) row.command(c, s, Q{row, std::span<const uint8_t>(kept.data(), count)});
  return at + count;
}

}  // namespace

size_t take_run(Ctx& c, DgState& s, std::span<const uint8_t> bytes, uint8_t mask) {
  // In each of these states the next byte is not a fresh character or command, so it has to go
  // through feed.
  if (s.collect.row != nullptr || s.lead != DgState::Lead::Ground || s.print_mode == 2 || s.print_only_step != 0) {
    return 0;
  }
  // The first byte is read unchecked, so the caller must pass at least one.
  const uint8_t byte = bytes[0] & mask;
  if (byte >= 32 && byte <= 126) return put_run(c, s, bytes, mask);
  if (byte == 30) {
    // An RS with its command still to come is left to feed, which remembers it in the lead state
    // across calls.
    if (bytes.size() < 2) return 0;
    const uint8_t command = bytes[1] & mask;
    if (command == 'F') {
      if (bytes.size() < 3) return 0;
      const DgRow* row = extended().lookup(static_cast<uint8_t>(bytes[2] & mask), uint8_t{1});
      // An unknown command returns 0, so that feed reaches it and logs it.
      return row != nullptr ? run_whole(c, s, *row, bytes, 3, mask) : 0;
    }
    const DgRow* row = rs_commands().lookup(command, uint8_t{1});
    return row != nullptr ? run_whole(c, s, *row, bytes, 2, mask) : 0;
  }
  // NUL, 127 and the codes from 128 up need feed's own handling: dropping, ignoring or
  // translating.
  if (byte == 0 || byte >= 32) return 0;
  const DgRow* row = controls().lookup(byte, uint8_t{1});
  return row != nullptr ? run_whole(c, s, *row, bytes, 1, mask) : 0;
}

// NUL is dropped, except as a value of a sequence read in one go, which took bytes as they came.
void feed(Ctx& c, DgState& s, uint8_t byte) {
  auto& k = s.collect;
  // This comes before the lead test, so a NUL between RS and its command is skipped and the
  // command still counts.
  if (byte == 0 && !(k.row != nullptr && k.timed)) return;
  if (k.row != nullptr) {
    // The wait is measured from the latest byte, so a slow sequence survives as long as no single
    // gap is too long.
    if (k.timed) k.last_byte_ms = services_now_ms(s.services);
    if (collect_step(c, s, k, byte, s.log.clamped_count) == StepResult::More) return;
    return finish(c, s);
  }
  if (s.lead == DgState::Lead::AfterRs) {
    // The lead is cleared before the command starts, because RS F sets it to AfterRsF; clearing it
    // afterwards would lose the extended command.
    s.lead = DgState::Lead::Ground;
    if (const DgRow* row = rs_commands().lookup(byte, uint8_t{1})) return start(c, s, *row);
    return unknown(s, 30, byte);
  }
  if (s.lead == DgState::Lead::AfterRsF) {
    s.lead = DgState::Lead::Ground;
    if (const DgRow* row = extended().lookup(byte, uint8_t{1})) return start(c, s, *row);
    return unknown(s, 'F', byte);
  }
  // Tested after the collector and the lead, so a sequence already begun is completed first; from
  // ground, even RS goes to print_only_byte.
  if (s.print_mode == 2) return print_only_byte(c, s, byte);
  if ((byte >= 32 && byte <= 126) || byte >= 128) {
    // Codes from 128 up are translated whatever the set, the ASCII ones only when a set other than
    // 0 is current. Code 127 does not get here and finds no row among the controls.
    const bool translated = byte >= 128 || s.current_set != 0;
    return put_char(c, s, translated ? translate(s, byte) : byte);
  }
  run_control(c, s, byte);
}

}  // namespace kivra::dg
