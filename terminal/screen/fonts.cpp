// The screen font, its size commands and the caret.
#include <algorithm>

#include "terminal/screen/font_rings.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"

namespace kivra {
namespace {

constexpr uint8_t kTrueTypeClearChar = 160;
constexpr int kCaretBarThickness = 2;

struct CaretRect {
  int x, y, width, height;
};

// The caret's rectangle at the cursor cell for the current style.
CaretRect caret_rect(const TerminalContext& context) {
  const DrawState& d = context.draw;
  // The cursor is kept in screen coordinates but the caret is drawn in the view: with view_left at
  // 10, cursor column 15 is view column 5.
  PixelPoint at = cell_to_pixel(context, context.cursor_col - d.view_left, context.cursor_row - d.view_top);
  switch (d.caret_style) {
    case CaretStyle::Underline:
      return {at.x, at.y + d.cell_height - kCaretBarThickness, d.cell_width, kCaretBarThickness};
    case CaretStyle::Bar:
      return {at.x, at.y, kCaretBarThickness, d.cell_height};
    case CaretStyle::Block:
    case CaretStyle::GreyBlock:
      break;
  }
  return {at.x, at.y, d.cell_width, d.cell_height};
}

void place_caret(TerminalContext& context) {
  DrawState& d = context.draw;
  if (d.canvas == nullptr) return;
  CaretRect r = caret_rect(context);
  d.caret_x = r.x;
  d.caret_y = r.y;
  d.caret_width = r.width;
  d.caret_height = r.height;
  d.canvas->set_caret(r.x, r.y, r.width, r.height, d.caret_style, d.has_focus && d.caret_visible);
}

}  // namespace

void update_cursor(TerminalContext& context) {
  // Pending cells go out first, while the view they were marked under still holds. The scroll
  // comes before the caret because caret_rect subtracts the view offsets; kCursorViewMoved places
  // the caret again without scrolling to it.
  flush_damage(context);
  if (context.cursor_moved == kCursorMoved) auto_scroll_to_cursor(context);
  if (context.cursor_moved == kCursorMoved || context.cursor_moved == kCursorViewMoved) place_caret(context);
  context.cursor_moved = kCursorStill;
}

void set_caret_visible(TerminalContext& context, bool show) {
  // Ignored without focus: caret_visible keeps its last value, and set_focus(true) shows or hides
  // the caret by that value.
  if (!context.draw.has_focus) return;
  context.draw.caret_visible = show;
  place_caret(context);
}

void set_focus(TerminalContext& context, bool focused) {
  context.draw.has_focus = focused;
  place_caret(context);
}

void set_caret_style(TerminalContext& context, CaretStyle style) {
  context.draw.caret_style = style;
  place_caret(context);
}

bool select_fonts(TerminalContext& context) {
  // Damage holds cell positions, not pixels, so it must be drawn before the cell size changes
  // below.
  flush_damage(context);
  DrawState& d = context.draw;
  context.clear_char = d.truetype_font ? kTrueTypeClearChar : 0;
  bool ok = false;
  if (d.canvas != nullptr) {
    int height = font_pixel_height(d.font_size, d.truetype_font, d.canvas->logical_dpi_y());
    FontMetrics metrics;
    // The order counts: a height of 0 never reaches the canvas, and the metrics are looked at only
    // after select_font has succeeded. A zero cell size fails here, so it never replaces the one
    // in use.
    ok = height > 0 && d.canvas->select_font(height, metrics) && metrics.cell_width > 0 && metrics.cell_height > 0;
    if (ok) {
      d.cell_width = metrics.cell_width;
      d.cell_height = metrics.cell_height;
      d.ascent = metrics.ascent;
      d.descent = metrics.descent;
    }
  }
  // A failed font keeps the previous metrics, so drawing carries on with the old cell size.
  d.font_ok = ok;
  place_caret(context);
  apply_column_mode(context);
  compute_view(context);
  return ok;
}

bool change_font_size(TerminalContext& context, bool previous) {
  DrawState& d = context.draw;
  int old_size = d.font_size;
  d.font_size = step_font_size(old_size, d.truetype_font, previous);
  d.font_size_previous = old_size;
  bool ok = select_fonts(context);
  // The full range makes draw_cells erase the window, which removes what the old cell size left;
  // the cells are only marked here and appear at the next flush.
  draw_cells(context, 1, 1, context.columns, kScreenRows);
  context.cursor_moved = kCursorViewMoved;
  return ok;
}

}  // namespace kivra
