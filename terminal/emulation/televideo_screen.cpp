// The Televideo group's screen verbs: cursor movement with protected fields, erasing,
// clearing, insert and delete, and the column mode. Each changes the buffer and draws at once
// through the shared screen operations. The cursor always stays on rows 1..24 and columns
// 1..columns.
#include <algorithm>

#include "terminal/emulation/televideo_internal.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"

namespace kivra::tvg {
namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

// Members whose tab goes to the next row when no stop lies to the right; the Televideo
// models leave the cursor where it is.
constexpr uint16_t kTabWrapsToNextRow = kWyse | kHazeltine | kPcTerm;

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
  context.cursor_row = index / width + 1;
  context.cursor_col = index % width + 1;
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

void clamp_cursor(TerminalContext& context) {
  context.cursor_row = std::clamp(int{context.cursor_row}, 1, kPageRows);
  context.cursor_col = std::clamp(int{context.cursor_col}, 1, last_column(context));
}

void erase_cell(TerminalContext& context, int row, int column, uint8_t ch) {
  context.cell_at(row, column) = Cell{ch, 0};
  if (context.protect_enabled == 0) set_protected(context, row, column, false);
}

}  // namespace

bool is_protected(const TerminalContext& context, int row, int column) {
  return context.protected_map[map_index(row, column)] != 0;
}

void set_protected(TerminalContext& context, int row, int column, bool on) {
  context.protected_map[map_index(row, column)] = on ? 1 : 0;
}

void settle_forward(TerminalContext& context) {
  clamp_cursor(context);
  if (context.protect_enabled == 0 || !is_protected(context, context.cursor_row, context.cursor_col)) return;
  int total = cell_count(context);
  int start = linear(context, context.cursor_row, context.cursor_col);
  for (int step = 1; step < total; ++step) {
    int index = (start + step) % total;
    if (!protected_at(context, index)) return place_at(context, index);
  }
}

void settle_backward(TerminalContext& context) {
  clamp_cursor(context);
  if (context.protect_enabled == 0 || !is_protected(context, context.cursor_row, context.cursor_col)) return;
  int total = cell_count(context);
  int start = linear(context, context.cursor_row, context.cursor_col);
  for (int step = 1; step < total; ++step) {
    int index = (start - step + total) % total;
    if (!protected_at(context, index)) return place_at(context, index);
  }
}

void move_cursor_to(TerminalContext& context, int row, int column) {
  context.cursor_row = row;
  context.cursor_col = column;
  moved(context);
  settle_forward(context);
}

void cursor_left(TerminalContext& context) {
  if (--context.cursor_col < 1) {
    context.cursor_col = last_column(context);
    if (--context.cursor_row < 1) context.cursor_row = kPageRows;
  }
  moved(context);
  settle_backward(context);
}

void cursor_right(TerminalContext& context, TelevideoState& state) {
  if (++context.cursor_col > last_column(context)) {
    if (context.auto_wrap != 0) {
      context.cursor_col = 1;
      line_feed(context, state);
      return;
    }
    context.cursor_col = last_column(context);
  }
  moved(context);
  settle_forward(context);
}

void cursor_up(TerminalContext& context) {
  context.cursor_row = std::max(int{context.cursor_row} - 1, 1);
  moved(context);
  settle_backward(context);
}

void cursor_up_wrapping(TerminalContext& context) {
  if (--context.cursor_row < 1) context.cursor_row = kPageRows;
  moved(context);
  settle_backward(context);
}

// On row 1 the page moves down one line instead: rows 1..23 go to 2..24 with their protected
// flags, row 24 is lost and row 1 comes in blank; the cursor stays where it is. Programs that
// scroll backwards (a pager going back a line) rely on this.
void reverse_line_feed(TerminalContext& context) {
  clamp_cursor(context);
  if (context.cursor_row > 1) return cursor_up(context);
  scroll_down(context, 1);
  move_map_rows(context, 1, kPageRows, +1);
  moved(context);
  settle_backward(context);
}

void cursor_down(TerminalContext& context) {
  context.cursor_row = std::min(int{context.cursor_row} + 1, kPageRows);
  moved(context);
  settle_forward(context);
}

void carriage_return(TerminalContext& context, TelevideoState& state) {
  context.cursor_col = 1;
  moved(context);
  copy_out(state, kCr);
  settle_forward(context);
}

void line_feed(TerminalContext& context, TelevideoState& state) {
  if (++context.cursor_row > kPageRows) {
    if (context.scroll_mode != 0) {
      context.cursor_row = kPageRows;
      scroll_page_up(context);
    } else {
      context.cursor_row = 1;
      context.cursor_col = 1;
    }
  }
  moved(context);
  copy_out(state, kLf);
  settle_forward(context);
}

void cursor_home(TerminalContext& context) { move_cursor_to(context, 1, 1); }

void tab(TerminalContext& context) {
  clamp_cursor(context);
  if (context.protect_enabled != 0) {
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
  if ((member_of(context) & kTabWrapsToNextRow) == 0) return;
  context.cursor_col = 1;
  if (context.cursor_row < kPageRows) {
    ++context.cursor_row;
  } else if (context.scroll_mode != 0) {
    scroll_page_up(context);
  } else {
    context.cursor_row = 1;
  }
  moved(context);
}

void back_tab(TerminalContext& context) {
  clamp_cursor(context);
  if (context.protect_enabled != 0) {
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
    --context.cursor_row;
    moved(context);
  }
}

void erase_to_line_end(TerminalContext& context, uint8_t ch) {
  clamp_cursor(context);
  int row = context.cursor_row;
  int column = context.cursor_col;
  for (; column <= last_column(context); ++column) {
    if (context.protect_enabled != 0 && is_protected(context, row, column)) break;
    erase_cell(context, row, column, ch);
  }
  redraw_cells(context, context.cursor_col, row, column - 1, row);
}

void erase_to_page_end(TerminalContext& context, uint8_t ch) {
  clamp_cursor(context);
  for (int row = context.cursor_row; row <= kPageRows; ++row) {
    int first = row == context.cursor_row ? context.cursor_col : 1;
    for (int column = first; column <= last_column(context); ++column) {
      if (context.protect_enabled != 0 && is_protected(context, row, column)) continue;
      erase_cell(context, row, column, ch);
    }
  }
  redraw_cells(context, context.cursor_col, context.cursor_row, last_column(context), context.cursor_row);
  if (context.cursor_row < kPageRows) redraw_rows(context, context.cursor_row + 1, kPageRows);
}

void erase_cursor_row(TerminalContext& context, uint8_t ch) {
  clamp_cursor(context);
  for (int column = 1; column <= last_column(context); ++column) {
    if (context.protect_enabled != 0 && is_protected(context, context.cursor_row, column)) continue;
    erase_cell(context, context.cursor_row, column, ch);
  }
  redraw_rows(context, context.cursor_row, context.cursor_row);
}

void clear_with(TerminalContext& context, uint8_t ch) {
  if (context.protect_enabled != 0) {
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
  context.mark_start = {};
  context.mark_end = {};
  draw_cells(context, 1, 1, last_column(context), kScreenRows);
  cursor_home(context);
}

void blank_column_down(TerminalContext& context) {
  clamp_cursor(context);
  for (int row = context.cursor_row; row <= kPageRows; ++row) context.cell_at(row, context.cursor_col) = Cell{' ', 0};
  redraw_cells(context, context.cursor_col, context.cursor_row, context.cursor_col, kPageRows);
}

void fill_screen(TerminalContext& context, uint8_t ch) {
  for (int row = 1; row <= kPageRows; ++row) {
    for (int column = 1; column <= last_column(context); ++column) {
      if (context.protect_enabled != 0 && is_protected(context, row, column)) continue;
      context.cell_at(row, column).ch = ch;
    }
  }
  redraw_rows(context, 1, kPageRows);
}

void insert_char(TerminalContext& context) {
  if (context.protect_enabled != 0) return;
  clamp_cursor(context);
  int row = context.cursor_row;
  Cell* cells = context.screen_row(row);
  auto first = static_cast<std::ptrdiff_t>(context.cursor_col - 1);
  auto end = static_cast<std::ptrdiff_t>(last_column(context));
  std::copy_backward(cells + first, cells + end - 1, cells + end);
  cells[first] = Cell{' ', 0};
  auto map = context.protected_map.begin() + static_cast<std::ptrdiff_t>(map_index(row, 1));
  std::copy_backward(map + first, map + end - 1, map + end);
  map[first] = 0;
  redraw_cells(context, context.cursor_col, row, last_column(context), row);
}

void delete_char(TerminalContext& context) {
  if (context.protect_enabled != 0) return;
  clamp_cursor(context);
  int row = context.cursor_row;
  Cell* cells = context.screen_row(row);
  auto first = static_cast<std::ptrdiff_t>(context.cursor_col - 1);
  auto end = static_cast<std::ptrdiff_t>(last_column(context));
  std::copy(cells + first + 1, cells + end, cells + first);
  cells[end - 1] = Cell{' ', 0};
  auto map = context.protected_map.begin() + static_cast<std::ptrdiff_t>(map_index(row, 1));
  std::copy(map + first + 1, map + end, map + first);
  map[end - 1] = 0;
  redraw_cells(context, context.cursor_col, row, last_column(context), row);
}

void insert_line(TerminalContext& context) {
  if (context.protect_enabled != 0) return;
  clamp_cursor(context);
  scroll_down(context, context.cursor_row);
  move_map_rows(context, context.cursor_row, kPageRows, +1);
  context.cursor_col = 1;
  moved(context);
}

void delete_line(TerminalContext& context, int row) {
  if (context.protect_enabled != 0 || row < 1 || row > kPageRows) return;
  scroll_up(context, row, false);
  move_map_rows(context, row, kPageRows, -1);
}

void scroll_page_up(TerminalContext& context) {
  scroll_up(context, 1, false);
  move_map_rows(context, 1, kPageRows, -1);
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

void set_wide_mode(TerminalContext& context, bool wide) {
  uint8_t before = context.wide_mode;
  context.wide_mode = wide ? 1 : 0;
  apply_column_mode(context);
  context.wide_mode_previous = before;  // the mode before this switch, for the font refit
  if (context.draw.canvas != nullptr) compute_view(context);
  clamp_cursor(context);
  moved(context);
  draw_cells(context, 1, 1, last_column(context), kScreenRows);
}

void redraw_rows(TerminalContext& context, int row1, int row2) { repaint_rows(context, row1, row2); }

void copy_out(TelevideoState& state, uint8_t byte) {
  if (state.services.copy_out) state.services.copy_out(byte);
}

}  // namespace kivra::tvg
