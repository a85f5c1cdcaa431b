// Colours and cell drawing. Fonts, caret and view are in fonts.cpp and view.cpp.
#include "terminal/screen/renderer.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include "terminal/screen/render_detail.h"
#include "terminal/screen/screen_ops.h"

namespace kivra {
namespace detail {

int client_width(const TerminalContext& context) {
  // With a canvas attached its live size counts; the stored size serves only while there is none.
  return context.draw.canvas != nullptr ? context.draw.canvas->client_width() : context.draw.client_width;
}

int client_height(const TerminalContext& context) {
  return context.draw.canvas != nullptr ? context.draw.canvas->client_height() : context.draw.client_height;
}

Rgb back_colour(const TerminalContext& context) { return slot(context.draw.colour_slots, ColourSlot::Back); }

int floor_div(int value, int divisor) {
  divisor = std::max(divisor, 1);
  int quotient = value / divisor;
  // C++ division rounds toward zero, so an inexact negative quotient is lowered by one: -1 / 8
  // gives 0 and becomes -1, while -16 / 8 is exact and stays -2.
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

void fill_cells(TerminalContext& context, int column1, int row1, int column2, int row2, Rgb colour) {
  DrawState& d = context.draw;
  if (d.canvas == nullptr) return;
  // The fill goes straight to the canvas, so cells marked earlier must be drawn first; otherwise a
  // later flush would put them on top of the fill.
  flush_damage(context);
  int first_col = std::max({column1, 1, d.view_left + 1});
  int first_row = std::max({row1, 1, d.view_top + 1});
  int last_row = std::min(row2, kScreenRows);
  if (column2 < first_col || last_row < first_row) return;
  PixelPoint at = cell_to_pixel(context, first_col - d.view_left, first_row - d.view_top);
  // Both ends of the range are included, hence the + 1: columns 3 to 5 are three cells wide.
  d.canvas->fill_rect(at.x, at.y, (column2 - first_col + 1) * d.cell_width, (last_row - first_row + 1) * d.cell_height,
                      colour);
}

void repaint_area(TerminalContext& context, int x, int y, int width, int height) {
  DrawState& d = context.draw;
  if (d.canvas == nullptr || width <= 0 || height <= 0) return;
  flush_damage(context);
  d.canvas->fill_rect(x, y, width, height, back_colour(context));
  PixelPoint first = pixel_to_cell(context, x, y);
  // The last pixel inside the rectangle is x + width - 1; using x + width would pull in an extra
  // cell whenever the edge falls on a cell boundary.
  PixelPoint last = pixel_to_cell(context, x + width - 1, y + height - 1);
  int column1 = std::max(first.x + d.view_left, 1);
  int column2 = std::min(last.x + d.view_left, int{context.columns});
  int row1 = std::max(first.y + d.view_top, 1);
  int row2 = std::min(last.y + d.view_top, kScreenRows);
  if (column1 <= column2 && row1 <= row2) draw_cells(context, column1, row1, column2, row2);
}


}  // namespace detail

namespace {

// The ordered attribute table: the first matching row gives the text and background colours.
void select_base_colours(DrawState& d, uint8_t attribute) {
  // Row order decides between combined bits: blink wins over inverse, and the low combinations
  // must be tested before plain low. The inverse rows store the cell colour in text_colour and the
  // glyph colour in back_colour; swap then makes selected_colours exchange them, so high inverse
  // shows HighInverseText on HighInverse.
  const ColourSlots& s = d.colour_slots;
  d.back_colour = slot(s, ColourSlot::Back);
  d.swap = false;
  const bool low = (attribute & kAttrLow) != 0;
  if (attribute == 0) {
    d.text_colour = slot(s, ColourSlot::High);
  } else if ((attribute & kAttrBlink) != 0) {
    d.text_colour = slot(s, ColourSlot::Blink);
    d.swap = d.remap_blink;
  } else if (low && (attribute & kAttrInverse) != 0) {
    d.text_colour = slot(s, ColourSlot::LowInverse);
    d.back_colour = slot(s, ColourSlot::LowInverseText);
    d.swap = true;
  } else if (low && (attribute & kAttrUnderline) != 0) {
    d.text_colour = slot(s, ColourSlot::Underline);
  } else if (low) {
    d.text_colour = slot(s, ColourSlot::Low);
  } else if ((attribute & kAttrInverse) != 0) {
    d.text_colour = slot(s, ColourSlot::HighInverse);
    d.back_colour = slot(s, ColourSlot::HighInverseText);
    d.swap = true;
  } else if ((attribute & kAttrUnderline) != 0) {
    d.text_colour = slot(s, ColourSlot::Underline);
  } else if ((attribute & kAttrStatus) != 0) {
    d.text_colour = slot(s, ColourSlot::Status);
  }
  // Only 0x10, 0x20 or 0x80: the text colour stays as the previous selection left it.
}

// Underline is shown by colour only; shown as inverse it paints the cell in ColorUnderline
// with the glyph in ColorLow.
void apply_underline_rules(DrawState& d, uint8_t attribute) {
  if ((attribute & kAttrUnderline) == 0) return;
  if (d.remap_underline) d.swap = true;
  // Blinking or inverse cells keep the colours chosen by the table. Underline with inverse, for
  // instance, already has swap set and stays in the inverse pair even when remap_underline is on.
  if (d.swap && (attribute & (kAttrBlink | kAttrInverse)) == 0) {
    d.text_colour = slot(d.colour_slots, ColourSlot::Underline);
    d.back_colour = slot(d.colour_slots, ColourSlot::Low);
  }
}

// One run of cells of equal attribute being collected by draw_cells.
struct Run {
  // Runs fit because draw_cells limits the last column to kRowCells before it marks a span; any
  // new source of Draw spans must do the same.
  std::array<char16_t, kRowCells> glyphs{};
  size_t length = 0;
  bool has_ink = false;
  int x = 0;
};

void flush_run(TerminalContext& context, Run& run, int y) {
  const DrawState& d = context.draw;
  // An all-blank run is skipped only without swap. In that case the cell colour is ColorBack,
  // which the area is expected to have been painted with already; a swapped blank still has a
  // coloured cell to show.
  if (run.length > 0 && (run.has_ink || d.swap)) {
    CellColours colours = selected_colours(d);
    d.canvas->draw_run(run.x, y, std::u16string_view(run.glyphs.data(), run.length), colours.glyph, colours.cell);
  }
  run.length = 0;
  run.has_ink = false;
}

// Glyphs left of view column 1 would land in the margin cell and are dropped, so are glyphs
// past the client's right edge.
void text_at(TerminalContext& context, int x, int y, std::span<const uint8_t> bytes) {
  const DrawState& d = context.draw;
  if (d.canvas == nullptr || bytes.empty() || y < 0 || d.cell_width <= 0) return;
  int view_start = d.cell_width + 1;
  if (x < view_start) {
    // Rounds up, so a partly covered glyph is dropped as well. With 8-pixel cells view_start is 9:
    // x = 1 skips (8 + 7) / 8 = 1 glyph and starts at 9, x = -4 skips 2 and starts at 12.
    size_t skip = static_cast<size_t>((view_start - x + d.cell_width - 1) / d.cell_width);
    if (skip >= bytes.size()) return;
    bytes = bytes.subspan(skip);
    x += static_cast<int>(skip) * d.cell_width;
  }
  // Rounds up too, but here to keep a partly visible last glyph: 11 pixels left with 8-pixel cells
  // give room for 2.
  int room = (detail::client_width(context) - x + d.cell_width - 1) / d.cell_width;
  if (room <= 0) return;
  bytes = bytes.first(std::min(bytes.size(), static_cast<size_t>(room)));
  std::array<char16_t, kRowCells> glyphs{};
  size_t count = std::min(bytes.size(), glyphs.size());
  for (size_t i = 0; i < count; ++i) glyphs[i] = glyph_for(bytes[i], d.glyph_set);
  CellColours colours = selected_colours(d);
  d.canvas->draw_run(x, y, std::u16string_view(glyphs.data(), count), colours.glyph, colours.cell);
}

// Draws every cell of screen row `row` from column1 to column2, blanks included, one draw per
// run of equal attribute: the flush of written cells.
void write_row(TerminalContext& context, int row, int column1, int column2) {
  const Cell* cells = context.screen_row(row);
  std::array<uint8_t, kRowCells> bytes{};
  for (int start = column1; start <= column2;) {
    const uint8_t attribute = cells[start - 1].attr;
    int end = start;
    size_t count = 0;
    for (; end <= column2 && cells[end - 1].attr == attribute; ++end) {
      // A blanked cell keeps its place in the run as a space, so its background is painted and the
      // glyphs after it stay in their columns.
      bytes[count++] = (attribute & kAttrBlank) != 0 ? uint8_t{' '} : cells[end - 1].ch;
    }
    select_attribute_colours(context, attribute);
    PixelPoint at = cell_to_pixel(context, start - context.draw.view_left, row - context.draw.view_top);
    text_at(context, at.x, at.y, std::span<const uint8_t>(bytes.data(), count));
    start = end;
  }
}

char16_t cell_glyph(const DrawState& d, Cell cell) {
  return (cell.attr & kAttrBlank) != 0 ? u' ' : glyph_for(cell.ch, d.glyph_set);
}

void draw_row(TerminalContext& context, int row, int column1, int column2) {
  DrawState& d = context.draw;
  const Cell* cells = context.screen_row(row);
  PixelPoint start = cell_to_pixel(context, column1 - d.view_left, row - d.view_top);
  Run run;
  run.x = start.x;
  for (int col = column1; col <= column2; ++col) {
    Cell cell = cells[col - 1];
    // flush_damage resets cached_attribute before each row, so the first cell selects its colours
    // afresh. The collected run must go out before the selection, because flush_run draws with
    // whatever colours are selected at that moment.
    if (cell.attr != d.cached_attribute) {
      flush_run(context, run, start.y);
      select_attribute_colours(context, cell.attr);
      run.x = start.x + (col - column1) * d.cell_width;
    }
    char16_t glyph = cell_glyph(d, cell);
    run.glyphs[run.length++] = glyph;
    run.has_ink = run.has_ink || !glyph_is_blank(glyph);
  }
  flush_run(context, run, start.y);
}

// Records that columns column1..column2 of screen row `row` need `kind`. A span of the same
// kind that touches the row's pending span joins it; anything else flushes the pending damage
// first, so the canvas sees the draws in the order they were asked for.
void mark_damage(TerminalContext& context, int row, int column1, int column2, DamageKind kind) {
  Damage& damage = context.draw.damage;
  RowDamage& span = damage.rows[static_cast<size_t>(row - 1)];
  if (span.kind != DamageKind::None) {
    // Adjacent spans join as well as overlapping ones: with 5..8 pending, 9..10 extends it to
    // 5..10, while 11..12 leaves a gap and forces a flush. Only positions are kept; the cells are
    // read at flush time, so code that moves or replaces them for other reasons than this span
    // must flush first.
    if (span.kind == kind && column1 <= span.last + 1 && column2 + 1 >= span.first) {
      span.first = std::min(span.first, column1);
      span.last = std::max(span.last, column2);
      return;
    }
    flush_damage(context);
  }
  // The flush above emptied every row, this one included, so the new span overwrites nothing still
  // waiting to be drawn.
  span = RowDamage{column1, column2, kind};
  damage.pending = true;
}

}  // namespace

// Rows are numbered from 1 and stored at row - 1; the flush loop and mark_damage rely on one entry
// for each screen row.
static_assert(std::tuple_size_v<decltype(Damage::rows)> == kScreenRows);

void flush_damage(TerminalContext& context) {
  DrawState& d = context.draw;
  if (!d.damage.pending) return;
  // Cleared before drawing, so a flush_damage call reached from inside the loop returns at once.
  d.damage.pending = false;
  const int bottom = detail::client_height(context);
  for (int row = 1; row <= kScreenRows; ++row) {
    // Each row is taken and reset in one step, so without a canvas its damage is dropped rather
    // than kept for later.
    RowDamage span = std::exchange(d.damage.rows[static_cast<size_t>(row - 1)], RowDamage{});
    if (span.kind == DamageKind::None || d.canvas == nullptr) continue;
    if (span.kind == DamageKind::Write) {
      write_row(context, row, span.first, span.last);
    } else if (cell_to_pixel(context, 1, row - d.view_top).y < bottom) {
      // Forces draw_row to select colours again, since the slots or remap flags may have changed
      // under the same attribute value.
      d.cached_attribute = kNoCachedAttribute;
      draw_row(context, row, span.first, span.last);
    }
  }
}

void draw_screen_run(TerminalContext& context, int row, int column1, int column2) {
  if (context.draw.canvas == nullptr || row < 1 || row > kScreenRows) return;
  column1 = std::max(column1, 1);
  // The span is cut to the row here because write_row indexes the cells and its fixed buffer
  // without checking.
  column2 = std::min({column2, int{context.columns}, kRowCells});
  if (column1 <= column2) mark_damage(context, row, column1, column2, DamageKind::Write);
}

void select_attribute_colours(TerminalContext& context, uint8_t attribute) {
  DrawState& d = context.draw;
  select_base_colours(d, attribute);
  apply_underline_rules(d, attribute);
  d.cached_attribute = attribute;
}

CellColours selected_colours(const DrawState& draw) {
  // The pair is glyph colour, then cell colour; swap exchanges the two stored colours without
  // altering them.
  return draw.swap ? CellColours{draw.back_colour, draw.text_colour} : CellColours{draw.text_colour, draw.back_colour};
}

void draw_text_at(TerminalContext& context, int x, int y, std::span<const uint8_t> bytes) {
  flush_damage(context);
  text_at(context, x, y, bytes);
}

void draw_char_at(TerminalContext& context, int x, int y, uint8_t ch) {
  // The span points at the parameter itself, which is enough because text_at converts the byte
  // before this call returns.
  draw_text_at(context, x, y, std::span<const uint8_t>(&ch, 1));
}

void draw_screen_cell(TerminalContext& context, int row, int column) {
  if (context.draw.canvas == nullptr) return;
  // A cell outside the screen is ignored, not moved to the nearest edge as the ends of a run are
  // in draw_screen_run.
  if (row < 1 || row > kScreenRows || column < 1 || column > std::min(int{context.columns}, kRowCells)) return;
  mark_damage(context, row, column, column, DamageKind::Write);
}

void draw_cells(TerminalContext& context, int column1, int row1, int column2, int row2) {
  DrawState& d = context.draw;
  if (d.canvas == nullptr) return;
  // Tested on the arguments as passed, before the view clips them, so a full-screen request erases
  // the margin and the rest of the window even when the view is scrolled.
  if (column1 == 1 && row1 == 1 && column2 == context.columns && row2 == kScreenRows) erase_window(context);
  column1 = std::max({column1, 1, d.view_left + 1});
  column2 = std::min({column2, int{context.columns}, kRowCells});
  row1 = std::max({row1, 1, d.view_top + 1});
  row2 = std::min(row2, kScreenRows);
  if (column1 > column2) return;
  for (int row = row1; row <= row2; ++row) mark_damage(context, row, column1, column2, DamageKind::Draw);
}

void repaint_pixel_rect(TerminalContext& context, int x, int y, int width, int height) {
  DrawState& d = context.draw;
  if (d.canvas == nullptr || width <= 0 || height <= 0) return;
  PixelPoint first = pixel_to_cell(context, x, y);
  PixelPoint last = pixel_to_cell(context, x + width - 1, y + height - 1);
  // The touched range grows by one cell on every side before it is cut to the screen: cells 4 to 6
  // become 3 to 7 with view_left at 0.
  int column1 = std::max(first.x + d.view_left - 1, 1);
  int column2 = std::min(last.x + d.view_left + 1, int{context.columns});
  int row1 = std::max(first.y + d.view_top - 1, 1);
  int row2 = std::min(last.y + d.view_top + 1, kScreenRows);
  if (column1 > column2 || row1 > row2) return;
  // Must stay the same test as in draw_cells, which erases the whole window for this range; any
  // smaller range has to be filled here, since blank runs are not drawn.
  bool whole = column1 == 1 && row1 == 1 && column2 == context.columns && row2 == kScreenRows;
  // The front-end draws the caret over the image, so a repaint never hides it.
  if (!whole) detail::fill_cells(context, column1, row1, column2, row2, detail::back_colour(context));
  draw_cells(context, column1, row1, column2, row2);
}

void erase_window(TerminalContext& context) {
  if (context.draw.canvas == nullptr) return;
  // Earlier damage is drawn before the fill, so it cannot reappear on the erased window at a later
  // flush.
  flush_damage(context);
  context.draw.canvas->fill_rect(0, 0, detail::client_width(context), detail::client_height(context),
                                 detail::back_colour(context));
}

void repaint_rows(TerminalContext& context, int row1, int row2) {
  DrawState& d = context.draw;
  row1 = std::max({row1, 1, d.view_top + 1});
  row2 = std::min(row2, kScreenRows);
  if (d.canvas == nullptr || row1 > row2) return;
  flush_damage(context);
  int top = cell_to_pixel(context, 1, row1 - d.view_top).y;
  // The fill starts at pixel 0 and spans the client width, so the left margin and the space beyond
  // the last column are cleared too, which fill_cells would leave at the margin.
  d.canvas->fill_rect(0, top, detail::client_width(context), (row2 - row1 + 1) * d.cell_height,
                      detail::back_colour(context));
  draw_cells(context, 1, row1, context.columns, row2);
}

}  // namespace kivra
