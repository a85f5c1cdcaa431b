// The byte machine and the screen helpers the Viewpoint and ADM families share. Each byte goes,
// in this order: dropped when NUL; to the collector of the sequence under way; to the ESC table
// after ESC; to print-only mode; shown when printable; else to the control table.
#include "terminal/emulation/viewpoint_adm_shared.h"

#include <algorithm>

#include "terminal/receive/receive_path.h"
#include "terminal/emulation/address.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"
#include "terminal/screen/screen_verbs.h"

namespace kivra::line {
namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kEsc = 27;

// The clamp to 1..kRowCells keeps every column derived from the family's answer inside a stored
// row: an answer of 0 would otherwise put the cursor at column 0 in write_cell.
int width(const TerminalContext& context, const LineState& state) {
  return std::clamp(state.rules->width(context), 1, kRowCells);
}

void moved(TerminalContext& context) { context.cursor_moved = kCursorMoved; }

// A row without a command is still a known sequence: its bytes are taken and nothing happens, and
// it is not counted as unknown.
void run(TerminalContext& context, LineState& state, const Row& row, std::span<const uint8_t> bytes) {
  if (row.command != nullptr) row.command(context, state, Sequence{row, bytes});
}

// A row that needs no further bytes runs at once with an empty span. For the others the row
// pointer left in collect is itself the mark of a sequence under way: feed tests it before
// anything but NUL.
void start(TerminalContext& context, LineState& state, const Row& row) {
  if (row.follow.kind == Follow::None) return run(context, state, row, {});
  state.collect.reset();
  state.collect.row = &row;
}

// Called for ESC pairs only; a control byte without a row is ignored and leaves no trace in the
// log.
void note_unknown(LineState& state, uint8_t introducer, uint8_t byte) {
  ++state.log.unknown_count;
  state.log.last_unknown = {introducer, byte};
}

// A print-only byte: to the family's print-only document, or to the running print log alone
// (it is not shown, so the text capture does not get it).
void print_byte(LineState& state, uint8_t byte) {
  if (!state.rules->print_only_document) {
    if (state.services.log_print_byte) state.services.log_print_byte(byte);
    return;
  }
  if (state.services.print_only_byte) state.services.print_only_byte(byte);
}

// The status text stays; a document the mode began is ended, which prints it.
void end_print_only(TerminalContext&, LineState& state) {
  state.print_mode = 0;
  if (state.print_spool_open && state.services.print_only) state.services.print_only(false);
  state.print_spool_open = false;
}

// Print-only mode: bytes go to the printer; ESC 4 ends it; ESC and another byte reach the
// printer only with "PrintPassThru". An ESC whose next byte is overdue is dropped.
void print_only_byte(TerminalContext& context, LineState& state, uint8_t byte) {
  // No timer runs: the age of the ESC is checked when the next byte arrives, and an age equal to
  // the limit is still in time. The late byte is then handled as if no ESC had come, so an overdue
  // "4" is printed and the mode goes on, while a late ESC starts a new wait.
  if (state.print_escape && services_now_ms(state.services) - state.print_escape_ms > kWaitByteTimeoutMs) {
    state.print_escape = false;
    ++state.log.abandoned_count;
  }
  if (state.print_escape) {
    state.print_escape = false;
    // Tested ahead of the pass-through setting, so the closing pair ends the mode with either
    // setting and is not itself printed.
    if (byte == '4') return end_print_only(context, state);
    if (context.print_pass_through != 0) {
      print_byte(state, kEsc);
      print_byte(state, byte);
    }
    return;
  }
  if (byte == kEsc) {
    state.print_escape = true;
    state.print_escape_ms = services_now_ms(state.services);
    return;
  }
  print_byte(state, byte);
}

void collect_byte(TerminalContext& context, LineState& state, uint8_t byte) {
  auto& k = state.collect;
  if (collect_step(context, state, k, byte, state.log.clamped_count) == StepResult::More) return;
  // The reference is to the table's row, not to the collector, so it outlives the cleared pointer.
  // Clearing before the run means the command finds the collector idle and the next byte starts
  // afresh.
  const Row& row = *k.row;
  k.row = nullptr;
  run(context, state, row, k.kept());
}

}  // namespace

// Bits 3, 6 and 7 are ignored, so a host can send the attribute as a printable character: "0"
// (0x30) gives inverse and underline, "@" (0x40) gives no attribute, "A" (0x41) gives low
// intensity.
uint8_t convert_attribute(uint8_t c) {
  uint8_t a = 0;
  if ((c & 0x01) != 0) a |= kAttrLow;
  if ((c & 0x02) != 0) a |= kAttrBlink;
  if ((c & 0x04) != 0) a |= kAttrBlank;
  if ((c & 0x10) != 0) a |= kAttrInverse;
  if ((c & 0x20) != 0) a |= kAttrUnderline;
  return a;
}

void copy_out(const LineState& state, uint8_t byte) {
  copy_out_byte(state.services, byte);
}

// The wrap happens with the character that fills the last column, not with the one after it. At
// width 80, a character at row 5, column 80 is stored there, the copy receives it with CR and LF,
// and the cursor is left at row 6, column 1. On the last row without scrolling the cursor returns
// to column 1 of that same row, and what follows overwrites it.
void write_cell(TerminalContext& context, LineState& state, uint8_t ch) {
  const int last = width(context, state);
  if (context.cursor_col > last) context.cursor_col = last;  // the family's row is narrower than the screen
  context.cell_at(context.cursor_row, context.cursor_col) = Cell{ch, state.attribute};
  draw_screen_cell(context, context.cursor_row, context.cursor_col);
  moved(context);
  copy_out(state, ch);
  if (context.cursor_col < last) {
    context.cursor_col = context.cursor_col + 1;
    return;
  }
  context.cursor_col = 1;
  copy_out(state, kCr);
  copy_out(state, kLf);
  if (context.cursor_row < kPageRows) {
    context.cursor_row = context.cursor_row + 1;
    return;
  }
  if (context.scroll_mode != 0) verbs::scroll_page_up(context);
}

// Must leave the same cells, cursor and copied bytes as write_cell called once for each character;
// a change to wrapping or scrolling belongs in both. A return of 0 tells the caller to pass the
// byte through feed instead.
size_t write_run(TerminalContext& context, LineState& state, std::span<const uint8_t> bytes, uint8_t mask) {
  if (state.rules->shows_as_is == nullptr || !state.rules->shows_as_is(state)) return 0;
  const int last = width(context, state);
  if (context.cursor_col > last) context.cursor_col = last;  // the family's row is narrower than the screen
  const int row = context.cursor_row;
  const int column = context.cursor_col;
  // Both ends count: at column 78 of width 80 there is room for 3 characters. Staying inside one
  // row is also what makes indexing from a single cell pointer valid.
  const size_t room = std::min(bytes.size(), static_cast<size_t>(last - column + 1));
  Cell* cells = &context.cell_at(row, column);
  size_t n = 0;
  for (; n < room; ++n) {
    // The mask comes before the test, so with a mask of 0x7F a received 0xC1 is written as "A" and
    // does not end the run.
    const auto ch = static_cast<uint8_t>(bytes[n] & mask);
    if (ch < 32 || ch > 126) break;
    cells[n] = Cell{ch, state.attribute};
  }
  if (n == 0) return 0;
  draw_screen_run(context, row, column, column + static_cast<int>(n) - 1);
  moved(context);
  copy_out_run(state.services, std::span<const Cell>(cells, n));
  // Inside the row every character moves one column on; the last one may wrap, as in write_cell.
  if (const int next = column + static_cast<int>(n); next <= last) {
    context.cursor_col = next;
    return n;
  }
  context.cursor_col = 1;
  copy_out(state, kCr);
  copy_out(state, kLf);
  if (row < kPageRows) {
    context.cursor_row = row + 1;
    return n;
  }
  if (context.scroll_mode != 0) verbs::scroll_page_up(context);
  return n;
}

void cursor_left(TerminalContext& context, const LineState& state) {
  if (context.cursor_col > 1) {
    context.cursor_col = context.cursor_col - 1;
  } else {
    // From row 1, column 1 this goes to the last row, at the family's last column and not the
    // screen's.
    context.set_cursor(context.cursor_row > 1 ? context.cursor_row - 1 : kPageRows, width(context, state));
  }
  moved(context);
}

void cursor_right(TerminalContext& context, LineState& state) {
  if (context.cursor_col < width(context, state)) {
    context.cursor_col = context.cursor_col + 1;
    return moved(context);
  }
  if (context.auto_lf == 0) {
    // Assigned rather than left alone, because the cursor may stand beyond a family width narrower
    // than the screen; this brings it back.
    context.cursor_col = width(context, state);
    return moved(context);
  }
  context.cursor_col = 1;
  line_feed(context, state);
}

void cursor_up(TerminalContext& context) {
  context.cursor_row = context.cursor_row - 1;
  moved(context);
}

// The column is kept. The LF is copied out even when the cursor is on the last row and scrolling
// is off, so the copy can hold line ends that moved nothing on the screen.
void line_feed(TerminalContext& context, LineState& state) {
  copy_out(state, kLf);
  if (context.cursor_row < kPageRows) {
    context.cursor_row = context.cursor_row + 1;
  } else if (context.scroll_mode != 0) {
    verbs::scroll_page_up(context);
  }
  moved(context);
}

void carriage_return(TerminalContext& context, LineState& state) {
  copy_out(state, kCr);
  context.cursor_col = 1;
  moved(context);
  // Last, so that the copy gets CR before LF and the new row is entered at column 1.
  if (context.auto_lf != 0) line_feed(context, state);
}

void cursor_home(TerminalContext& context) {
  context.set_cursor(1, 1);
  moved(context);
}

// The state is not touched: the attribute in force survives the clear, and a key that must also
// reset it does so itself.
void clear_screen(TerminalContext& context, const LineState&) {
  verbs::clear_with(context, ' ');
  cursor_home(context);
  if (context.local_mode != 0) show_local(context);
}

// With keep_attributes only the character of each cell changes, so an inverse field stays visible
// as inverse blanks. The erase runs to the screen's last column, not to the family's width.
void erase_to_line_end(TerminalContext& context, bool keep_attributes) {
  if (!keep_attributes) return verbs::erase_to_line_end(context, ' ');
  for (int c = context.cursor_col; c <= context.columns; ++c) context.cell_at(context.cursor_row, c).ch = ' ';
  // The loop wrote straight into the cells, which draws nothing; without this the old text would
  // stay visible.
  verbs::redraw_rows(context, context.cursor_row, context.cursor_row);
}

void erase_to_page_end(TerminalContext& context, bool keep_attributes) {
  if (!keep_attributes) return verbs::erase_to_page_end(context, ' ');
  for (int r = context.cursor_row; r <= kPageRows; ++r) {
    // Only the first row starts at the cursor: from row 10, column 40, row 10 is blanked from
    // column 40 and each later row from column 1.
    for (int c = r == context.cursor_row ? context.cursor_col : 1; c <= context.columns; ++c) context.cell_at(r, c).ch = ' ';
  }
  verbs::redraw_rows(context, context.cursor_row, kPageRows);
}

// The lock is recorded even while the status line is off; only its display depends on
// status_enabled.
void indicate_lock(TerminalContext& context, LineState& state, bool locked) {
  state.keyboard_locked = locked ? 1 : 0;
  if (state.status_enabled != 0) show_keyboard_lock(context, locked);
}

void indicate_print_only(TerminalContext& context, LineState& state, bool on) {
  // The value 2 is what makes feed send bytes to the printer instead of the screen, so the mode
  // changes whether or not the status line may show it.
  state.print_mode = on ? 2 : 0;
  if (state.status_enabled != 0) show_print_only(context, on);
}

void status_off(TerminalContext& context, LineState& state) {
  status_clear(context);
  state.status_enabled = 0;
}

namespace cmd {
using C = TerminalContext;
using S = LineState;
using Q = Sequence;
void home(C& c, S&, const Q&) { cursor_home(c); }
void right(C& c, S& s, const Q&) { cursor_right(c, s); }
void beep(C&, S& s, const Q&) {
  if (s.services.beep) s.services.beep();
}
void left(C& c, S& s, const Q&) { cursor_left(c, s); }
void lf(C& c, S& s, const Q&) { line_feed(c, s); }
void cr(C& c, S& s, const Q&) { carriage_return(c, s); }
void up(C& c, S&, const Q&) { cursor_up(c); }
// Only raises the flag; the next byte other than NUL is looked up in the ESC table by feed.
void escape(C&, S& s, const Q&) { s.escape = true; }
void clear(C& c, S& s, const Q&) { clear_screen(c, s); }
void lock(C& c, S& s, const Q&) { indicate_lock(c, s, true); }
void unlock(C& c, S& s, const Q&) { indicate_lock(c, s, false); }
void status_line_off(C& c, S& s, const Q&) { status_off(c, s); }
// Draws nothing: an indication withheld while the line was off appears only when it is next set.
void status_line_on(C&, S& s, const Q&) { s.status_enabled = 1; }
void print_page(C&, S& s, const Q&) {
  if (s.services.print_page) s.services.print_page();
}
void start_print_log(C&, S& s, const Q&) {
  s.print_log_on = true;
  if (s.services.print_log) s.services.print_log(true);
}
void end_print_log(C&, S& s, const Q&) {
  s.print_log_on = false;
  if (s.services.print_log) s.services.print_log(false);
}
// Row and column, each byte - 31: rows 1..24 and columns 1..80; anything else is ignored.
void address(C& c, S&, const Q& q) {
  // A table row naming this command has to collect two bytes, since both are read without a length
  // check. Bytes 36 and 71 move the cursor to row 5, column 40; a pair out of range leaves it
  // where it was.
  if (const auto at = decode_address(kTelevideoAddress, q.bytes[0], q.bytes[1], false)) verbs::move_cursor_to(c, at->row, at->col);
}
}  // namespace cmd

// The tables are read through state_, the parameter having been moved from. This relies on state_
// being declared before controls_ and escapes_ in the class, and on the state arriving with its
// rules set.
LineFamily::LineFamily(std::unique_ptr<LineState> state, EmulationServices services)
    : state_(std::move(state)), controls_(state_->rules->controls), escapes_(state_->rules->escapes) {
  state_->services = std::move(services);
}

std::unique_ptr<EmulationHooks> make_family(TerminalContext& context, EmulationServices services,
                                            std::unique_ptr<LineState> state) {
  state->echo_saved = context.local_echo;
  context.verb_policy = {false, false};  // no protected fields; a tab without a stop stays
  return std::make_unique<LineFamily>(std::move(state), std::move(services));
}

void LineFamily::feed(TerminalContext& context, uint8_t byte) {
  LineState& state = *state_;
  // NUL is dropped even in the middle of a sequence, so padding between ESC and its parameters
  // does not count as one of them.
  if (byte == 0) return;
  if (state.collect.row != nullptr) return collect_byte(context, state, byte);
  if (state.escape) {
    // Cleared before the lookup, so an unknown pair is swallowed whole and the byte after it is
    // treated normally.
    state.escape = false;
    const Row* row = escapes_.lookup(byte, state.rules->member);
    if (row == nullptr) return note_unknown(state, kEsc, byte);
    return start(context, state, *row);
  }
  if (state.print_mode == 2) return print_only_byte(context, state, byte);
  if (byte >= 32 && byte <= 126) return state.rules->display(context, state, byte);
  // DEL and bytes from 128 up also come here, as they fall outside the printable range.
  if (const Row* row = controls_.lookup(byte, state.rules->member)) start(context, state, *row);
}

// Print-only mode by itself counts as ground; only a half-received sequence or a pending ESC does
// not.
bool LineFamily::in_ground(const TerminalContext&) const {
  return state_->collect.row == nullptr && !state_->escape && !state_->print_escape;
}

// A turn takes at most byte_budget + 1 bytes, and stops early after a byte a script waits for.
// The waiting bytes are taken a span at a time; a command never reads the buffer itself.
bool LineFamily::process_host_input(TerminalContext& context) {
  // A negative budget is raised to 0, so each turn can still take one byte.
  size_t budget = static_cast<size_t>(std::max(int{context.byte_budget}, 0)) + 1;
  const bool watched = static_cast<bool>(state_->services.script_match);
  while (budget > 0) {
    std::span<const uint8_t> waiting = rx_waiting(context);
    // False means the input ran dry; true means the turn ended by budget or by an early stop, and
    // bytes may still be waiting.
    if (waiting.empty()) return false;
    waiting = waiting.first(std::min(waiting.size(), budget));
    const uint8_t mask = rx_mask(context);
    for (size_t i = 0; i < waiting.size();) {
      // Printable runs in ground state go to the screen in one step unless a script watches
      // every byte.
      const LineState& s = *state_;
      // Tested again for each step, because the byte just fed may have begun a sequence or
      // switched print-only mode on. At width 80, 200 printable bytes from column 1 go out as runs
      // of 80, 80 and 40.
      if (!watched && s.collect.row == nullptr && !s.escape && s.print_mode != 2) {
        if (const size_t run = write_run(context, *state_, waiting.subspan(i), mask); run > 0) {
          i += run;
          continue;
        }
      }
      const auto byte = static_cast<uint8_t>(waiting[i] & mask);
      ++i;
      feed(context, byte);
      if ((watched && state_->services.script_match(byte)) || context.transfer_running != 0) {
        // Consumes exactly the bytes handled, including the one that caused the stop; the rest
        // stay in the buffer for the script or the transfer.
        rx_consume(context, i);
        return true;
      }
    }
    rx_consume(context, waiting.size());
    budget -= waiting.size();
  }
  return true;
}

// Goes straight to the family's display rule: the character cannot start or continue a sequence
// and is not diverted by print-only mode here.
void LineFamily::display_char(TerminalContext& context, uint8_t ch) { state_->rules->display(context, *state_, ch); }

}  // namespace kivra::line
