// The shared screen operations: status row, clear, erase, scroll, column mode.
#include <gtest/gtest.h>

#include <vector>

#include "tests/screen/screen_fixture.h"

namespace kivra::testing {
namespace {

// Checks the operations that change the screen buffer and the canvas together: status row, clear,
// erase, scrolling and column mode. The tests mark the buffer rows, run one operation, and compare
// both the cells that moved or stayed and the fills and pixel moves the canvas recorded. Screen
// rows 1 to 24 are a window on a longer memory that begins at page_offset, so several tests also
// look at rows outside that window. Much of the checking concerns how far an operation reaches:
// the columns in use, the full 132 cells, the page or the whole memory.
class ScreenOps : public ScreenFixture {
 protected:
  int top_of(int row) const { return 5 + (row - 1) * 16; }  // rows start at descent + 1

  // Gives every buffer row 0..71 a distinct character across all 132 cells.
  void fill_memory() {
    // The remainder repeats the marks after 64 rows: row 64 has the mark of row 0, and row 71 has
    // '7' like row 7. Rows 64 apart can't be told from each other by their mark.
    for (int row = 0; row < kMemoryRows; ++row) {
      std::fill(context->buffer_row(row), context->buffer_row(row) + kRowCells,
                Cell{static_cast<uint8_t>('0' + row % 64), 0});
    }
  }
  uint8_t mark_of(int buffer_row) const { return static_cast<uint8_t>('0' + buffer_row % 64); }
};

TEST_F(ScreenOps, StatusWriteStoresWithStatusAttributeAndDraws) {
  // The text has 13 characters and so fills columns 31 to 43. The run is expected without a flush,
  // because status_write draws by itself.
  status_write(*context, 31, "keyboard lock");
  for (int col = 31; col <= 43; ++col) {
    EXPECT_EQ(context->status_cell(col).attr, kAttrStatus) << col;
  }
  EXPECT_EQ(context->status_cell(30), (Cell{' ', 0}));
  EXPECT_EQ(context->status_cell(44), (Cell{' ', 0}));
  EXPECT_EQ(context->status_cell(31).ch, 'k');
  ASSERT_EQ(canvas.runs.size(), 1u);
  EXPECT_EQ(canvas.runs[0].glyphs, u"keyboard lock");
  EXPECT_EQ(canvas.runs[0].top, top_of(25));
  EXPECT_EQ(canvas.runs[0].glyph, kWhite);
}

TEST_F(ScreenOps, StatusWriteIsClippedToTheRow) {
  struct Case {
    bool wide;
    int column;
    int first_written;  // 0: nothing written
    int last_written;
  };
  // A start inside the row is cut at its right end: from 125 the first 8 characters fit in 132
  // columns, from 75 the first 6 fit in 80. A start outside the row writes nothing, even at -5,
  // where the text would reach column 7.
  for (Case c : {Case{true, 125, 125, 132}, Case{true, 132, 132, 132}, Case{true, 133, 0, 0},
                 Case{false, 75, 75, 80}, Case{false, 81, 0, 0}, Case{false, 0, 0, 0},
                 Case{false, -5, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << "wide " << c.wide << " column " << c.column);
    settings.Columns = c.wide ? 1 : 0;
    // The column setting is read when the context is made, so each case needs a new one, which
    // also brings back an empty status row.
    make_context();
    // The buffer row before the status row is kept for comparison, since a store at a column below
    // 1 could land there.
    std::vector<Cell> row_before(context->buffer_row(kStatusBufferRow - 1),
                                 context->buffer_row(kStatusBufferRow - 1) + kRowCells);
    status_write(*context, c.column, "keyboard lock");
    for (int col = 1; col <= kRowCells; ++col) {
      bool written = c.first_written != 0 && col >= c.first_written && col <= c.last_written;
      EXPECT_EQ(context->status_cell(col).attr, written ? kAttrStatus : 0) << col;
    }
    EXPECT_TRUE(std::equal(row_before.begin(), row_before.end(), context->buffer_row(kStatusBufferRow - 1)));
    size_t drawn = canvas.runs.empty() ? 0 : canvas.runs[0].glyphs.size();
    EXPECT_EQ(drawn, c.first_written == 0 ? 0u : static_cast<size_t>(c.last_written - c.first_written + 1));
  }
}

TEST_F(ScreenOps, StatusSaveRestoreAndClear) {
  status_write(*context, 1, "Block ");
  status_save(*context);
  status_clear(*context);
  EXPECT_EQ(context->status_cell(1), (Cell{' ', kAttrStatus}));
  EXPECT_EQ(context->status_cell(80), (Cell{' ', kAttrStatus}));
  // The clear fills 80 cells with the status attribute, and the cells past the column count keep
  // attribute 0.
  EXPECT_EQ(context->status_cell(81), (Cell{' ', 0}));  // only `columns` cells
  canvas.clear_records();
  status_restore(*context);
  flush_damage(*context);
  EXPECT_EQ(context->status_cell(1), (Cell{'B', kAttrStatus}));
  // Restoring brings the attributes back as well: column 7 was never written before the save, so
  // it loses the status attribute the clear gave it.
  EXPECT_EQ(context->status_cell(7), (Cell{' ', 0}));
  EXPECT_EQ(canvas.picture_text(25, 1, 5), u"Block");
}

TEST_F(ScreenOps, ClearScreenBlanksTheFirstPageAndHomesTheCursor) {
  settings.EmulationType = 4;  // HP: blank cells carry attribute 0
  make_context();
  fill_memory();
  // With this offset screen row 1 is buffer row 24 and screen row 24 is buffer row 47. The clear
  // works on buffer rows 0 to 23 whatever page is showing.
  context->page_offset = 24;  // showing page 2
  context->cursor_row = 10;
  context->cursor_col = 40;
  status_write(*context, 31, "Print Only");
  clear_screen(*context);
  for (int row = 0; row < 24; ++row) {
    // Index 131 is the last cell of the row: the clear goes past the 80 columns in use, unlike the
    // blanking done by a scroll.
    EXPECT_EQ(context->buffer_row(row)[131], (Cell{' ', 0})) << row;
  }
  EXPECT_EQ(context->cell_at(1, 1).ch, mark_of(24));  // the displayed page keeps its characters
  EXPECT_EQ(context->cell_at(24, 132).ch, mark_of(47));
  EXPECT_EQ(context->status_cell(31), (Cell{' ', 0}));
  EXPECT_EQ(context->cursor_row, 1);
  EXPECT_EQ(context->cursor_col, 1);
  // The flag leaves the caret to the next update_cursor, which acts on the new position.
  EXPECT_EQ(context->cursor_moved, kCursorMoved);
  ASSERT_FALSE(canvas.fills.empty());
  EXPECT_EQ(canvas.fills.back().width, canvas.client_width());
  EXPECT_EQ(canvas.fills.back().height, canvas.client_height());
}

TEST_F(ScreenOps, EraseCellsPaintsOnlyAndCapsColumns) {
  put_text(*context, 2, 1, "keep");
  // erase_cells paints with the colours selected last, so the attribute has to be chosen before
  // the call.
  select_attribute_colours(*context, kAttrInverse);
  // Columns 1 to 200 are cut to 1 to 81, which is 648 pixels; rows 2 to 3 are 32 pixels high.
  erase_cells(*context, 1, 2, 200, 3, true);
  ASSERT_EQ(canvas.fills.size(), 1u);
  EXPECT_EQ(canvas.fills[0].width, 81 * 8);  // capped at columns + 1
  EXPECT_EQ(canvas.fills[0].height, 2 * 16);
  EXPECT_EQ(canvas.fills[0].colour, kTeal);  // the text colour of an inverse field
  EXPECT_EQ(row_text(*context, 2, 1, 4), "keep");
  erase_cells(*context, 5, 2, 6, 2, false);
  EXPECT_EQ(canvas.fills.back().colour, kWhite);
}

TEST_F(ScreenOps, ScrollUpFromTheTopFeedsTheScrollbackAndBlanksOnlyTheColumns) {
  fill_memory();
  std::vector<std::vector<Cell>> kept;
  // The span is a view of a buffer row that the scroll overwrites, so the cells are copied while
  // the callback runs.
  context->scrollback_add_line = [&kept](std::span<const Cell> row) { kept.emplace_back(row.begin(), row.end()); };
  scroll_up(*context, 1, false);
  // The top row is handed over before the rows move, and with 80 cells, the columns in use, not
  // 132.
  ASSERT_EQ(kept.size(), 1u);
  ASSERT_EQ(kept[0].size(), 80u);
  EXPECT_EQ(kept[0][0].ch, mark_of(0));
  EXPECT_EQ(context->cell_at(1, 1).ch, mark_of(1));
  // The move itself carries all 132 cells of a row, whereas the blanking of row 24 stops at column
  // 80. Row 24 therefore keeps its old mark from column 81 on.
  EXPECT_EQ(context->cell_at(23, 132).ch, mark_of(23));
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(context->cell_at(24, col), context->blank_cell) << col;
  for (int col = 81; col <= 132; ++col) EXPECT_EQ(context->cell_at(24, col).ch, mark_of(23)) << col;
  EXPECT_EQ(context->buffer_row(24)[0].ch, mark_of(24));  // memory past the page untouched
  EXPECT_EQ(context->cursor_moved, kCursorMoved);
  // One pixel move of rows 1..24 and the uncovered row painted.
  ASSERT_EQ(canvas.bands.size(), 1u);
  EXPECT_EQ(canvas.bands[0].top, top_of(1));
  EXPECT_EQ(canvas.bands[0].height, 24 * 16);
  EXPECT_EQ(canvas.bands[0].dy, -16);
  ASSERT_EQ(canvas.fills.size(), 1u);
  // Row 24 begins at 5 + 23 * 16 = 373.
  EXPECT_EQ(canvas.fills[0].y, top_of(24));
  EXPECT_EQ(canvas.fills[0].height, 16);
}

TEST_F(ScreenOps, ScrollUpBelowTheTopKeepsRowsAboveAndTheScrollback) {
  fill_memory();
  int calls = 0;
  context->scrollback_add_line = [&calls](std::span<const Cell>) { ++calls; };
  scroll_up(*context, 5, false);
  // Lines go to the scrollback when the scroll starts at row 1; here the line that is lost comes
  // from the middle of the screen.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(context->cell_at(4, 1).ch, mark_of(3));
  EXPECT_EQ(context->cell_at(5, 1).ch, mark_of(5));
  EXPECT_EQ(context->cell_at(24, 1), context->blank_cell);
  scroll_up(*context, 24, false);  // the last row only blanks
  EXPECT_EQ(context->cell_at(23, 1).ch, mark_of(23));
  // Start rows outside 1 to 24 change nothing; 25 is the status row.
  for (int bad : {0, 25, -1}) scroll_up(*context, bad, false);  // ignored
  EXPECT_EQ(context->cell_at(23, 1).ch, mark_of(23));
}

TEST_F(ScreenOps, ScrollUpInAShortWindowDrawsTheRowNowAtTheLowerEdge) {
  canvas.resize(canvas.client_width(), 10 * 16);  // rows 1..10 visible
  // Resizing the canvas does not tell the context, so the view has to be computed again before the
  // scroll.
  compute_view(*context);
  fill_memory();
  context->cell_at(11, 1) = Cell{'N', 0};
  canvas.clear_records();
  // Row 11 was below the client and has no pixels to move, so its text must be drawn from the
  // buffer once it is row 10. The move covers 160 - 5 = 155 pixels.
  scroll_up(*context, 1, false);
  flush_damage(*context);
  ASSERT_EQ(canvas.bands.size(), 1u);
  EXPECT_EQ(canvas.bands[0].height, 10 * 16 - top_of(1));  // cut by the client's lower edge
  EXPECT_EQ(canvas.picture(1, 10).glyph, u'N');  // old row 11, now row 10
}

TEST_F(ScreenOps, ScrollUpOfWholeMemoryInHpFullMemory) {
  settings.EmulationType = 4;
  make_context();
  fill_memory();
  // last_row_offset counts in steps of kRowStride, page_offset in rows.
  context->last_row_offset = 71 * kRowStride;
  context->page_offset = 48;
  std::vector<uint8_t> first_chars;
  context->scrollback_add_line = [&first_chars](std::span<const Cell> row) { first_chars.push_back(row[0].ch); };
  // With true the scroll covers buffer rows 0 to 71 although the page shown starts at 48, so row 0
  // is the line that leaves and row 71 becomes blank.
  scroll_up(*context, 1, true);
  ASSERT_EQ(first_chars.size(), 1u);
  EXPECT_EQ(first_chars[0], mark_of(0));
  EXPECT_EQ(context->buffer_row(0)[0].ch, mark_of(1));
  EXPECT_EQ(context->buffer_row(70)[0].ch, mark_of(71));
  EXPECT_EQ(context->buffer_row(71)[0], (Cell{' ', 0}));
}

TEST_F(ScreenOps, ScrollDownOpensABlankRow) {
  fill_memory();
  // Old rows 3 to 23 move down by one and old row 24 is dropped; the memory after the page does
  // not receive it.
  scroll_down(*context, 3);
  EXPECT_EQ(context->cell_at(2, 1).ch, mark_of(1));
  EXPECT_EQ(context->cell_at(3, 1), context->blank_cell);
  EXPECT_EQ(context->cell_at(3, 81).ch, mark_of(2));  // beyond `columns` untouched
  EXPECT_EQ(context->cell_at(4, 1).ch, mark_of(2));
  EXPECT_EQ(context->cell_at(24, 1).ch, mark_of(22));
  EXPECT_EQ(context->buffer_row(24)[0].ch, mark_of(24));
  ASSERT_EQ(canvas.bands.size(), 1u);
  EXPECT_EQ(canvas.bands[0].top, top_of(3));
  EXPECT_EQ(canvas.bands[0].dy, 16);
  ASSERT_EQ(canvas.fills.size(), 1u);
  EXPECT_EQ(canvas.fills[0].y, top_of(3));
}

TEST_F(ScreenOps, ScrollsWithoutCanvasOrScrollbackOnlyMoveTheBuffer) {
  // Neither a canvas nor a scrollback callback is set here, and both scrolls must cope with that.
  auto bare = create_terminal_context(settings, nullptr);
  put_text(*bare, 2, 1, "two");
  scroll_up(*bare, 1, false);
  EXPECT_EQ(row_text(*bare, 1, 1, 3), "two");
  scroll_down(*bare, 1);
  EXPECT_EQ(row_text(*bare, 2, 1, 3), "two");
}

TEST_F(ScreenOps, ApplyColumnModeSetsColumnsAndStride) {
  for (uint8_t wide : {uint8_t{0}, uint8_t{1}}) {
    context->wide_mode = wide;
    // A wrong row count is put in first to show that the call sets it back to 25, status row
    // included.
    context->rows = 3;
    apply_column_mode(*context);
    EXPECT_EQ(context->rows, 25);
    EXPECT_EQ(context->columns, wide ? 132 : 80);
    // A cell takes two bytes: 132 * 2 = 264 and 80 * 2 = 160.
    EXPECT_EQ(context->row_bytes, wide ? 264 : 160);
    EXPECT_EQ(context->wide_mode_previous, wide);
    // The extra column is the left margin, so the widths are 81 * 8 = 648 and 133 * 8 = 1064.
    EXPECT_EQ(context->draw.screen_pixel_width, (context->columns + 1) * 8);
    EXPECT_EQ(context->draw.screen_pixel_height, 25 * 16);
  }
}

}  // namespace
}  // namespace kivra::testing
