// The screen verbs every family shares: cursor movement, tab and back tab, erasing and
// clearing, insert and delete of characters and lines, scrolling with the protected flags,
// and the column mode. Rows and columns are 1-based screen coordinates; the cursor stays on
// rows 1..24 and columns 1..columns.
//
// Protected fields are the family's policy (TerminalContext::verb_policy): a family with
// protected fields has protect_enabled and protected_map bind cursor movement, tab, erase and
// insert/delete; the flags move with their rows whatever the policy says.
#pragma once

#include <cstdint>

#include "terminal/screen/terminal_context.h"

namespace kivra::verbs {

bool is_protected(const TerminalContext& context, int row, int column);
void set_protected(TerminalContext& context, int row, int column, bool on);
// Moves the cursor off a protected cell to the nearest unprotected one, when protection is on.
void settle_forward(TerminalContext& context);
void settle_backward(TerminalContext& context);
void move_cursor_to(TerminalContext& context, int row, int column);  // an address: then settle

void cursor_left(TerminalContext& context);
// True when auto wrap took the cursor to the next row (a line feed).
bool cursor_right(TerminalContext& context);
void cursor_up(TerminalContext& context);           // stops at row 1
void cursor_up_wrapping(TerminalContext& context);  // from row 1 to row 24
void reverse_line_feed(TerminalContext& context);   // on row 1 the page scrolls down
void cursor_down(TerminalContext& context);
void carriage_return(TerminalContext& context);
// Down a row; past row 24 the page scrolls up with scroll_mode, else the cursor goes home.
void line_feed(TerminalContext& context);
void cursor_home(TerminalContext& context);
void tab(TerminalContext& context);
void back_tab(TerminalContext& context);

void erase_to_line_end(TerminalContext& context, uint8_t ch);
void erase_to_page_end(TerminalContext& context, uint8_t ch);
void erase_cursor_row(TerminalContext& context, uint8_t ch);
// With protection on: the unprotected cells become ch, then home. Without: all 24 rows become
// ch with attribute 0, the protected flags and protect_mode are cleared, and the cursor homes.
void clear_with(TerminalContext& context, uint8_t ch);
void blank_column_down(TerminalContext& context);
void fill_screen(TerminalContext& context, uint8_t ch);

// These four do nothing while protection is on.
void insert_char(TerminalContext& context);
void delete_char(TerminalContext& context);
void insert_line(TerminalContext& context);
void delete_line(TerminalContext& context, int row);
// The whole page up one line whatever protection says: a line feed or wrap at the bottom.
void scroll_page_up(TerminalContext& context);

void set_wide_mode(TerminalContext& context, bool wide);
void redraw_rows(TerminalContext& context, int row1, int row2);

}  // namespace kivra::verbs
