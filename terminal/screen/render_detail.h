// Helpers shared by the screen operations and the renderer; not part of the public interface.
#pragma once

#include "terminal/screen/terminal_context.h"

namespace kivra::detail {

int client_width(const TerminalContext& context);
int client_height(const TerminalContext& context);
Rgb back_colour(const TerminalContext& context);  // ColorBack

// Floor division for pixel-to-cell mapping; `divisor` below 1 counts as 1.
int floor_div(int value, int divisor);

// Paints the cells (column1, row1)..(column2, row2) in one colour, clipped to the view's
// cell area (nothing lands in the left margin or above view row 1).
void fill_cells(TerminalContext& context, int column1, int row1, int column2, int row2, Rgb colour);

// Paints a pixel rectangle in ColorBack and draws the cells it touches.
void repaint_area(TerminalContext& context, int x, int y, int width, int height);

}  // namespace kivra::detail
