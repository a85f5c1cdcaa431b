// The screen operations every family shares: status row, clearing, erasing, scrolling and the
// column mode. Each changes the buffer and draws on the canvas at once (the canvas may batch
// within one message turn). Rows and columns are 1-based screen coordinates.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "terminal/screen/terminal_context.h"

namespace kivra {

struct PixelPoint {
  int x = 0;
  int y = 0;
};

// The pixel geometry, the one place it is decided: view column c (screen column - view_left)
// and view row r (screen row - view_top), both 1-based, put the cell's left edge at
// x = c x cell_width + 1 (one empty cell on the left) and its top edge at
// y = descent + 1 + (r - 1) x cell_height (cell_origin_y), so view row 1 starts one pixel
// below the font's descent. Everything that turns cells into pixels goes through here.
PixelPoint cell_to_pixel(const TerminalContext& context, int view_column, int view_row);
// The inverse: the view column and row of a pixel (floor division, so it may be 0 or less).
PixelPoint pixel_to_cell(const TerminalContext& context, int x, int y);

// Writes text at a column of the status row with attribute 0x40 and draws it in the status
// colour. The text is cut at the end of the row (column 132, or `columns` when fewer); a
// column below 1 or past the row writes nothing.
void status_write(TerminalContext& context, int column, std::span<const uint8_t> text);
void status_write(TerminalContext& context, int column, std::string_view text);
void status_save(TerminalContext& context);     // row_bytes of the status row to the save area
void status_restore(TerminalContext& context);  // back from the save area, and drawn
void status_clear(TerminalContext& context);    // `columns` cells of space / 0x40, painted

// Paints the window in the background colour, homes the cursor and blanks buffer rows 0..23
// and the whole status row with blank_cell.
void clear_screen(TerminalContext& context);

// Paints the rectangle of cells (column1, row1)..(column2, row2) in the background colour, or
// in the text colour for inverse fields. Columns are capped at columns + 1. The buffer is not
// changed.
void erase_cells(TerminalContext& context, int column1, int row1, int column2, int row2, bool use_text_colour);

// Scrolls screen rows top_row..24 up by one. With top_row 1 the row leaving memory goes to the
// scrollback first. The buffer rows from top_row to the last memory row move up (top_row
// counted from buffer row 0 with `whole_memory`, else from page_offset); the last memory row's
// `columns` cells become blank_cell. Pixels move; only the uncovered row is painted.
void scroll_up(TerminalContext& context, int top_row, bool whole_memory);
// The reverse for rows row..24: the buffer rows from `row` to the last memory row move down,
// row's `columns` cells become blank_cell.
void scroll_down(TerminalContext& context, int row);

// rows = 25; columns and row_bytes from wide_mode; wide_mode_previous = wide_mode; the
// screen's pixel extent recomputed. The view is not recomputed here.
void apply_column_mode(TerminalContext& context);

// Hands the first `columns` cells of a buffer row to the scrollback, when one is attached.
// scroll_up uses it; so do the families that scroll memory themselves.
void scrollback_add_buffer_row(TerminalContext& context, int buffer_row);

// Fills `count` cells of screen row `row` from `column` with blank_cell, clipped to the row.
void blank_cells(TerminalContext& context, int row, int column, int count);

}  // namespace kivra
