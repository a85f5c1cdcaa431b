// The view over the 25-row screen: fitting, scrolling and following the cursor.
#include <gtest/gtest.h>

#include "tests/screen/screen_fixture.h"

namespace kivra::testing {
namespace {

// Checks the part of the screen that a small window shows, held as view_left, view_top and the
// number of columns and rows that fit. The tests resize the client, then scroll the view by hand
// or move the cursor and call update_cursor, and compare the view with the pixel moves and text on
// the canvas. The offsets start at 0, so an offset of 3 makes the fourth row or column the first
// one shown.
class ViewTest : public ScreenFixture {
 protected:
  // A client of `columns` view columns (plus the margin cell) and `rows` rows.
  void resize_cells(int columns, int rows) {
    // Forty columns give 41 * 8 = 328 pixels. The records are cleared at the end so that a test
    // counts its own drawing and not that of the resize.
    canvas.resize((columns + 1) * 8, rows * 16);
    client_resized(*context);
    flush_damage(*context);  // the window's turn ends after a resize
    canvas.clear_records();
  }
};

TEST_F(ViewTest, HorizontalAutoScrollBringsTheCursorColumnToTheRightEdge) {
  for (uint32_t bits : {kAutoScrollVertical | kAutoScrollHorizontal, kAutoScrollVertical}) {
    SCOPED_TRACE(bits);
    settings.Columns = 1;
    settings.AutoScroll = bits;
    make_context();
    resize_cells(40, 25);
    ASSERT_EQ(context->draw.view_columns, 40);
    context->cell_at(3, 100) = Cell{'Z', 0};
    // Column 100 is still outside the 40 visible columns; the Z can appear after the view has
    // moved.
    draw_screen_cell(*context, 3, 100);
    context->cursor_row = 3;
    context->cursor_col = 100;
    context->cursor_moved = kCursorMoved;
    update_cursor(*context);
    if ((bits & kAutoScrollHorizontal) != 0) {
      // The cursor column becomes the last one in view: 100 - 40 = 60.
      EXPECT_EQ(context->draw.view_left, 60);  // columns 61..100 visible
      EXPECT_EQ(canvas.picture(40, 3).glyph, u'Z');
      ASSERT_EQ(canvas.images.size(), 1u);
      EXPECT_EQ(canvas.images[0].dx, -60 * 8);
      EXPECT_EQ(context->draw.view_changed, true);
    } else {
      EXPECT_EQ(context->draw.view_left, 0);
      EXPECT_TRUE(canvas.images.empty());
    }
  }
}

TEST_F(ViewTest, VerticalAutoScrollPutsTheCursorOnTheFirstOrLastRow) {
  resize_cells(80, 10);
  context->cursor_row = 20;
  context->cursor_moved = kCursorMoved;
  update_cursor(*context);
  // A cursor below the view lands on its last row, 20 - 10 = 10; one above it lands on the first
  // row, 4 - 1 = 3.
  EXPECT_EQ(context->draw.view_top, 10);  // rows 11..20
  context->cursor_row = 4;
  context->cursor_moved = kCursorMoved;
  update_cursor(*context);
  EXPECT_EQ(context->draw.view_top, 3);  // rows 4..13
  // cursor_moved 2 only moves the caret.
  context->cursor_row = 24;
  // Following the cursor to row 24 would have set the top to 14, so an unchanged 3 shows that this
  // flag leaves the view alone.
  context->cursor_moved = kCursorViewMoved;
  update_cursor(*context);
  EXPECT_EQ(context->draw.view_top, 3);
}

TEST_F(ViewTest, ScrollingRowsMovesPixelsAndRedrawsOnlyTheUncoveredRows) {
  resize_cells(80, 10);
  put_text(*context, 11, 1, "eleven");
  put_text(*context, 1, 1, "one");
  scroll_view_rows(*context, 1);
  EXPECT_EQ(context->draw.view_top, 1);
  ASSERT_EQ(canvas.images.size(), 1u);
  EXPECT_EQ(canvas.images[0].dy, -16);
  EXPECT_EQ(canvas.picture_text(10, 1, 6), u"eleven");
  // With this value the next update_cursor places the caret without pulling the view back to the
  // cursor, which would undo the scroll.
  EXPECT_EQ(context->cursor_moved, kCursorViewMoved);
  // Rows 2 to 10 come from the pixel move, so the one run is row 11, now at the bottom.
  ASSERT_EQ(canvas.runs.size(), 1u);
  // Clamped to the screen at both ends.
  scroll_view_rows(*context, 100);
  // The lowest top is 25 - 10 = 15, which puts row 25 at the lower edge.
  EXPECT_EQ(context->draw.view_top, 15);
  scroll_view_rows(*context, -100);
  EXPECT_EQ(context->draw.view_top, 0);
  EXPECT_EQ(canvas.picture_text(1, 1, 3), u"one");
}

TEST_F(ViewTest, ScrollingColumnsLeftKeepsTheMarginEmpty) {
  settings.Columns = 1;
  make_context();
  resize_cells(40, 25);
  put_text(*context, 1, 1, "abcdefghij");
  draw_cells(*context, 1, 1, 132, 1);
  // The text moves three cells to the left, and what would fall on cell 0 must not stay there.
  scroll_view_columns(*context, 3);
  EXPECT_EQ(context->draw.view_left, 3);
  EXPECT_EQ(canvas.picture(0, 1).glyph, u' ');  // the margin cell
  EXPECT_EQ(canvas.picture(1, 1).glyph, u'd');
  scroll_view_columns(*context, -3);
  EXPECT_EQ(canvas.picture(1, 1).glyph, u'a');
  EXPECT_EQ(canvas.picture(0, 1).glyph, u' ');
}

TEST_F(ViewTest, ResizingSoAllRowsFitResetsTheTop) {
  // 25 rows fit exactly, the other two leave room to spare.
  for (int rows : {25, 26, 40}) {
    SCOPED_TRACE(rows);
    resize_cells(80, 10);
    scroll_view_rows(*context, 8);
    ASSERT_EQ(context->draw.view_top, 8);
    resize_cells(80, rows);
    EXPECT_EQ(context->draw.view_top, 0);
  }
  // A window still too short keeps its place, clamped so no space shows below row 25.
  resize_cells(80, 10);
  scroll_view_rows(*context, 15);
  resize_cells(80, 20);
  // The old top of 15 is cut to 25 - 20 = 5.
  EXPECT_EQ(context->draw.view_top, 5);
}

TEST_F(ViewTest, AllColumnsFittingResetsTheLeft) {
  settings.Columns = 1;
  make_context();
  resize_cells(40, 25);
  scroll_view_columns(*context, 50);
  ASSERT_EQ(context->draw.view_left, 50);
  resize_cells(132, 25);
  EXPECT_EQ(context->draw.view_left, 0);
}

TEST_F(ViewTest, AClientSmallerThanACellGivesAnEmptyViewNotAHugeOne) {
  struct Case {
    int width, height;
  };
  // One cell of the width goes to the margin, so widths of 8 and 9 leave no column for text; 5 and
  // 0 must not fall below zero. The last case still has one row.
  for (Case c : {Case{5, 5}, Case{0, 0}, Case{8, 15}, Case{9, 16}}) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    canvas.resize(c.width, c.height);
    client_resized(*context);
    EXPECT_EQ(context->draw.view_columns, 0);
    EXPECT_EQ(context->draw.view_rows, c.height / 16);
    EXPECT_EQ(horizontal_scroll_bar(*context).page, 0);
    // Following the cursor has to work with a view of no columns and keep the left offset between
    // 0 and 80.
    context->cursor_col = 70;
    context->cursor_moved = kCursorMoved;
    update_cursor(*context);
    EXPECT_GE(context->draw.view_left, 0);
    EXPECT_LE(context->draw.view_left, 80);
  }
}

TEST_F(ViewTest, ScrollBarsDescribeTheView) {
  settings.Columns = 1;
  make_context();
  resize_cells(40, 10);
  scroll_view_rows(*context, 2);
  ScrollBarState v = vertical_scroll_bar(*context);
  // The maximum is the last row counted from 0. With a page of 10 the furthest position is 24 - 10
  // + 1 = 15, the same limit the view has.
  EXPECT_EQ(v.maximum, 24);
  EXPECT_EQ(v.page, 10);
  EXPECT_EQ(v.position, 2);
  ScrollBarState h = horizontal_scroll_bar(*context);
  EXPECT_EQ(h.maximum, 131);
  EXPECT_EQ(h.page, 40);
  EXPECT_EQ(h.position, 0);
}

}  // namespace
}  // namespace kivra::testing
