// Creating the terminal context: buffer layout and initial values.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/screen/screen_fixture.h"

namespace kivra::testing {
namespace {

// Checks the memory layout and starting state of a terminal context, and the limits on its cursor.
// The screen is one block of 73 rows of 264 bytes, that is 132 cells of two bytes, whatever width
// is displayed. Pages are views into that block, and its last row holds the status line. Byte
// offsets measured from the start of the block show that the cell accessors follow this layout.
static_assert(sizeof(TerminalContext::screen_cells) == 73 * 264);
static_assert(sizeof(TerminalContext::status_save_area) == 264);
static_assert(sizeof(TerminalContext::host_input_buffer) == 32000);

class ContextCreation : public ScreenFixture {};

TEST_F(ContextCreation, BufferStartsAsSpacesWithAttributeZero) {
  EXPECT_TRUE(std::all_of(context->screen_cells.begin(), context->screen_cells.end(),
                          [](Cell c) { return c == Cell{' ', 0}; }));
  // The save area starts as zero bytes, not as spaces like the screen.
  EXPECT_TRUE(std::all_of(context->status_save_area.begin(), context->status_save_area.end(),
                          [](Cell c) { return c == Cell{0, 0}; }));
}

TEST_F(ContextCreation, CellAddressingUsesTheFixedStrideAndPageOffset) {
  const auto* base = reinterpret_cast<const uint8_t*>(context->screen_cells.data());
  // Distance in bytes from the first cell; cell_at() returns a reference into the block, so its
  // address can be measured.
  auto offset_of = [base](const Cell& cell) { return reinterpret_cast<const uint8_t*>(&cell) - base; };
  EXPECT_EQ(offset_of(context->cell_at(1, 1)), 0);
  // One whole row and two cells: (132 + 2) * 2 = 268. The stride is 132 cells although the context
  // is 80 columns wide.
  EXPECT_EQ(offset_of(context->cell_at(2, 3)), (1 * 132 + 2) * 2);
  EXPECT_EQ(offset_of(context->status_cell(5)), (72 * 132 + 4) * 2);
  // Row 25 is the same cell as status_cell(5): it maps to the block's last row, index 72, and not
  // to index 24.
  EXPECT_EQ(offset_of(context->cell_at(25, 5)), (72 * 132 + 4) * 2);
  context->page_offset = 24;
  // Row 1 now starts 24 rows further down, at byte 6336.
  EXPECT_EQ(offset_of(context->cell_at(1, 1)), 24 * 264);
  EXPECT_EQ(offset_of(context->cell_at(25, 1)), 72 * 264);  // the status row never pages
}

TEST_F(ContextCreation, EmulationDefaults) {
  EXPECT_EQ(context->tab_stops[1], 1);
  // Together with the line above: column 1 is the one tab stop set.
  EXPECT_EQ(std::count(context->tab_stops.begin(), context->tab_stops.end(), 1), 1);
  EXPECT_EQ(context->protected_map.size(), 24u * 132u);
  EXPECT_EQ(context->byte_budget, 1000);
  EXPECT_EQ(context->status_line_enabled, 1);
  EXPECT_EQ(context->buffer_rows, 25);
  // Byte offset of the 24th row: 23 * 264 = 6072.
  EXPECT_EQ(context->last_row_offset, 6072);
  EXPECT_EQ(context->last_memory_row(), 23);
  EXPECT_EQ(context->cursor_row, 1);
  EXPECT_EQ(context->cursor_col, 1);
  EXPECT_EQ(context->draw.cached_attribute, kNoCachedAttribute);
  EXPECT_EQ(context->draw.caret_style, CaretStyle::Block);
  EXPECT_TRUE(context->draw.caret_visible);
  EXPECT_EQ(context->hooks, nullptr);
  EXPECT_FALSE(context->scrollback_add_line);
  // The context points at the caller's settings and holds no copy, so they must outlive it.
  EXPECT_EQ(context->settings, &settings);
  EXPECT_EQ(context->draw.canvas, &canvas);
}

// Whatever a caller hands the cursor, it stays on rows 1..24 and columns 1..columns, and a
// narrower row takes a cursor past its end to its last column.
TEST_F(ContextCreation, CursorStaysOnThePage) {
  // Row and column are limited separately: {-5, 81} gives row 1 and, at 80 columns, column 80. Row
  // 25 is cut to 24, which keeps the cursor off the status line.
  const struct { int row, col, want_row, want_col; } cases[] = {
      {0, 0, 1, 1}, {-5, 81, 1, 80}, {25, 40, 24, 40}, {12, 80, 12, 80}, {1000, -1000, 24, 1},
  };
  for (const auto& c : cases) {
    context->set_cursor(c.row, c.col);
    EXPECT_EQ(context->cursor_row, c.want_row) << c.row;
    EXPECT_EQ(context->cursor_col, c.want_col) << c.col;
  }
  context->set_columns(kRowCells);
  // A plain assignment is limited as well, not just set_cursor(), so code that writes the field
  // directly cannot leave the row.
  context->cursor_col = 200;
  EXPECT_EQ(context->cursor_col, kRowCells);
  context->set_columns(80);
  EXPECT_EQ(context->columns, 80);
  EXPECT_EQ(context->row_bytes, 160);
  // The cursor stood at the end of the wide row and is pulled back by the change of width itself.
  EXPECT_EQ(context->cursor_col, 80);
}

}  // namespace
}  // namespace kivra::testing
