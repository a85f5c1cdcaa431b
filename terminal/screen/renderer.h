// Drawing the screen buffer on the canvas: attribute colours, characters and runs of cells,
// repaints, the caret, the fonts and the view over the 25-row screen. The state lives in
// TerminalContext::draw. Without a canvas every drawing call does nothing.
//
// The cell draws (draw_screen_cell, draw_screen_run, draw_cells and the cell part of the
// repaints) mark damage; flush_damage turns it into canvas calls, once per turn from
// update_cursor. Every other canvas call, and anything that moves the view or changes the
// font or the column mode, flushes the pending damage first, so draws land where and in the
// order they were asked for and a scroll still moves the pixels already drawn.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "terminal/screen/terminal_context.h"

namespace kivra {

inline constexpr std::u16string_view kFontInvalidText = u"Norhaven font invalid";

// Sets text colour, background colour and swap for an attribute byte, and the cached attribute.
void select_attribute_colours(TerminalContext& context, uint8_t attribute);

// The colours a draw uses now: with swap the cell takes the text colour and the glyph the
// background colour.
struct CellColours {
  Rgb glyph;
  Rgb cell;
  friend bool operator==(CellColours, CellColours) = default;
};
CellColours selected_colours(const DrawState& draw);

// One character, or a run of bytes (one glyph each), in the selected colours at the cell
// whose top-left pixel cell_to_pixel gave. Nothing is drawn left of view column 1 or above
// view row 1.
void draw_char_at(TerminalContext& context, int x, int y, uint8_t ch);
void draw_text_at(TerminalContext& context, int x, int y, std::span<const uint8_t> bytes);

// Selects the cell's colours and draws screen cell (row 1..25, column 1..columns) where the
// view shows it: the usual end of a family's display_char.
void draw_screen_cell(TerminalContext& context, int row, int column);
// What draw_screen_cell does for each cell of screen row `row` from column1 to column2, in one
// draw per run of equal attribute: the end of a family's run of written characters.
void draw_screen_run(TerminalContext& context, int row, int column1, int column2);

// Draws cells (column1, row1)..(column2, row2) from the buffer: one draw per run of equal
// attribute, runs of plain blanks skipped (the background is already there) unless swap is
// on. The whole screen (1, 1, columns, 25) erases the window first.
void draw_cells(TerminalContext& context, int column1, int row1, int column2, int row2);

// Redraws the cells a pixel rectangle touches, one cell of margin on each side, clipped to
// the screen; paints them in the background colour first.
void repaint_pixel_rect(TerminalContext& context, int x, int y, int width, int height);
// Paints the whole client area in ColorBack.
void erase_window(TerminalContext& context);
// Paints screen rows row1..row2 across the whole client width in ColorBack and draws their
// cells again: the repaint after a family rewrote whole rows.
void repaint_rows(TerminalContext& context, int row1, int row2);

// Draws the damaged cells from the buffer: one draw per run of equal attribute, and blank runs
// skipped where the background was painted clean.
void flush_damage(TerminalContext& context);

// After each message: flushes the damage, brings the cursor into view when it moved
// (cursor_moved 1), places the caret (1 or 2), then cursor_moved = 0.
void update_cursor(TerminalContext& context);
// Only while the window has the focus: show (place and show) or hide the caret.
void set_caret_visible(TerminalContext& context, bool show);
// The front-end reports focus changes; the caret exists only while focused.
void set_focus(TerminalContext& context, bool focused);
// Changes the caret shape and places it again.
void set_caret_style(TerminalContext& context, CaretStyle style);

// Refits the view to the client area (start-up, font change, resize).
void compute_view(TerminalContext& context);
// Client area changed: records the size, recomputes the view and repaints everything.
void client_resized(TerminalContext& context);
// Moves the view by a signed count of rows or columns, clamped to the screen.
void scroll_view_rows(TerminalContext& context, int count);
void scroll_view_columns(TerminalContext& context, int count);
// Scrolls the view so the cursor lands on the first or last visible row or column, by the
// session's AutoScroll bits.
void auto_scroll_to_cursor(TerminalContext& context);

struct ScrollBarState {
  int minimum = 0;
  int maximum = 0;
  int page = 0;
  int position = 0;
};
ScrollBarState vertical_scroll_bar(const TerminalContext& context);    // 0..24
ScrollBarState horizontal_scroll_bar(const TerminalContext& context);  // 0..columns - 1

// Selects the screen font for font_size, reads its metrics, reshapes the caret, applies the
// column mode and refits the view. False when no font could be made: the caller shows
// kFontInvalidText in a warning box.
bool select_fonts(TerminalContext& context);
// Steps font_size through its ring (next, or previous), re-selects the fonts, repaints the
// window and sets cursor_moved = 2. A size not in the ring is re-applied unchanged.
bool change_font_size(TerminalContext& context, bool previous);

}  // namespace kivra
