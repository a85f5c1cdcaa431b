// Drawing cells from the buffer: runs, blanks, the status row and repaints.
#include <gtest/gtest.h>

#include "tests/screen/screen_fixture.h"

namespace kivra::testing {
namespace {

// Checks what reaches the canvas when buffer cells are drawn. The tests fill the buffer, ask for a
// cell, a range or a pixel rectangle, and then call flush_damage, because drawing cells marks
// damage and the flush turns it into runs and fills. The recording canvas keeps those records and
// also a picture of the cells they leave behind. The two helpers give the pixel position of a cell
// of 8 by 16 pixels.
class RenderCells : public ScreenFixture {
 protected:
  // Cell 0 is the left margin, so column 1 starts at pixel 9, not at 1.
  int x_of(int column) const { return column * 8 + 1; }
  int top_of(int row) const { return 5 + (row - 1) * 16; }  // rows start at descent + 1
};

TEST_F(RenderCells, OneDrawPerRunOfEqualAttribute) {
  put_text(*context, 3, 1, "AB", 0);
  put_text(*context, 3, 3, "CD", kAttrInverse);
  put_text(*context, 3, 8, "E", 0);
  // draw_cells takes column, row, column, row with both ends included, while put_text and cell_at
  // take the row first.
  draw_cells(*context, 1, 3, 80, 3);
  flush_damage(*context);
  ASSERT_EQ(canvas.runs.size(), 3u);
  EXPECT_EQ(canvas.runs[0].glyphs, u"AB");
  EXPECT_EQ(canvas.runs[0].x, x_of(1));
  EXPECT_EQ(canvas.runs[0].top, top_of(3));
  EXPECT_EQ(canvas.runs[0].glyph, kNavy);
  EXPECT_EQ(canvas.runs[0].cell, kWhite);
  EXPECT_EQ(canvas.runs[1].glyphs, u"CD");
  EXPECT_EQ(canvas.runs[1].x, x_of(3));
  EXPECT_EQ(canvas.runs[1].cell, kTeal);
  // Columns 5..80 share attribute 0 and hold an "E": one run.
  EXPECT_EQ(canvas.runs[2].x, x_of(5));
  // Columns 5 to 80 are 76 cells; they do not join the first run of attribute 0, since the inverse
  // run lies between.
  EXPECT_EQ(canvas.runs[2].glyphs.size(), 76u);
  EXPECT_EQ(canvas.runs[2].glyphs.substr(0, 4), u"   E");
  EXPECT_EQ(canvas.picture_text(3, 1, 8), u"ABCD   E");
}

TEST_F(RenderCells, BlankRunsAreSkippedUnlessSwapped) {
  struct Case {
    const char* name;
    Cell cell;
    size_t runs;
    char16_t glyph;
  };
  // Ordinary blanks need no draw, but an inverse blank shows the swapped cell colour and must be
  // painted. The blank attribute hides the X, so it counts as a space in both cases.
  for (Case c : {Case{"plain spaces", Cell{' ', 0}, 0, u' '},
                 Case{"clear character", Cell{160, kAttrLow}, 0, u' '},
                 Case{"inverse spaces", Cell{' ', kAttrInverse}, 1, u' '},
                 Case{"blank attribute", Cell{'X', kAttrBlank}, 0, u' '},
                 Case{"blank inverse", Cell{'X', kAttrBlank | kAttrInverse}, 1, u' '},
                 Case{"text", Cell{'X', 0}, 1, u'X'}}) {
    SCOPED_TRACE(c.name);
    canvas.clear_records();
    // This fills 132 cells while only 80 are drawn, so the expected run is 80 glyphs long.
    std::fill(context->screen_row(7), context->screen_row(7) + kRowCells, c.cell);
    draw_cells(*context, 1, 7, 80, 7);
    flush_damage(*context);
    ASSERT_EQ(canvas.runs.size(), c.runs);
    if (c.runs == 1) {
      EXPECT_EQ(canvas.runs[0].glyphs, std::u16string(80, c.glyph));
    }
  }
}

TEST_F(RenderCells, StatusRowIsScreenRowTwentyFive) {
  context->status_cell(2) = Cell{'S', kAttrStatus};
  context->cell_at(24, 2) = Cell{'L', 0};
  draw_cells(*context, 1, 24, 80, 25);
  flush_damage(*context);
  // The status cells around the S are spaces of attribute 0, so they add no run of their own.
  ASSERT_EQ(canvas.runs.size(), 2u);
  EXPECT_EQ(canvas.runs[0].top, top_of(24));
  EXPECT_EQ(canvas.runs[1].top, top_of(25));
  // picture takes column then row, picture_text takes row, column and count.
  EXPECT_EQ(canvas.picture(2, 25).glyph, u'S');
  EXPECT_EQ(canvas.picture(2, 25).glyph_colour, kWhite);
}

TEST_F(RenderCells, WholeScreenErasesFirstAndPartialDoesNot) {
  put_text(*context, 1, 1, "hello");
  // The range covers the full 80 by 25 screen, which is what brings on the erase of the whole
  // client, margins included.
  draw_cells(*context, 1, 1, 80, 25);
  flush_damage(*context);
  ASSERT_FALSE(canvas.fills.empty());
  const auto& erase = canvas.fills.front();
  EXPECT_EQ(erase.x, 0);
  EXPECT_EQ(erase.y, 0);
  EXPECT_EQ(erase.width, canvas.client_width());
  EXPECT_EQ(erase.height, canvas.client_height());
  EXPECT_EQ(erase.colour, kWhite);
  EXPECT_EQ(canvas.picture_text(1, 1, 5), u"hello");
  canvas.clear_records();
  draw_cells(*context, 1, 1, 10, 1);
  flush_damage(*context);
  EXPECT_TRUE(canvas.fills.empty());
}

TEST_F(RenderCells, DrawScreenCellUsesTheCellsAttributeAndGlyphSet) {
  context->cell_at(5, 10) = Cell{139, kAttrLow};
  draw_screen_cell(*context, 5, 10);
  flush_damage(*context);
  ASSERT_EQ(canvas.runs.size(), 1u);
  EXPECT_EQ(canvas.runs[0].glyphs, u"┌");
  EXPECT_EQ(canvas.runs[0].glyph, kBlack);
  EXPECT_EQ(canvas.picture(10, 5).glyph, u'┌');
  // Out of range cells draw nothing.
  draw_screen_cell(*context, 26, 1);
  // Row 26 and column 81 are each one past the last valid value.
  draw_screen_cell(*context, 1, 81);
  flush_damage(*context);
  EXPECT_EQ(canvas.runs.size(), 1u);
}

TEST_F(RenderCells, RepaintPixelRectRedrawsTouchedCellsWithMargin) {
  put_text(*context, 5, 9, "xyz");
  // Cell (5, 10) covers pixels from x 81 and y 69. One cell of margin on each side makes the fill
  // start at 73, 53 and measure 24 by 48; rows 4 and 6 are blank, so the text gives the single
  // run.
  repaint_pixel_rect(*context, x_of(10), top_of(5), 8, 16);  // exactly cell (5, 10)
  flush_damage(*context);
  ASSERT_EQ(canvas.fills.size(), 1u);
  EXPECT_EQ(canvas.fills[0].x, x_of(9));
  EXPECT_EQ(canvas.fills[0].y, top_of(4));
  EXPECT_EQ(canvas.fills[0].width, 3 * 8);
  EXPECT_EQ(canvas.fills[0].height, 3 * 16);
  ASSERT_EQ(canvas.runs.size(), 1u);
  EXPECT_EQ(canvas.runs[0].glyphs, u"xyz");
}

TEST_F(RenderCells, TextLeftOfTheViewNeverLandsInTheMargin) {
  context->draw.view_left = 3;  // view column 1 shows screen column 4
  put_text(*context, 2, 1, "abcdef");
  draw_cells(*context, 1, 2, 80, 2);
  flush_damage(*context);
  ASSERT_EQ(canvas.runs.size(), 1u);
  EXPECT_EQ(canvas.runs[0].x, x_of(1));
  EXPECT_EQ(canvas.runs[0].glyphs.substr(0, 3), u"def");
  canvas.clear_records();
  const uint8_t bytes[] = {'1', '2', '3'};
  // The start is pixel -7, so the digits fall on columns -1, 0 and 1 and just the third is in
  // view. draw_text_at draws at once, without a flush.
  draw_text_at(*context, x_of(-1), top_of(2), bytes);  // starts two cells left of column 1
  ASSERT_EQ(canvas.runs.size(), 1u);
  EXPECT_EQ(canvas.runs[0].x, x_of(1));
  EXPECT_EQ(canvas.runs[0].glyphs, u"3");
}

TEST_F(RenderCells, WrittenCellsWaitForTheFlushAndGoOutAsOneRun) {
  put_text(*context, 3, 1, "ABC");
  for (int column = 1; column <= 3; ++column) draw_screen_cell(*context, 3, column);
  EXPECT_TRUE(canvas.runs.empty());
  // update_cursor flushes the pending damage, and the three neighbouring cells have merged into
  // one run by then.
  update_cursor(*context);  // the end of the turn
  ASSERT_EQ(canvas.runs.size(), 1u);
  EXPECT_EQ(canvas.runs[0].glyphs, u"ABC");
  update_cursor(*context);
  EXPECT_EQ(canvas.runs.size(), 1u);  // flushed damage is gone
}

TEST_F(RenderCells, PendingCellsAreDrawnBeforeTheScrollMovesThem) {
  put_text(*context, 10, 1, "Q");
  draw_screen_cell(*context, 10, 1);
  // The scroll moves pixels already on the canvas, so it has to flush first; otherwise row 9 would
  // receive row 10's pixels without the Q.
  scroll_up(*context, 1, false);
  flush_damage(*context);
  ASSERT_EQ(canvas.bands.size(), 1u);
  EXPECT_EQ(canvas.picture(1, 9).glyph, u'Q');  // drawn on row 10, then moved up with it
  EXPECT_EQ(context->cell_at(9, 1).ch, 'Q');
}

}  // namespace
}  // namespace kivra::testing
