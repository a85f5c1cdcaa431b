/*
 * Carries out screen operations on the cell buffer and the canvas together, and converts between
 * cells and pixels. Pending damage is flushed before pixels move or selected colours are read,
 * because a flush draws from the buffer and may select colours of its own. Both scrolls take the
 * same path: pixels move while the buffer still holds the old rows, then the rows are copied and
 * one is blanked, and last the uncovered strip is repainted from the new contents. Subtracting
 * view_top turns a screen row into a view row; page_offset leads from a screen row to its memory
 * row.
 */
#include "terminal/screen/screen_ops.h"

#include <algorithm>

#include "terminal/screen/render_detail.h"
#include "terminal/screen/renderer.h"

namespace kivra {
namespace {

// The last column a status text may use: the row's end, or `columns` when fewer.
int status_limit(const TerminalContext& context) { return std::clamp(int{context.columns}, 1, kRowCells); }

// Unlike status_limit this may be 0, so with no columns the fills and the scrollback span are
// empty.
int blank_count(const TerminalContext& context) { return std::clamp(int{context.columns}, 0, kRowCells); }

// Moves the visible pixels of screen rows first..last (1..24) by one cell height (dir -1 up,
// +1 down). Gives the screen rows of the uncovered strip in `repaint_first`..`repaint_last`;
// the caller repaints them once the buffer has moved. False when nothing was visible.
bool scroll_rows_pixels(TerminalContext& context, int first, int last, int dir, int& repaint_first,
                        int& repaint_last) {
  flush_damage(context);  // what is pending was drawn for the rows before the move
  const DrawState& d = context.draw;
  if (d.canvas == nullptr || d.cell_height <= 0) return false;
  // Rows scrolled off above the view are cut away: with view_top 5, first 1 gives -4 and becomes
  // view row 1.
  int view_first = std::max(first - d.view_top, 1);
  int view_last = last - d.view_top;
  if (view_last < view_first) return false;
  int top = cell_to_pixel(context, 1, view_first).y;
  int bottom = std::min(cell_to_pixel(context, 1, view_last).y + d.cell_height, detail::client_height(context));
  if (bottom <= top) return false;
  d.canvas->scroll_band(top, bottom - top, dir * d.cell_height);
  // The strip is one cell high but need not line up with a row. With 16-pixel cells and a band of
  // 40 pixels cut by the client edge, an upward move uncovers pixels 24 to 40, the lower half of
  // the second row and the visible half of the third, so both are repainted.
  int strip_top = dir < 0 ? std::max(bottom - d.cell_height, top) : top;
  int strip_bottom = dir < 0 ? bottom : std::min(top + d.cell_height, bottom);
  repaint_first = std::max(pixel_to_cell(context, 0, strip_top).y + d.view_top, first);
  // strip_bottom is exclusive; without the -1 a strip ending on a cell boundary would take in the
  // row below.
  repaint_last = std::min(pixel_to_cell(context, 0, strip_bottom - 1).y + d.view_top, last);
  return repaint_first <= repaint_last;
}

}  // namespace

PixelPoint cell_to_pixel(const TerminalContext& context, int view_column, int view_row) {
  return {view_column * context.draw.cell_width + kCellOriginX,
          cell_origin_y(context.draw.descent) + (view_row - 1) * context.draw.cell_height};
}

// Columns get no +1 because cell_to_pixel multiplies the column itself, while rows are counted
// from row - 1. With cell_width 8, the pixels kCellOriginX + 24 to kCellOriginX + 31 all give
// column 3.
PixelPoint pixel_to_cell(const TerminalContext& context, int x, int y) {
  return {detail::floor_div(x - kCellOriginX, context.draw.cell_width),
          detail::floor_div(y - cell_origin_y(context.draw.descent), context.draw.cell_height) + 1};
}

void status_write(TerminalContext& context, int column, std::span<const uint8_t> text) {
  int limit = status_limit(context);
  if (column < 1 || column > limit) return;
  // With a limit of 80, text at column 78 keeps 3 bytes.
  text = text.first(std::min(text.size(), static_cast<size_t>(limit - column + 1)));
  flush_damage(context);
  select_attribute_colours(context, kAttrStatus);
  PixelPoint at = cell_to_pixel(context, column - context.draw.view_left, kStatusScreenRow - context.draw.view_top);
  draw_text_at(context, at.x, at.y, text);
  for (size_t i = 0; i < text.size(); ++i) {
    context.status_cell(column + static_cast<int>(i)) = Cell{text[i], kAttrStatus};
  }
}

void status_write(TerminalContext& context, int column, std::string_view text) {
  status_write(context, column, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// There is one save area, so a second save replaces the first.
void status_save(TerminalContext& context) {
  const Cell* row = context.buffer_row(kStatusBufferRow);
  std::copy(row, row + context.row_cells(), context.status_save_area.begin());
}

void status_restore(TerminalContext& context) {
  Cell* row = context.buffer_row(kStatusBufferRow);
  std::copy(context.status_save_area.begin(), context.status_save_area.begin() + context.row_cells(), row);
  repaint_rows(context, kStatusScreenRow, kStatusScreenRow);
}

void status_clear(TerminalContext& context) {
  detail::fill_cells(context, 1, kStatusScreenRow, blank_count(context), kStatusScreenRow, detail::back_colour(context));
  Cell* row = context.buffer_row(kStatusBufferRow);
  // The blanks keep the status attribute here, whereas clear_screen gives this row blank_cell.
  std::fill(row, row + blank_count(context), Cell{' ', kAttrStatus});
}

void clear_screen(TerminalContext& context) {
  erase_window(context);
  context.cursor_row = 1;
  context.cursor_col = 1;
  context.cursor_moved = kCursorMoved;
  std::fill(context.buffer_row(0), context.buffer_row(kPageRows), context.blank_cell);
  Cell* status = context.buffer_row(kStatusBufferRow);
  std::fill(status, status + kRowCells, context.blank_cell);
}

void erase_cells(TerminalContext& context, int column1, int row1, int column2, int row2, bool use_text_colour) {
  column2 = std::min(column2, int{context.columns} + 1);
  flush_damage(context);  // the fill takes the colours the last draw selected
  Rgb colour = use_text_colour ? context.draw.text_colour : context.draw.back_colour;
  detail::fill_cells(context, column1, row1, column2, row2, colour);
}

void scroll_up(TerminalContext& context, int top_row, bool whole_memory) {
  if (top_row < 1 || top_row > kPageRows) return;
  // With page_offset 24, top_row 3 starts at buffer row 26, or at row 2 with whole_memory.
  int first = (whole_memory ? 0 : context.page_offset) + top_row - 1;
  int last = context.last_memory_row();
  if (first < 0 || first > last || last >= kMemoryRows) return;
  // The row that leaves memory is the one the scroll drops: row 0 of a normal screen.
  if (top_row == 1) scrollback_add_buffer_row(context, first);
  int repaint_first = 0, repaint_last = -1;
  bool repaint = scroll_rows_pixels(context, top_row, kPageRows, -1, repaint_first, repaint_last);
  // A forward copy suits overlapping rows that move to lower addresses; scroll_down needs
  // copy_backward for the opposite direction. When first equals last there is nothing to move and
  // the row is just blanked.
  if (first < last) std::copy(context.buffer_row(first + 1), context.buffer_row(last + 1), context.buffer_row(first));
  std::fill(context.buffer_row(last), context.buffer_row(last) + blank_count(context), context.blank_cell);
  context.cursor_moved = kCursorMoved;
  if (repaint) repaint_rows(context, repaint_first, repaint_last);
}

// Nothing goes to the scrollback here: the last memory row is overwritten and lost. With
// page_offset 0, last memory row 23 and row 5, buffer rows 4..22 move to 5..23 and row 4 becomes
// blank.
void scroll_down(TerminalContext& context, int row) {
  if (row < 1 || row > kPageRows) return;
  int first = context.page_offset + row - 1;
  int last = context.last_memory_row();
  if (first < 0 || first > last || last >= kMemoryRows) return;
  int repaint_first = 0, repaint_last = -1;
  bool repaint = scroll_rows_pixels(context, row, kPageRows, +1, repaint_first, repaint_last);
  if (first < last) {
    std::copy_backward(context.buffer_row(first), context.buffer_row(last), context.buffer_row(last + 1));
  }
  std::fill(context.buffer_row(first), context.buffer_row(first) + blank_count(context), context.blank_cell);
  context.cursor_moved = kCursorMoved;
  if (repaint) repaint_rows(context, repaint_first, repaint_last);
}

void apply_column_mode(TerminalContext& context) {
  flush_damage(context);
  context.rows = kScreenRows;
  context.set_columns(context.wide_mode != 0 ? kRowCells : 80);
  // verbs::set_wide_mode overwrites this after the call with the mode before the switch, which the
  // view refit needs.
  context.wide_mode_previous = context.wide_mode;
  DrawState& d = context.draw;
  // The extra column is the empty cell at the left: 80 columns of 8 pixels give 648.
  d.screen_pixel_width = (context.columns + 1) * d.cell_width;
  d.screen_pixel_height = kScreenRows * d.cell_height;
}

void scrollback_add_buffer_row(TerminalContext& context, int buffer_row) {
  if (!context.scrollback_add_line || buffer_row < 0 || buffer_row >= kBufferRows) return;
  // The span points straight into the buffer, so the call has to come before the scroll overwrites
  // the row.
  context.scrollback_add_line(std::span<const Cell>(context.buffer_row(buffer_row), blank_count(context)));
}

// Changes the buffer only; the caller has to draw the cells. The clip is at kRowCells, not at
// columns, so a narrow screen can have cells beyond its right edge blanked too.
void blank_cells(TerminalContext& context, int row, int column, int count) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kRowCells || count <= 0) return;
  count = std::min(count, kRowCells - column + 1);
  Cell* first = &context.cell_at(row, column);
  std::fill(first, first + count, context.blank_cell);
}

}  // namespace kivra
