// The view: the part of the 25-row screen that fits the client area, and its scrolling. All
// arithmetic is signed and clamped at 0, so a client narrower than a cell shows 0 columns.
#include <algorithm>

#include "common/session_settings.h"
#include "terminal/screen/render_detail.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"

namespace kivra {
namespace {

// The new first row (or column) after moving by `count`, kept inside 0..total - visible.
int clamp_start(int start, int count, int total, int visible) {
  return std::clamp(start + count, 0, std::max(total - visible, 0));
}

uint32_t auto_scroll_bits(const TerminalContext& context) {
  return context.settings != nullptr ? context.settings->AutoScroll : 0;
}

}  // namespace

void compute_view(TerminalContext& context) {
  flush_damage(context);
  DrawState& d = context.draw;
  d.total_rows = kScreenRows;
  d.total_columns = context.wide_mode != 0 ? kRowCells : 80;
  d.client_width = detail::client_width(context);
  d.client_height = detail::client_height(context);
  d.view_rows = d.cell_height > 0 ? std::max(d.client_height / d.cell_height, 0) : 0;
  d.view_columns = d.cell_width > 0 ? std::max(d.client_width / d.cell_width - 1, 0) : 0;
  // When everything fits the view starts at the first row or column; otherwise it keeps its
  // place as far as the screen allows.
  d.view_left = d.total_columns <= d.view_columns ? 0 : clamp_start(d.view_left, 0, d.total_columns, d.view_columns);
  d.view_top = d.total_rows <= d.view_rows ? 0 : clamp_start(d.view_top, 0, d.total_rows, d.view_rows);
  d.view_changed = true;
}

void client_resized(TerminalContext& context) {
  compute_view(context);
  draw_cells(context, 1, 1, context.columns, kScreenRows);
  if (context.cursor_moved != kCursorMoved) context.cursor_moved = kCursorViewMoved;
}

void scroll_view_rows(TerminalContext& context, int count) {
  DrawState& d = context.draw;
  if (d.total_rows < d.view_rows) return;
  int top = clamp_start(d.view_top, count, d.total_rows, d.view_rows);
  if (top == d.view_top) return;
  flush_damage(context);
  int dy = (d.view_top - top) * d.cell_height;
  d.view_top = top;
  d.view_changed = true;
  context.cursor_moved = kCursorViewMoved;
  if (d.canvas == nullptr) return;
  int height = detail::client_height(context);
  int width = detail::client_width(context);
  d.canvas->scroll_image(0, dy, detail::back_colour(context));
  if (dy > 0) {
    detail::repaint_area(context, 0, 0, width, std::min(dy, height));
  } else {
    int strip = std::min(-dy, height);
    detail::repaint_area(context, 0, height - strip, width, strip);
  }
  flush_damage(context);  // a view move is shown whole, also from update_cursor
}

void scroll_view_columns(TerminalContext& context, int count) {
  DrawState& d = context.draw;
  if (d.total_columns < d.view_columns) return;
  int left = clamp_start(d.view_left, count, d.total_columns, d.view_columns);
  if (left == d.view_left) return;
  flush_damage(context);
  int dx = (d.view_left - left) * d.cell_width;
  d.view_left = left;
  d.view_changed = true;
  context.cursor_moved = kCursorViewMoved;
  if (d.canvas == nullptr) return;
  int height = detail::client_height(context);
  int width = detail::client_width(context);
  int margin = d.cell_width + 1;  // the empty cell left of column 1 must stay empty
  d.canvas->scroll_image(dx, 0, detail::back_colour(context));
  if (dx > 0) {
    detail::repaint_area(context, 0, 0, std::min(dx + margin, width), height);
  } else {
    int strip = std::min(-dx, width);
    detail::repaint_area(context, width - strip, 0, strip, height);
    detail::repaint_area(context, 0, 0, std::min(margin, width), height);
  }
  flush_damage(context);
}

void auto_scroll_to_cursor(TerminalContext& context) {
  const DrawState& d = context.draw;
  int row = context.cursor_row - 1;
  int col = context.cursor_col - 1;
  bool row_inside = row >= d.view_top && row < d.view_top + d.view_rows;
  bool col_inside = col >= d.view_left && col < d.view_left + d.view_columns;
  if (row_inside && col_inside) return;
  uint32_t bits = auto_scroll_bits(context);
  if ((bits & kAutoScrollVertical) != 0 && !row_inside && d.view_rows > 0) {
    scroll_view_rows(context, row < d.view_top ? row - d.view_top : row - (d.view_top + d.view_rows - 1));
  }
  if ((bits & kAutoScrollHorizontal) != 0 && !col_inside && d.view_columns > 0) {
    scroll_view_columns(context, col < d.view_left ? col - d.view_left : col - (d.view_left + d.view_columns - 1));
  }
}

ScrollBarState vertical_scroll_bar(const TerminalContext& context) {
  const DrawState& d = context.draw;
  return {0, d.total_rows - 1, d.view_rows, d.view_top};
}

ScrollBarState horizontal_scroll_bar(const TerminalContext& context) {
  const DrawState& d = context.draw;
  return {0, d.total_columns - 1, d.view_columns, d.view_left};
}

}  // namespace kivra
