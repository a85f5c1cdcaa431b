// The HP display memory: rows 1..memory_rows of the buffer seen through the 24-row window at
// page_offset, the unprotected-field map that moves with its rows, and the editing, roll,
// page, tab and field operations on them. Every memory row and column is checked before use.
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "terminal/emulation/hp_family.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"
#include "terminal/screen/screen_verbs.h"

namespace kivra {
namespace {

// Pairs display cells with a map of one-byte flags, and outside format mode moves both when text
// shifts. Cursor rows are window rows; adding page_offset gives the memory row, which
// hp_memory_row and map_row turn into pointers, null when out of range. Host text arrives through
// hp_write_run for plain runs and hp_display_char for the rest. Forms need an order of calls:
// hp_field_start and hp_field_end mark the map, then hp_format_on condenses it into the field runs
// that tab, back tab and home search.
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr int kFormsColumn = 41;

// The line-drawing set for 33..126 while shift_out is on.
constexpr std::array<uint8_t, 94> kLineDrawing = [] {
  // Starts as the identity, so codes that get no entry below, such as '^' and '_', display as
  // themselves.
  std::array<uint8_t, 94> t{};
  for (int i = 0; i < 94; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 33);
  constexpr uint8_t k33[] = {135, 130, 134, 133, 135, 130, 135, 133, 129, 137, 137, 134, 132, 136, 137, 137,
                             135, 130, 134, 133, 135, 130, 134, 133, 136, 136, 129, 137, 139, 137, 137, 135};
  constexpr uint8_t kLetters[] = {132, 137, 140, 142, 143, 132, 138, 131, 131, 134, 131, 131, 137,
                                  137, 131, 138, 139, 139, 138, 131, 130, 137, 131, 144, 131, 136};
  for (int i = 0; i < 32; ++i) t[static_cast<size_t>(i)] = k33[i];
  for (int i = 0; i < 26; ++i) {
    t[static_cast<size_t>('A' - 33 + i)] = kLetters[i];
    t[static_cast<size_t>('a' - 33 + i)] = kLetters[i];
  }
  t['[' - 33] = 130, t['\\' - 33] = 95, t[']' - 33] = 133;
  t['{' - 33] = 130, t['|' - 33] = 95, t['}' - 33] = 133, t['~' - 33] = 32;
  return t;
}();

// Four cells at a time as one 64-bit word, for the runs that touch every cell of a row: each
// cell is a 16-bit lane whose low byte is the character and high byte the attribute.
static_assert(std::endian::native == std::endian::little, "the cell words assume little-endian lanes");
constexpr uint64_t kAttributeLanes = 0xFF00FF00FF00FF00ull;
constexpr uint64_t kLaneOnes = 0x0001000100010001ull;
uint64_t load_cells(const Cell* cells) {
  uint64_t word;
  std::memcpy(&word, cells, sizeof word);
  return word;
}
void store_cells(Cell* cells, uint64_t word) { std::memcpy(static_cast<void*>(cells), &word, sizeof word); }

// Gives `attribute` to cells [from, to) of a row up to the first that has one already; gives
// where it stopped.
int fill_plain_attributes(Cell* row, int from, int to, uint8_t attribute) {
  // Spreads the attribute into the high byte of each lane: 0x04 gives 0x0400040004000400. The loop
  // can then simply or it in, because it has found those bytes to be zero.
  const uint64_t lanes = (kLaneOnes << 8) * attribute;
  int c = from;
  for (; c + 4 <= to; c += 4) {
    const uint64_t word = load_cells(row + c);
    if ((word & kAttributeLanes) != 0) break;
    store_cells(row + c, word | lanes);
  }
  for (; c < to && row[c].attr == 0; ++c) row[c].attr = attribute;
  return c;
}

// Clears the attributes of cells [from, to) of a row; whether any was set.
bool clear_attributes(Cell* row, int from, int to) {
  uint64_t any = 0;
  int c = from;
  for (; c + 4 <= to; c += 4) {
    const uint64_t word = load_cells(row + c);
    any |= word & kAttributeLanes;
    store_cells(row + c, word & ~kAttributeLanes);
  }
  for (; c < to; ++c) any |= std::exchange(row[c].attr, uint8_t{0});
  return any != 0;
}

// Whether any of four bytes is a control character (below 32, or DEL).
bool has_control(uint32_t bytes) {
  constexpr uint32_t kOnes = 0x01010101u, kHighs = 0x80808080u;
  // Subtracting 32 from a lower byte sets its top bit: 10 - 32 gives 0xEA, while 'A' gives 0x21.
  // Masking with ~bytes drops values of 128 and up, which count as printable. A borrow may spoil
  // the byte above, but it starts in a byte that is itself below 32, so the yes or no stays right.
  const uint32_t below_space = (bytes - kOnes * 32) & ~bytes & kHighs;
  const uint32_t del = bytes ^ (kOnes * 127);
  return (below_space | ((del - kOnes) & ~del & kHighs)) != 0;
}

// Four character bytes into the character lanes of four cells, their attributes kept.
void put_characters(Cell* cells, uint32_t bytes) {
  // Doubles the spacing twice: 0x44434241 becomes 0x0000444300004241, then 0x0044004300420041, so
  // the first byte in memory lands in the first cell.
  uint64_t spread = bytes;
  spread = (spread | (spread << 16)) & 0x0000FFFF0000FFFFull;
  spread = (spread | (spread << 8)) & 0x00FF00FF00FF00FFull;
  store_cells(cells, (load_cells(cells) & kAttributeLanes) | spread);
}

uint8_t* map_row(HpState& s, int memory_row) {
  if (memory_row < 1 || memory_row > s.memory_rows) return nullptr;
  return &s.unprotected_map[static_cast<size_t>(memory_row - 1) * kHpColumns];
}

void beep(const HpState& s) {
  if (s.services != nullptr && s.services->beep) s.services->beep();
}
void copy_out(const HpState& s, uint8_t byte) {
  if (s.services != nullptr) copy_out_byte(*s.services, byte);
}
void redraw_window(TerminalContext& c) { verbs::redraw_rows(c, 1, kPageRows); }
// Window row of a memory row, 0 when it is not in the window.
int window_row(const TerminalContext& c, int memory_row) {
  const int r = memory_row - c.page_offset;
  return r >= 1 && r <= kPageRows ? r : 0;
}
void redraw_memory_rows(TerminalContext& c, int first, int last) {
  // Clips the span to the window: with page_offset 24, memory rows 20 to 72 become window rows 1
  // to 24. A span wholly outside leaves r1 above r2.
  const int r1 = std::max(first - c.page_offset, 1);
  const int r2 = std::min(last - c.page_offset, kPageRows);
  if (r1 <= r2) verbs::redraw_rows(c, r1, r2);
}

// Moves memory rows [from, to] by `by` rows (+1 down, -1 up) with their map rows; the row
// uncovered becomes blank with flags 0.
void shift_rows(TerminalContext& c, HpState& s, int from, int to, int by) {
  // This check lets the row pointers below go untested. Of by, just the sign matters. The copies
  // run toward the row to be uncovered, so a row is read before it is overwritten: moving down
  // starts at to, moving up at from. When from equals to, that row is simply blanked.
  if (from < 1 || to > s.memory_rows || from > to) return;
  const size_t cells = static_cast<size_t>(kHpColumns) * sizeof(Cell);
  if (by > 0) {
    for (int m = to; m > from; --m) {
      std::memcpy(hp_memory_row(c, s, m), hp_memory_row(c, s, m - 1), cells);
      std::memcpy(map_row(s, m), map_row(s, m - 1), kHpColumns);
    }
  } else {
    for (int m = from; m < to; ++m) {
      std::memcpy(hp_memory_row(c, s, m), hp_memory_row(c, s, m + 1), cells);
      std::memcpy(map_row(s, m), map_row(s, m + 1), kHpColumns);
    }
  }
  const int blank = by > 0 ? from : to;
  std::fill_n(hp_memory_row(c, s, blank), kHpColumns, Cell{' ', 0});
  std::fill_n(map_row(s, blank), kHpColumns, uint8_t{0});
}

// The last column of the region that insert and delete character act on; 0 for none.
int char_region_end(const TerminalContext& c, const HpState& s) {
  const int m = hp_cursor_memory_row(c);
  if (s.format_mode == 0) return c.cursor_col <= s.right_margin ? s.right_margin : kHpColumns;
  if (!hp_unprotected(s, m, c.cursor_col)) return 0;
  // In format mode the region is the unbroken stretch of unprotected cells from the cursor. It
  // ends with the row even if the field goes on below, since hp_unprotected answers false past the
  // last column.
  int end = c.cursor_col;
  while (end < kHpColumns && hp_unprotected(s, m, end + 1)) ++end;
  return end;
}

// Opens a gap at the cursor and drops the cell at the region's end. With the cursor at column 5
// and the end at 10, columns 5 to 9 move to 6 to 10. On a protected cell the end is 0, below the
// column, and nothing happens.
void insert_blank(TerminalContext& c, HpState& s) {
  const int end = char_region_end(c, s);
  const int col = c.cursor_col;
  if (end < col) return;
  Cell* row = hp_memory_row(c, s, hp_cursor_memory_row(c));
  uint8_t* flags = map_row(s, hp_cursor_memory_row(c));
  if (row == nullptr || flags == nullptr) return;
  std::memmove(row + col, row + col - 1, static_cast<size_t>(end - col) * sizeof(Cell));
  row[col - 1].ch = ' ';
  // In format mode the gap keeps the attribute that was there, and the flags need no move because
  // the whole region is unprotected.
  if (s.format_mode == 0) {
    row[col - 1].attr = 0;
    std::memmove(flags + col, flags + col - 1, static_cast<size_t>(end - col));
    flags[col - 1] = 0;
  }
  draw_screen_run(c, c.cursor_row, col, end);
}

// Leaves the window alone when row m already shows, and otherwise aims to put m on the bottom or
// top window row. The offset may be clamped, so the cursor row is taken from the one really set:
// with 72 memory rows, m = 60 aimed at the top gives offset 48 and cursor row 12.
void set_cursor_memory_row(TerminalContext& c, HpState& s, int m, bool to_bottom) {
  if (window_row(c, m) == 0) hp_set_page_offset(c, s, to_bottom ? m - kPageRows : m - 1);
  c.cursor_row = m - c.page_offset;
}

}  // namespace

Cell* hp_memory_row(TerminalContext& context, const HpState& state, int memory_row) {
  if (memory_row < 1 || memory_row > state.memory_rows) return nullptr;
  return context.buffer_row(memory_row - 1);
}

int hp_cursor_memory_row(const TerminalContext& context) { return context.page_offset + context.cursor_row; }

bool hp_unprotected(const HpState& state, int memory_row, int col) {
  if (memory_row < 1 || memory_row > state.memory_rows || col < 1 || col > kHpColumns) return false;
  return state.unprotected_map[static_cast<size_t>(memory_row - 1) * kHpColumns + static_cast<size_t>(col - 1)] != 0;
}

// Moves the window but not cursor_row, so the cursor stays put on the screen while its memory row
// changes. cursor_moved is set even when the offset is unchanged. memory_rows must be at least
// kPageRows, or the clamp bounds cross.
void hp_set_page_offset(TerminalContext& context, const HpState& state, int offset) {
  const int clamped = std::clamp(offset, 0, state.memory_rows - kPageRows);
  context.cursor_moved = kCursorMoved;
  if (clamped == context.page_offset) return;
  context.page_offset = clamped;
  redraw_window(context);
}

// The order matters: leave a protected cell, open the insert gap at the new position, translate,
// then store. The row is looked up late because hp_tab can change the cursor and the page offset.
// The store leaves the cell's attribute alone, and copy_out gets the translated code ahead of the
// CR and LF of a wrap.
void hp_display_char(TerminalContext& context, HpState& state, uint8_t ch) {
  context.cursor_moved = kCursorMoved;
  if (state.format_mode != 0 && !hp_unprotected(state, hp_cursor_memory_row(context), context.cursor_col)) {
    hp_tab(context, state);
  }
  if (context.insert_mode != 0) insert_blank(context, state);
  if (state.shift_out != 0 && ch >= 33 && ch <= 126) ch = kLineDrawing[static_cast<size_t>(ch - 33)];
  Cell* row = hp_memory_row(context, state, hp_cursor_memory_row(context));
  const int col = context.cursor_col;
  if (row != nullptr) {
    row[col - 1].ch = ch;
    draw_screen_cell(context, context.cursor_row, col);
  }
  copy_out(state, ch);
  const int next = col + 1;
  if (next <= state.right_margin && next <= kHpColumns) {
    context.cursor_col = next;
  } else if (state.inhibit_wrap == 0) {
    hp_carriage_return(context, state);
    hp_line_feed(context, state);
  } else {
    // Without wrap the cursor sticks at the margin, and further characters overwrite that cell.
    context.cursor_col = std::min(state.right_margin, kHpColumns);
  }
}

// The fast path for plain text: stores the leading printable bytes, draws them in one go and
// returns how many it took. The modes tested first change what a byte does, so they give 0 and the
// caller falls back to feed.
size_t hp_write_run(TerminalContext& context, HpState& state, std::span<const uint8_t> bytes, uint8_t mask) {
  if (state.format_mode != 0 || context.insert_mode != 0 || state.shift_out != 0 || state.print_mode != 0) return 0;
  const int col = context.cursor_col;
  // Stop before the cell whose write wraps or sticks at the margin: hp_display_char does that.
  const int room = std::min(state.right_margin, kHpColumns) - col;
  Cell* row = hp_memory_row(context, state, hp_cursor_memory_row(context));
  if (room <= 0 || row == nullptr) return 0;
  size_t n = 0;
  const size_t limit = std::min(bytes.size(), static_cast<size_t>(room));
  const uint32_t masks = 0x01010101u * mask;
  for (; n + 4 <= limit; n += 4) {
    uint32_t four;
    std::memcpy(&four, bytes.data() + n, sizeof four);
    four &= masks;
    // The group is given up whole; the byte loop below still takes the printable bytes ahead of
    // the control character.
    if (has_control(four)) break;
    put_characters(row + col - 1 + static_cast<int>(n), four);
  }
  for (; n < limit; ++n) {
    const uint8_t b = bytes[n] & mask;
    if (b < 32 || b == 127) break;
    row[col - 1 + static_cast<int>(n)].ch = b;
  }
  if (n == 0) return 0;
  if (state.services != nullptr) {
    for (size_t i = 0; i < n; ++i) copy_out_byte(*state.services, bytes[i] & mask);
  }
  draw_screen_run(context, context.cursor_row, col, col + static_cast<int>(n) - 1);
  context.cursor_col = col + static_cast<int>(n);
  context.cursor_moved = kCursorMoved;
  return n;
}

void hp_carriage_return(TerminalContext& context, HpState& state) {
  context.cursor_col = state.left_margin;
  context.cursor_moved = kCursorMoved;
  copy_out(state, kCr);
}

// Goes down by the first means that applies: the next window row, the next window position, then a
// scroll of the whole memory. The column stays. In format mode at the last position nothing moves,
// which keeps the field runs valid, since they hold memory rows that shift_rows does not adjust.
// The LF is copied out in each case.
void hp_line_feed(TerminalContext& context, HpState& state) {
  context.cursor_moved = kCursorMoved;
  if (context.cursor_row < kPageRows) {
    context.cursor_row = context.cursor_row + 1;
  } else if (state.memory_72 != 0 && context.page_offset < kHpMaxPageOffset) {
    hp_set_page_offset(context, state, context.page_offset + 1);
  } else if (state.format_mode == 0) {
    // Has to come before the shift, which overwrites memory row 1 with row 2.
    scrollback_add_buffer_row(context, 0);
    shift_rows(context, state, 1, state.memory_rows, -1);
    redraw_window(context);
  }
  copy_out(state, kLf);
}

void hp_roll_up(TerminalContext& context, HpState& state) {
  if (state.memory_72 == 0 || context.page_offset >= kHpMaxPageOffset) return beep(state);
  hp_set_page_offset(context, state, context.page_offset + 1);
}

void hp_roll_down(TerminalContext& context, HpState& state) {
  if (state.memory_72 == 0 || context.page_offset <= 0) return beep(state);
  hp_set_page_offset(context, state, context.page_offset - 1);
}

void hp_next_page(TerminalContext& context, HpState& state) {
  if (state.memory_72 == 0 || context.page_offset > kPageRows) return beep(state);
  // Jumps to page boundaries: an offset of 10 goes to 24, and 24 goes to kHpMaxPageOffset.
  hp_set_page_offset(context, state, context.page_offset < kPageRows ? kPageRows : kHpMaxPageOffset);
}

void hp_previous_page(TerminalContext& context, HpState& state) {
  if (state.memory_72 == 0 || context.page_offset <= 0) return beep(state);
  hp_set_page_offset(context, state, context.page_offset <= kPageRows ? 0 : kPageRows);
}

void hp_home_up(TerminalContext& context, HpState& state) {
  context.cursor_moved = kCursorMoved;
  state.field_run_cursor = 0;
  hp_set_page_offset(context, state, 0);
  if (state.format_mode == 0) {
    context.cursor_col = state.left_margin;
    context.cursor_row = 1;
    return;
  }
  CellPosition first{};
  for (int i = 0; i <= state.field_run_last; ++i) {
    if (state.field_runs[static_cast<size_t>(i)].flag != 0) {
      first = {state.field_runs[static_cast<size_t>(i)].row, state.field_runs[static_cast<size_t>(i)].col};
      break;
    }
  }
  // Row 0 means no field was found. A field below the first page is not visible at offset 0, so
  // the cursor goes to the corner instead.
  if (first.row == 0 || first.row > kPageRows) first = {1, 1};
  context.cursor_row = first.row;
  context.cursor_col = first.col;
}

void hp_home_down(TerminalContext& context, HpState& state) {
  context.cursor_col = state.left_margin;
  context.cursor_row = kPageRows;
  if (state.memory_72 != 0 && context.page_offset < kHpMaxPageOffset) hp_set_page_offset(context, state, kHpMaxPageOffset);
  context.cursor_moved = kCursorMoved;
}

// In format mode the tab order is the list of field runs, and past the last field it starts over
// through hp_home_up. Otherwise the next stop up to the right margin wins; without one the cursor
// goes to the left margin and a line feed follows.
void hp_tab(TerminalContext& context, HpState& state) {
  context.cursor_moved = kCursorMoved;
  if (state.format_mode != 0) {
    const CellPosition next = hp_find_next_field(state, hp_cursor_memory_row(context), context.cursor_col);
    if (next.row == 0) return hp_home_up(context, state);
    context.cursor_col = next.col;
    set_cursor_memory_row(context, state, next.row, true);
    return;
  }
  for (int c = std::max(context.cursor_col + 1, state.left_margin); c <= state.right_margin; ++c) {
    if (state.tab_stops[static_cast<size_t>(c)] != 0) {
      context.cursor_col = c;
      return;
    }
  }
  context.cursor_col = state.left_margin;
  hp_line_feed(context, state);
}

void hp_back_tab(TerminalContext& context, HpState& state) {
  context.cursor_moved = kCursorMoved;
  if (state.format_mode != 0) {
    // From inside a field this finds the start of that same field, because it lies before the
    // cursor; from its first cell it finds the field before.
    const CellPosition previous = hp_find_previous_field(state, hp_cursor_memory_row(context), context.cursor_col);
    state.field_run_cursor = 0;
    if (previous.row == 0) return beep(state);
    context.cursor_col = previous.col;
    set_cursor_memory_row(context, state, previous.row, false);
    return;
  }
  const auto last_stop_at_or_left_of = [&](int from) {
    for (int c = from; c > state.left_margin; --c) {
      if (state.tab_stops[static_cast<size_t>(c)] != 0) return c;
    }
    return state.left_margin;
  };
  if (context.cursor_col > state.left_margin) {
    context.cursor_col = last_stop_at_or_left_of(std::min(state.right_margin, context.cursor_col - 1));
    return;
  }
  // At or left of the margin the cursor goes back to the last stop of the line above, moving the
  // window when it is on the top row. At the very top of memory it stays.
  const int target = last_stop_at_or_left_of(state.right_margin);
  if (context.cursor_row > 1) {
    context.cursor_row = context.cursor_row - 1;
  } else if (context.page_offset > 0) {
    hp_set_page_offset(context, state, context.page_offset - 1);
  } else {
    return;
  }
  context.cursor_col = target;
}

// Compares by row, then column, strictly, so a field starting at the cursor is passed over. Runs
// lie in memory order, so the first match is the nearest. Runs with flag 0 are the protected
// stretches. Row 0 in the answer means none.
CellPosition hp_find_next_field(HpState& state, int memory_row, int col) {
  for (int i = 0; i <= state.field_run_last; ++i) {
    const FieldRun& e = state.field_runs[static_cast<size_t>(i)];
    if (e.flag != 0 && (e.row > memory_row || (e.row == memory_row && e.col > col))) {
      state.field_run_cursor = i;
      return {e.row, e.col};
    }
  }
  state.field_run_cursor = 0;
  return {};
}

CellPosition hp_find_previous_field(HpState& state, int memory_row, int col) {
  for (int i = state.field_run_last; i >= 0; --i) {
    const FieldRun& e = state.field_runs[static_cast<size_t>(i)];
    if (e.flag != 0 && (e.row < memory_row || (e.row == memory_row && e.col < col))) {
      state.field_run_cursor = i;
      return {e.row, e.col};
    }
  }
  state.field_run_cursor = 0;
  return {};
}

// Outside format mode the right margin is ignored: cells and flags are cleared to the last column,
// which ends any field there. In format mode clearing stops at the end of the field, and on a
// protected cell nothing happens.
void hp_clear_line(TerminalContext& context, HpState& state) {
  select_attribute_colours(context, 0);
  const int m = hp_cursor_memory_row(context);
  Cell* row = hp_memory_row(context, state, m);
  uint8_t* flags = map_row(state, m);
  if (row == nullptr || flags == nullptr) return;
  int end = kHpColumns;
  if (state.format_mode != 0) {
    end = char_region_end(context, state);
    if (end == 0) return;
  } else {
    std::fill(flags + context.cursor_col - 1, flags + kHpColumns, uint8_t{0});
  }
  std::fill(row + context.cursor_col - 1, row + end, Cell{' ', 0});
  draw_screen_run(context, context.cursor_row, context.cursor_col, end);
}

void hp_clear_memory(TerminalContext& context, HpState& state) {
  const int m = hp_cursor_memory_row(context);
  if (state.format_mode == 0) {
    hp_clear_line(context, state);
    for (int r = m + 1; r <= state.memory_rows; ++r) std::fill_n(hp_memory_row(context, state, r), kHpColumns, Cell{' ', 0});
    for (int r = m + 1; r <= context.page_offset + kPageRows; ++r) {
      if (uint8_t* flags = map_row(state, r)) std::fill_n(flags, kHpColumns, uint8_t{0});
    }
  } else {
    // Goes cell by cell because protected cells lie among the fields and have to survive. The
    // first row starts at the cursor column.
    for (int r = m; r <= state.memory_rows; ++r) {
      Cell* row = hp_memory_row(context, state, r);
      for (int c = r == m ? context.cursor_col : 1; c <= kHpColumns; ++c) {
        if (hp_unprotected(state, r, c)) row[c - 1] = Cell{' ', 0};
      }
    }
  }
  redraw_memory_rows(context, m, state.memory_rows);
}

// Shifts to the end of memory, not of the window, so the last memory row is lost. Does nothing in
// format mode, where moved rows would no longer match the field runs.
void hp_insert_line(TerminalContext& context, HpState& state) {
  if (state.format_mode != 0) return;
  shift_rows(context, state, hp_cursor_memory_row(context), state.memory_rows, +1);
  redraw_memory_rows(context, hp_cursor_memory_row(context), state.memory_rows);
}

void hp_delete_line(TerminalContext& context, HpState& state) {
  if (state.format_mode != 0) return;
  shift_rows(context, state, hp_cursor_memory_row(context), state.memory_rows, -1);
  redraw_memory_rows(context, hp_cursor_memory_row(context), state.memory_rows);
}

// Closes the gap within the region insert_blank uses: with the cursor at 5 and the end at 10,
// columns 6 to 10 move to 5 to 9. In format mode the blank at the end keeps its attribute.
void hp_delete_char(TerminalContext& context, HpState& state) {
  const int end = char_region_end(context, state);
  const int col = context.cursor_col;
  Cell* row = hp_memory_row(context, state, hp_cursor_memory_row(context));
  uint8_t* flags = map_row(state, hp_cursor_memory_row(context));
  if (end < col || row == nullptr || flags == nullptr) return;
  std::memmove(row + col - 1, row + col, static_cast<size_t>(end - col) * sizeof(Cell));
  row[end - 1].ch = ' ';
  if (state.format_mode == 0) {
    row[end - 1].attr = 0;
    std::memmove(flags + col - 1, flags + col, static_cast<size_t>(end - col));
    flags[end - 1] = 0;
  }
  draw_screen_run(context, context.cursor_row, col, end);
}

// A new attribute runs from the cursor up to the first cell that has one: with column 20 enhanced,
// starting at 5 fills 5 to 19, and starting on an enhanced cell changes nothing. Attribute 0
// clears to the end of the row without stopping.
void hp_enhance(TerminalContext& context, HpState& state, uint8_t attribute) {
  Cell* row = hp_memory_row(context, state, hp_cursor_memory_row(context));
  if (row == nullptr) return;
  if (attribute != context.draw.cached_attribute) select_attribute_colours(context, attribute);
  const int from = std::min(static_cast<int>(context.cursor_col), kHpColumns + 1) - 1;
  int end = kHpColumns;  // the cells [from, end) that took the value
  bool changed = false;
  if (attribute != 0) {
    end = fill_plain_attributes(row, from, kHpColumns, attribute);
    changed = end > from;
  } else {
    changed = clear_attributes(row, from, kHpColumns);
  }
  if (changed) draw_screen_run(context, context.cursor_row, from + 1, end);
}

namespace {
// Marks memory cells [from, to) of the linear memory order unprotected.
void mark_unprotected(HpState& s, int from, int to) {
  const int cells = s.memory_rows * kHpColumns;
  for (int i = std::max(from, 0); i < std::min(to, cells); ++i) s.unprotected_map[static_cast<size_t>(i)] = 1;
}
int linear(int memory_row, int col) { return (memory_row - 1) * kHpColumns + (col - 1); }
}  // namespace

// A field still open when another starts is closed at the end of its own row. A pending_field_row
// of 0 means none is open.
void hp_field_start(TerminalContext& context, HpState& state) {
  if (state.pending_field_row != 0) {
    const int m = context.page_offset + state.pending_field_row;
    mark_unprotected(state, linear(m, state.pending_field_col), linear(m + 1, 1));
  }
  state.pending_field_row = context.cursor_row;
  state.pending_field_col = context.cursor_col;
}

// The cursor's cell is left out: a start at column 10 and an end at 15 mark 10 to 14. The range is
// linear, so a field can span rows. An end before the start is ignored and the field stays open.
void hp_field_end(TerminalContext& context, HpState& state) {
  if (state.pending_field_row == 0) return;
  const int start = linear(context.page_offset + state.pending_field_row, state.pending_field_col);
  const int end = linear(hp_cursor_memory_row(context), context.cursor_col);
  if (end < start) return;
  mark_unprotected(state, start, end);
  state.pending_field_row = state.pending_field_col = 0;
}

// Lists where each stretch of equal flags begins, protected ones included: with columns 10 to 14
// of row 1 unprotected, runs start at columns 1, 10 and 15. The list is a snapshot, since marking
// fields changes the map and not the runs. Once kHpFieldRuns entries are used, later stretches are
// left out.
void hp_rebuild_field_runs(HpState& state) {
  state.field_run_last = -1;
  state.field_run_cursor = 0;
  const int cells = kHpMemoryRows72 * kHpColumns;
  for (int i = 0; i < cells && state.field_run_last + 1 < kHpFieldRuns; ++i) {
    const uint8_t flag = state.unprotected_map[static_cast<size_t>(i)];
    if (i > 0 && flag == state.unprotected_map[static_cast<size_t>(i - 1)]) continue;
    state.field_runs[static_cast<size_t>(++state.field_run_last)] = {flag, i / kHpColumns + 1, i % kHpColumns + 1};
  }
}

// The mode and the runs have to be set before hp_home_up, which uses both to put the cursor in the
// first field.
void hp_format_on(TerminalContext& context, HpState& state) {
  state.format_mode = 1;
  if (context.status_line_enabled != 0) status_write(context, kFormsColumn, "Forms ");
  hp_rebuild_field_runs(state);
  state.left_margin = 1;
  state.right_margin = kHpColumns;
  hp_home_up(context, state);
}

// Unsigned numbers count from 0, so a value of 5 means position 6; signed ones are offsets from
// the cursor. The sums are made in 64 bits and clamped, so large values end at the edge.
void hp_address(TerminalContext& context, HpState& state) {
  state.field_run_cursor = 0;
  context.cursor_moved = kCursorMoved;
  if (state.have_col) {
    const int64_t col = state.col.sign != 0 ? int64_t{context.cursor_col} + state.col.signed_value()
                                            : int64_t{state.col.value} + 1;
    context.cursor_col = static_cast<int32_t>(std::clamp<int64_t>(col, 1, kHpColumns));
  }
  if (!state.have_row) return;
  const int64_t offset = state.row.sign != 0 ? state.row.signed_value() : int64_t{state.row.value} + 1;
  if (!state.row_in_memory) {
    const int64_t row = state.row.sign != 0 ? context.cursor_row + offset : offset;
    context.cursor_row = static_cast<int32_t>(std::clamp<int64_t>(row, 1, kPageRows));
    return;
  }
  const int64_t base = state.row.sign != 0 ? hp_cursor_memory_row(context) : 0;
  const int m = static_cast<int>(std::clamp<int64_t>(base + offset, 1, state.memory_rows));
  // Brings in the page that holds m: row 30 gives offset 24 and cursor row 6.
  if (window_row(context, m) == 0) hp_set_page_offset(context, state, m <= kPageRows ? 0 : m <= 2 * kPageRows ? kPageRows : kHpMaxPageOffset);
  context.cursor_row = m - context.page_offset;
}

}  // namespace kivra
