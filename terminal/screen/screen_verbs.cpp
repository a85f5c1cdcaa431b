// The screen verbs every family shares: cursor movement, tab and back tab, erasing and
// clearing, insert and delete of characters and lines, and the column mode, with protected
// fields where the family has them (its VerbPolicy). Each changes the buffer and draws at
// once through the screen operations. The context keeps the cursor on rows 1..24 and columns
// 1..columns, so the verbs take it as it is.
#include "terminal/screen/screen_verbs.h"

#include <algorithm>

#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"

namespace kivra::verbs {
namespace {

// Protected fields bind the verbs when the family has them and protection is on.
bool protection_on(const TerminalContext& context) {
  return context.verb_policy.protected_fields && context.protect_enabled != 0;
}

size_t map_index(int row, int column) { return static_cast<size_t>(row - 1) * kRowCells + static_cast<size_t>(column - 1); }

int last_column(const TerminalContext& context) { return std::clamp(int{context.columns}, 1, kRowCells); }

// Cells in reading order: 0 is (1, 1), the last is (24, columns).
int linear(const TerminalContext& context, int row, int column) { return (row - 1) * last_column(context) + column - 1; }
int cell_count(const TerminalContext& context) { return kPageRows * last_column(context); }
bool protected_at(const TerminalContext& context, int index) {
  int width = last_column(context);
  return is_protected(context, index / width + 1, index % width + 1);
}
void place_at(TerminalContext& context, int index) {
  int width = last_column(context);
  context.set_cursor(index / width + 1, index % width + 1);
  context.cursor_moved = kCursorMoved;
}

void moved(TerminalContext& context) { context.cursor_moved = kCursorMoved; }

// Paints cells in the background colour and draws them from the buffer again: the blank runs
// that draw_cells skips must not keep old glyphs.
void redraw_cells(TerminalContext& context, int column1, int row1, int column2, int row2) {
  erase_cells(context, column1, row1, column2, row2, false);
  draw_cells(context, column1, row1, column2, row2);
}

void move_map_rows(TerminalContext& context, int first, int last, int dir) {
  auto row_start = [&](int row) { return context.protected_map.begin() + static_cast<std::ptrdiff_t>(map_index(row, 1)); };
  if (dir < 0) {  // rows first+1..last move up one; `last` becomes unprotected
    if (first < last) std::copy(row_start(first + 1), row_start(last + 1), row_start(first));
    std::fill(row_start(last), row_start(last + 1), uint8_t{0});
  } else {  // rows first..last-1 move down one; `first` becomes unprotected
    if (first < last) std::copy_backward(row_start(first), row_start(last), row_start(last + 1));
    std::fill(row_start(first), row_start(first + 1), uint8_t{0});
  }
}

void erase_cell(TerminalContext& context, int row, int column, uint8_t ch) {
  context.cell_at(row, column) = Cell{ch, 0};
  if (!protection_on(context)) set_protected(context, row, column, false);
}

}  // namespace

bool is_protected(const TerminalContext& context, int row, int column) {
  return context.protected_map[map_index(row, column)] != 0;
}

void set_protected(TerminalContext& context, int row, int column, bool on) {
  context.protected_map[map_index(row, column)] = on ? 1 : 0;
}

void settle_forward(TerminalContext& context) {
  if (!protection_on(context) || !is_protected(context, context.cursor_row, context.cursor_col)) return;
  int total = cell_count(context);
  int start = linear(context, context.cursor_row, context.cursor_col);
  for (int step = 1; step < total; ++step) {
    int index = (start + step) % total;
    if (!protected_at(context, index)) return place_at(context, index);
  }
}

void settle_backward(TerminalContext& context) {
  if (!protection_on(context) || !is_protected(context, context.cursor_row, context.cursor_col)) return;
  int total = cell_count(context);
  int start = linear(context, context.cursor_row, context.cursor_col);
  for (int step = 1; step < total; ++step) {
    int index = (start - step + total) % total;
    if (!protected_at(context, index)) return place_at(context, index);
  }
}

void move_cursor_to(TerminalContext& context, int row, int column) {
  context.set_cursor(row, column);
  moved(context);
  settle_forward(context);
}

void cursor_left(TerminalContext& context) {
  if (context.cursor_col > 1) {
    context.cursor_col = context.cursor_col - 1;
  } else {
    context.cursor_col = last_column(context);
    context.cursor_row = context.cursor_row > 1 ? context.cursor_row - 1 : kPageRows;
  }
  moved(context);
  settle_backward(context);
}

bool cursor_right(TerminalContext& context) {
  if (context.cursor_col < last_column(context)) {
    context.cursor_col = context.cursor_col + 1;
  } else if (context.auto_wrap != 0) {
    context.cursor_col = 1;
    line_feed(context);
    return true;
  }
  moved(context);
  settle_forward(context);
  return false;
}

void cursor_up(TerminalContext& context) {
  context.cursor_row = context.cursor_row - 1;
  moved(context);
  settle_backward(context);
}

void cursor_up_wrapping(TerminalContext& context) {
  context.cursor_row = context.cursor_row > 1 ? context.cursor_row - 1 : kPageRows;
  moved(context);
  settle_backward(context);
}

// On row 1 the page moves down one line instead: rows 1..23 go to 2..24 with their protected
// flags, row 24 is lost and row 1 comes in blank; the cursor stays where it is. Programs that
// scroll backwards (a pager going back a line) rely on this.
void reverse_line_feed(TerminalContext& context) {
  if (context.cursor_row > 1) return cursor_up(context);
  scroll_down(context, 1);
  move_map_rows(context, 1, kPageRows, +1);
  moved(context);
  settle_backward(context);
}

void cursor_down(TerminalContext& context) {
  context.cursor_row = context.cursor_row + 1;
  moved(context);
  settle_forward(context);
}

void carriage_return(TerminalContext& context) {
  context.cursor_col = 1;
  moved(context);
  settle_forward(context);
}

void line_feed(TerminalContext& context) {
  if (context.cursor_row < kPageRows) {
    context.cursor_row = context.cursor_row + 1;
  } else if (context.scroll_mode != 0) {
    scroll_page_up(context);
  } else {
    context.set_cursor(1, 1);
  }
  moved(context);
  settle_forward(context);
}

void cursor_home(TerminalContext& context) { move_cursor_to(context, 1, 1); }

void tab(TerminalContext& context) {
  if (protection_on(context)) {
    // The first cell of the next unprotected field: past the rest of the cursor's own field,
    // then past the protected run that follows it.
    int total = cell_count(context);
    int index = linear(context, context.cursor_row, context.cursor_col);
    if (!protected_at(context, index)) {
      while (index < total && !protected_at(context, index)) ++index;
    }
    while (index < total && protected_at(context, index)) ++index;
    if (index < total) return place_at(context, index);
    return cursor_home(context);
  }
  for (int column = context.cursor_col + 1; column <= last_column(context); ++column) {
    if (context.tab_stops[static_cast<size_t>(column)] != 0) {
      context.cursor_col = column;
      return moved(context);
    }
  }
  if (!context.verb_policy.tab_wraps_to_next_row) return;
  context.cursor_col = 1;
  if (context.cursor_row < kPageRows) {
    context.cursor_row = context.cursor_row + 1;
  } else if (context.scroll_mode != 0) {
    scroll_page_up(context);
  } else {
    context.cursor_row = 1;
  }
  moved(context);
}

void back_tab(TerminalContext& context) {
  if (protection_on(context)) {
    // The first cell of the previous unprotected field.
    int index = linear(context, context.cursor_row, context.cursor_col) - 1;
    while (index >= 0 && !protected_at(context, index)) --index;
    while (index >= 0 && protected_at(context, index)) --index;
    if (index < 0) return cursor_home(context);
    while (index > 0 && !protected_at(context, index - 1)) --index;
    return place_at(context, index);
  }
  for (int column = context.cursor_col - 1; column >= 1; --column) {
    if (context.tab_stops[static_cast<size_t>(column)] != 0) {
      context.cursor_col = column;
      return moved(context);
    }
  }
  if (context.cursor_row > 1) {
    context.cursor_row = context.cursor_row - 1;
    moved(context);
  }
}

void erase_to_line_end(TerminalContext& context, uint8_t ch) {
  int row = context.cursor_row;
  int column = context.cursor_col;
  for (; column <= last_column(context); ++column) {
    if (protection_on(context) && is_protected(context, row, column)) break;
    erase_cell(context, row, column, ch);
  }
  redraw_cells(context, context.cursor_col, row, column - 1, row);
}

void erase_to_page_end(TerminalContext& context, uint8_t ch) {
  for (int row = context.cursor_row; row <= kPageRows; ++row) {
    int first = row == context.cursor_row ? context.cursor_col : 1;
    for (int column = first; column <= last_column(context); ++column) {
      if (protection_on(context) && is_protected(context, row, column)) continue;
      erase_cell(context, row, column, ch);
    }
  }
  redraw_cells(context, context.cursor_col, context.cursor_row, last_column(context), context.cursor_row);
  if (context.cursor_row < kPageRows) redraw_rows(context, context.cursor_row + 1, kPageRows);
}

void erase_cursor_row(TerminalContext& context, uint8_t ch) {
  for (int column = 1; column <= last_column(context); ++column) {
    if (protection_on(context) && is_protected(context, context.cursor_row, column)) continue;
    erase_cell(context, context.cursor_row, column, ch);
  }
  redraw_rows(context, context.cursor_row, context.cursor_row);
}

void clear_with(TerminalContext& context, uint8_t ch) {
  if (protection_on(context)) {
    for (int row = 1; row <= kPageRows; ++row) {
      for (int column = 1; column <= last_column(context); ++column) {
        if (!is_protected(context, row, column)) erase_cell(context, row, column, ch);
      }
    }
    redraw_rows(context, 1, kPageRows);
    return cursor_home(context);
  }
  std::fill(context.buffer_row(context.page_offset), context.buffer_row(context.page_offset + kPageRows), Cell{ch, 0});
  context.protected_map.fill(0);
  context.protect_mode = 0;
  draw_cells(context, 1, 1, last_column(context), kScreenRows);
  cursor_home(context);
}

void blank_column_down(TerminalContext& context) {
  for (int row = context.cursor_row; row <= kPageRows; ++row) context.cell_at(row, context.cursor_col) = Cell{' ', 0};
  redraw_cells(context, context.cursor_col, context.cursor_row, context.cursor_col, kPageRows);
}

void fill_screen(TerminalContext& context, uint8_t ch) {
  for (int row = 1; row <= kPageRows; ++row) {
    for (int column = 1; column <= last_column(context); ++column) {
      if (protection_on(context) && is_protected(context, row, column)) continue;
      context.cell_at(row, column).ch = ch;
    }
  }
  redraw_rows(context, 1, kPageRows);
}

namespace {

// Shifts the cells and protected flags from the cursor to the row's end one place: right
// (insert, the last cell is lost) or left (delete, the last cell comes in). The cell that
// comes in is a space with attribute 0, unprotected.
template <typename Cells, typename Flags>
void shift_from_cursor(Cells cells, Flags flags, std::ptrdiff_t first, std::ptrdiff_t end, bool right) {
  if (right) {
    std::copy_backward(cells + first, cells + end - 1, cells + end);
    std::copy_backward(flags + first, flags + end - 1, flags + end);
    cells[first] = Cell{' ', 0};
    flags[first] = 0;
  } else {
    std::copy(cells + first + 1, cells + end, cells + first);
    std::copy(flags + first + 1, flags + end, flags + first);
    cells[end - 1] = Cell{' ', 0};
    flags[end - 1] = 0;
  }
}

void shift_row(TerminalContext& context, bool right) {
  if (protection_on(context)) return;
  const int row = context.cursor_row;
  const auto flags = context.protected_map.begin() + static_cast<std::ptrdiff_t>(map_index(row, 1));
  shift_from_cursor(context.screen_row(row), flags, static_cast<std::ptrdiff_t>(context.cursor_col - 1),
                    static_cast<std::ptrdiff_t>(last_column(context)), right);
  redraw_cells(context, context.cursor_col, row, last_column(context), row);
}

}  // namespace

void insert_char(TerminalContext& context) { shift_row(context, true); }

void delete_char(TerminalContext& context) { shift_row(context, false); }

void insert_line(TerminalContext& context) {
  if (protection_on(context)) return;
  scroll_down(context, context.cursor_row);
  move_map_rows(context, context.cursor_row, kPageRows, +1);
  context.cursor_col = 1;
  moved(context);
}

void delete_line(TerminalContext& context, int row) {
  if (protection_on(context) || row < 1 || row > kPageRows) return;
  scroll_up(context, row, false);
  move_map_rows(context, row, kPageRows, -1);
}

void scroll_page_up(TerminalContext& context) {
  scroll_up(context, 1, false);
  move_map_rows(context, 1, kPageRows, -1);
}




void set_wide_mode(TerminalContext& context, bool wide) {
  uint8_t before = context.wide_mode;
  context.wide_mode = wide ? 1 : 0;
  apply_column_mode(context);
  context.wide_mode_previous = before;  // the mode before this switch, for the font refit
  if (context.draw.canvas != nullptr) compute_view(context);
  moved(context);
  draw_cells(context, 1, 1, last_column(context), kScreenRows);
}

void redraw_rows(TerminalContext& context, int row1, int row2) { repaint_rows(context, row1, row2); }


}  // namespace kivra::verbs
