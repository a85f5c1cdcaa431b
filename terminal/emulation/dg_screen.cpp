// The Data General virtual screen: 24 rows of 162 columns behind the visible buffer, the
// horizontal view over it, its windows, and the cursor in virtual columns.
#include <algorithm>

#include "terminal/emulation/dg_family.h"
#include "terminal/screen/screen_verbs.h"

namespace kivra::dg {
namespace {

// Erasing with this also drops the attribute, so an erased cell shows nothing of its former
// colouring or emphasis.
constexpr Cell kBlank{' ', 0};

int clamp_row(int row) { return std::clamp(row, 1, kDgRows); }
int clamp_col(int col) { return std::clamp(col, 1, kDgVirtualColumns); }

// The window (1-based) that holds the row.
int window_of_row(const DgState& s, int row) {
  // The bottoms are searched in ascending order and the first one at or below the row wins. With
  // bottoms 10 and 24, row 11 fails the first test and gives window 2. A row under the last bottom
  // falls to the last window.
  for (int w = 1; w <= s.window_count; ++w) {
    if (row <= s.window_bottoms[static_cast<size_t>(w - 1)]) return w;
  }
  return s.window_count;
}

// The offset the view of a row has: the live one in the current window, else its window's saved one.
int offset_of_row(const DgState& s, int row) {
  // The saved offset of the current window goes stale while it scrolls, because it is written back
  // only by select_window_of_row. Its rows therefore have to use h_offset.
  if (row >= s.window_top && row <= s.window_bottom) return s.h_offset;
  return s.window_offsets[static_cast<size_t>(window_of_row(s, row) - 1)];
}

// Both columns are 1-based and inclusive, so right serves unchanged as the exclusive end of the
// 0-based range. Protection is cleared along with the text.
void blank_row(DgState& s, int row, int left, int right) {
  const auto i = static_cast<size_t>(row - 1);
  const auto l = static_cast<size_t>(left - 1), r = static_cast<size_t>(right);
  std::fill(s.screen[i].begin() + l, s.screen[i].begin() + r, kBlank);
  std::fill(s.protected_map[i].begin() + l, s.protected_map[i].begin() + r, uint8_t{0});
}

// Rows and columns are within the screen here (the window's own bounds).
void copy_row(DgState& s, int to, int from, int left, int right) {
  const auto t = static_cast<size_t>(to - 1), f = static_cast<size_t>(from - 1);
  const auto l = static_cast<size_t>(left - 1), r = static_cast<size_t>(right);
  std::copy(s.screen[f].begin() + l, s.screen[f].begin() + r, s.screen[t].begin() + l);
  std::copy(s.protected_map[f].begin() + l, s.protected_map[f].begin() + r, s.protected_map[t].begin() + l);
}

bool is_protected(const DgState& s, int row, int col) {
  return s.protected_map[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)] != 0;
}

}  // namespace

// Out-of-range positions are clamped, not rejected: row 0 gives row 1 and column 200 gives column
// 162. A write with a bad position therefore lands on an edge cell.
Cell& cell(DgState& s, int row, int col) {
  return s.screen[static_cast<size_t>(clamp_row(row) - 1)][static_cast<size_t>(clamp_col(col) - 1)];
}

// Changed rows are kept as one span, with dirty_top 0 meaning none. Marking row 3 and then row 20
// makes flush copy rows 3 to 20, including those between.
void mark(DgState& s, int row1, int row2) {
  row1 = clamp_row(row1);
  row2 = clamp_row(row2);
  if (row1 > row2) std::swap(row1, row2);
  s.dirty_top = s.dirty_top == 0 ? row1 : std::min(s.dirty_top, row1);
  s.dirty_bottom = std::max(s.dirty_bottom, row2);
}

// The largest offset that still fills the visible width from the virtual row: 162 - 80 = 82 at 80
// columns.
int max_offset(const TerminalContext& context) {
  return std::max(0, kDgVirtualColumns - std::clamp(int{context.columns}, 1, kRowCells));
}

// The visible cells of each changed row come from the virtual screen at the row's offset; no
// cell is read past column 162 nor written past the row's visible width.
void flush(TerminalContext& context, DgState& s) {
  const int width = std::clamp(int{context.columns}, 1, kRowCells);
  if (s.dirty_top != 0) {
    for (int r = s.dirty_top; r <= s.dirty_bottom; ++r) {
      const int offset = std::clamp(offset_of_row(s, r), 0, max_offset(context));
      Cell* visible = context.screen_row(r);
      std::copy_n(s.screen[static_cast<size_t>(r - 1)].begin() + offset, width, visible);
    }
    verbs::redraw_rows(context, s.dirty_top, s.dirty_bottom);
    s.dirty_top = s.dirty_bottom = 0;
  }
  // Done even when no row is dirty, since a cursor move alone marks nothing. Subtracting the
  // offset turns the virtual column into a visible one.
  context.set_cursor(s.row, s.col - s.h_offset);
}

void set_offset(TerminalContext& context, DgState& s, int offset) {
  offset = std::clamp(offset, 0, max_offset(context));
  if (offset == s.h_offset) return;
  s.h_offset = offset;
  // Only the current window is marked, because rows of other windows are shown at their own saved
  // offsets.
  mark(s, s.window_top, s.window_bottom);
}

// Visible columns run from h_offset + 1 to h_offset + columns. At 80 columns and offset 10, column
// 95 moves the offset to 15, which puts the cursor in the last visible column; column 10 moves it
// to 9, which puts the cursor in the first.
void keep_cursor_visible(TerminalContext& context, DgState& s) {
  if (s.h_scroll_enabled == 0) return;
  if (s.col <= s.h_offset) set_offset(context, s, s.col - 1);
  else if (s.col > s.h_offset + context.columns) set_offset(context, s, s.col - context.columns);
}

// Steps cell by cell in the given direction until an unprotected cell is found, wrapping inside
// the window at its corners. It never rolls the text, unlike new_line.
void skip_protected(DgState& s, bool backwards) {
  if (s.protect_enabled == 0) return;
  // At most one pass over the window: a window that is all protected leaves the cursor there.
  const int cells = (s.window_right - s.window_left + 1) * (s.window_bottom - s.window_top + 1);
  for (int n = 0; n < cells && is_protected(s, s.row, s.col); ++n) {
    if (backwards) {
      if (--s.col < s.window_left) {
        s.col = s.window_right;
        s.row = s.row > s.window_top ? s.row - 1 : s.window_bottom;
      }
    } else if (++s.col > s.window_right) {
      s.col = s.window_left;
      s.row = s.row < s.window_bottom ? s.row + 1 : s.window_top;
    }
  }
}

// The column is kept when the cursor moves down or the window rolls; only the wrap to the top with
// rolling off also returns it to the left edge.
void new_line(TerminalContext& context, DgState& s) {
  if (s.row < s.window_bottom) {
    ++s.row;
  } else if (s.roll_enabled != 0) {
    // A roll of a window that starts on the top row pushes that row off the screen.
    if (s.window_top == 1 && context.scrollback_add_line) context.scrollback_add_line(s.screen[0]);
    // This overwrites the window's top row, so the scrollback line has to be taken first. The full
    // virtual width moves, whatever the window's left and right edges are.
    delete_line(s, s.window_top, 1, kDgVirtualColumns);
  } else {
    s.row = s.window_top;
    s.col = s.window_left;
  }
  context.cursor_moved = kCursorMoved;
}

void put_char(TerminalContext& context, DgState& s, uint8_t ch) {
  context.cursor_moved = kCursorMoved;
  s.col = std::clamp(s.col, 1, kDgVirtualColumns);
  // The view moves left before the write so that the character appears in view. This also brings
  // the view back after a wrap, which resets the column but leaves the offset alone.
  if (s.h_scroll_enabled != 0 && s.col <= s.h_offset) set_offset(context, s, s.col - 1);
  // The cell takes the current protect mode as its flag, so text written while that mode is on
  // becomes protected, and text written while it is off clears an earlier flag.
  s.protected_map[static_cast<size_t>(s.row - 1)][static_cast<size_t>(s.col - 1)] = s.protect_mode;
  cell(s, s.row, s.col) = Cell{ch, s.attribute};
  mark(s, s.row, s.row);
  copy_out_byte(s.services, ch);
  ++s.col;
  if (s.col > s.window_right || s.col > kDgVirtualColumns) {
    s.col = s.window_left;
    new_line(context, s);
  } else if (s.col > s.h_offset + context.columns && s.h_scroll_enabled != 0) {
    // At 80 columns and offset 0, a character in column 80 leaves the cursor in column 81 and the
    // offset becomes 1.
    set_offset(context, s, s.h_offset + 1);
  }
  skip_protected(s, false);
}

// Fast path for plain text that needs no wrap, view move or protected-cell skip. It returns how
// many bytes were consumed; 0 means nothing changed and the byte has to take another route, such
// as put_char.
size_t put_run(TerminalContext& context, DgState& s, std::span<const uint8_t> bytes, uint8_t mask) {
  if (s.protect_enabled != 0 || s.current_set != 0) return 0;
  const int col = clamp_col(s.col);
  const bool follows = s.h_scroll_enabled != 0;
  if (follows && col <= s.h_offset) return 0;  // put_char moves the view first
  // The last column whose character leaves the cursor in the row and the view where it is.
  int last = std::min(s.window_right, kDgVirtualColumns) - 1;
  // At 80 columns, offset 0 and a right edge of 162, last is 79. A run from column 10 then takes
  // at most 70 bytes and leaves the cursor in column 80, still in view.
  if (follows) last = std::min(last, s.h_offset + int{context.columns} - 1);
  // Must precede the cast below, where a negative count would turn into a huge size.
  if (last < col) return 0;
  const size_t room = std::min(bytes.size(), static_cast<size_t>(last - col + 1));
  const int row = clamp_row(s.row);
  Cell* cells = &s.screen[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)];
  const uint8_t attribute = s.attribute;  // a local: the cell stores could alias the state
  size_t n = 0;
  for (; n < room; ++n) {
    const auto ch = static_cast<uint8_t>(bytes[n] & mask);
    // The test is on the masked byte, and the byte that stops the run is not counted in the
    // result.
    if (ch < 32 || ch > 126) break;
    cells[n] = Cell{ch, attribute};
  }
  if (n == 0) return 0;
  std::fill_n(s.protected_map[static_cast<size_t>(row - 1)].begin() + (col - 1), n, s.protect_mode);
  context.cursor_moved = kCursorMoved;
  mark(s, row, row);
  copy_out_run(s.services, std::span<const Cell>(cells, n));
  s.col = col + static_cast<int>(n);
  return n;
}

void cursor_up(TerminalContext& context, DgState& s) {
  s.row = s.row > s.window_top ? s.row - 1 : s.window_bottom;
  skip_protected(s, true);
  keep_cursor_visible(context, s);
}

// At the bottom row this wraps to the top and never rolls, even with rolling enabled; new_line is
// the one that rolls.
void cursor_down(TerminalContext& context, DgState& s) {
  s.row = s.row < s.window_bottom ? s.row + 1 : s.window_top;
  skip_protected(s, false);
  keep_cursor_visible(context, s);
}

void cursor_left(TerminalContext& context, DgState& s) {
  if (--s.col < s.window_left) {
    s.col = s.window_right;
    s.row = s.row > s.window_top ? s.row - 1 : s.window_bottom;
  }
  skip_protected(s, true);
  keep_cursor_visible(context, s);
}

void cursor_right(TerminalContext& context, DgState& s) {
  if (++s.col > s.window_right) {
    s.col = s.window_left;
    // Moving right past the edge goes through new_line, so on the bottom row it can roll the
    // window, whereas cursor_left only wraps.
    new_line(context, s);
  }
  skip_protected(s, false);
  keep_cursor_visible(context, s);
}

namespace {

// Rows row..bottom-1 take the rows below them (up), or rows row+1..bottom the rows above them
// (down); whole rows move in one copy.
void shift_rows(DgState& s, int row, int left, int right, bool up) {
  const int bottom = s.window_bottom;
  if (row >= bottom) return;
  if (left == 1 && right == kDgVirtualColumns) {
    const auto first = static_cast<ptrdiff_t>(row - 1), last = static_cast<ptrdiff_t>(bottom - 1);
    if (up) {
      std::copy(s.screen.begin() + first + 1, s.screen.begin() + last + 1, s.screen.begin() + first);
      std::copy(s.protected_map.begin() + first + 1, s.protected_map.begin() + last + 1, s.protected_map.begin() + first);
    } else {
      // Source and target overlap by all but one row, so the downward move has to copy from the
      // end; a forward copy would repeat the first row all the way down.
      std::copy_backward(s.screen.begin() + first, s.screen.begin() + last, s.screen.begin() + last + 1);
      std::copy_backward(s.protected_map.begin() + first, s.protected_map.begin() + last, s.protected_map.begin() + last + 1);
    }
    return;
  }
  if (up) {
    for (int r = row; r < bottom; ++r) copy_row(s, r, r + 1, left, right);
  } else {
    // Runs from the bottom up so that each row is read before it is overwritten.
    for (int r = bottom; r > row; --r) copy_row(s, r, r - 1, left, right);
  }
}

}  // namespace

void delete_line(DgState& s, int row, int left, int right) {
  shift_rows(s, row, left, right, true);
  // Needed even when row is the window bottom, where shift_rows moves nothing and this blanking is
  // the whole deletion.
  blank_row(s, s.window_bottom, left, right);
  mark(s, row, s.window_bottom);
}

void insert_line(DgState& s, int row, int left, int right) {
  shift_rows(s, row, left, right, false);
  blank_row(s, row, left, right);
  mark(s, row, s.window_bottom);
}

void erase_to_line_end(DgState& s) {
  for (int c = s.col; c <= s.window_right; ++c) {
    if (s.protect_enabled != 0 && is_protected(s, s.row, c)) break;
    cell(s, s.row, c) = kBlank;
  }
  mark(s, s.row, s.row);
}

// Besides clearing text and protection, this resets the current attribute and homes the cursor to
// the window's top left.
void erase_window(DgState& s) {
  for (int r = s.window_top; r <= s.window_bottom; ++r) blank_row(s, r, s.window_left, s.window_right);
  s.attribute = 0;
  s.row = s.window_top;
  s.col = s.window_left;
  mark(s, s.window_top, s.window_bottom);
}

void erase_to_window_end(DgState& s) {
  for (int c = s.col; c <= s.window_right; ++c) cell(s, s.row, c) = kBlank;
  for (int r = s.row + 1; r <= s.window_bottom; ++r) {
    for (int c = s.window_left; c <= s.window_right; ++c) cell(s, r, c) = kBlank;
  }
  mark(s, s.row, s.window_bottom);
}

namespace {
// The last cell insert and delete move: the window's right edge, or the cell before the first
// protected one.
int shift_end(const DgState& s) {
  // With the cursor in column 5 and the first protected cell in column 9, the result is 8. If the
  // cursor's own cell is protected, the result is one less than the cursor column, and insert_char
  // and delete_char then move nothing.
  if (s.protect_enabled == 0) return s.window_right;
  for (int c = s.col; c <= s.window_right; ++c) {
    if (is_protected(s, s.row, c)) return c - 1;
  }
  return s.window_right;
}
}  // namespace

void insert_char(DgState& s) {
  const int end = shift_end(s);
  auto& flags = s.protected_map[static_cast<size_t>(s.row - 1)];
  // Works from right to left so each cell is read before it is replaced. With the cursor at 5 and
  // end 8, columns 5 to 7 move to 6 to 8 and the old column 8 is lost.
  for (int c = end; c > s.col; --c) {
    cell(s, s.row, c) = cell(s, s.row, c - 1);
    flags[static_cast<size_t>(c - 1)] = flags[static_cast<size_t>(c - 2)];
  }
  // Only the character is replaced; the opened cell keeps the attribute and flag it had.
  if (end >= s.col) cell(s, s.row, s.col).ch = ' ';
  mark(s, s.row, s.row);
}

void delete_char(DgState& s) {
  const int end = shift_end(s);
  auto& flags = s.protected_map[static_cast<size_t>(s.row - 1)];
  for (int c = s.col; c < end; ++c) {
    cell(s, s.row, c) = cell(s, s.row, c + 1);
    flags[static_cast<size_t>(c - 1)] = flags[static_cast<size_t>(c)];
  }
  if (end >= s.col) cell(s, s.row, end) = kBlank;
  mark(s, s.row, s.row);
}

// The window that holds the row becomes current, with its saved offset.
void select_window_of_row(DgState& s, int row) {
  const int w = window_of_row(s, clamp_row(row));
  // The live offset must be stored under the old index before the index changes. As both windows
  // keep their offsets, the switch alters no row's view and needs no mark.
  s.window_offsets[static_cast<size_t>(s.window_index - 1)] = s.h_offset;
  s.window_index = w;
  // A window starts just below the previous one's bottom: with bottoms 10 and 24, window 2 covers
  // rows 11 to 24.
  s.window_top = w == 1 ? 1 : s.window_bottoms[static_cast<size_t>(w - 2)] + 1;
  s.window_bottom = s.window_bottoms[static_cast<size_t>(w - 1)];
  s.h_offset = s.window_offsets[static_cast<size_t>(w - 1)];
  s.row = std::clamp(row, s.window_top, s.window_bottom);
}

void set_columns(TerminalContext& context, DgState& s, int columns) {
  context.set_columns(columns);
  // A wider screen lowers the limit: going from 80 to 132 columns takes it from 82 to 30, so a
  // saved offset of 50 becomes 30.
  for (int& offset : s.window_offsets) offset = std::min(offset, max_offset(context));
  s.h_offset = std::min(s.h_offset, max_offset(context));
  for (int r = 1; r <= kDgRows; ++r) {
    Cell* visible = context.screen_row(r);
    // The whole row is blanked because flush writes only the visible width and would leave old
    // cells beyond it.
    std::fill(visible, visible + kRowCells, kBlank);
  }
  mark(s, 1, kDgRows);
}

void reset(TerminalContext& context, DgState& s) {
  s.protect_mode = s.protect_enabled = 0;
  s.print_mode = 0;
  s.h_offset = 0;
  s.attribute = 0;
  s.blink_enabled = s.roll_enabled = 1;
  s.h_scroll_enabled = s.h_scroll_saved = 1;
  s.window_top = 1;
  s.window_bottom = kDgRows;
  s.window_left = s.margin_left = 1;
  s.window_right = s.margin_right = kDgResetColumns;
  s.window_bottoms.fill(0);
  s.window_bottoms[0] = kDgRows;
  s.window_offsets.fill(0);
  s.window_count = s.window_index = 1;
  s.window_defining = 0;
  for (int r = 1; r <= kDgRows; ++r) blank_row(s, r, 1, kDgVirtualColumns);
  designate_defaults(s);
  // Also marks every row, so the blanked screen is repainted at the next flush without a separate
  // mark here.
  set_columns(context, s, kDgResetColumns);
  s.row = s.col = 1;
  context.cursor_moved = kCursorMoved;
}

}  // namespace kivra::dg
