// Font size rings, pixel heights, font selection and the caret shapes.
#include <gtest/gtest.h>

#include "terminal/screen/font_rings.h"
#include "tests/screen/screen_fixture.h"

namespace kivra::testing {
namespace {

// Covers the way from a font size in points to a pixel height, a selected font and a caret on the
// canvas. step_font_size() walks a ring of sizes, font_pixel_height() turns a size into pixels,
// and select_fonts() asks the canvas for that font and stores the cell size that drawing and caret
// placement depend on. The fixture's canvas records font heights and carets, so several tests
// clear those records before the step they want to count.
TEST(FontRing, StepsThroughTheRingAndKeepsSizesOutsideIt) {
  struct Case {
    bool truetype;
    int size;
    bool previous;
    int expected;
  };
  // The rings wrap at both ends: bitmap 18 goes on to 7, and TrueType 5 goes back to 20. Bitmap 10
  // and TrueType 16 are not in their rings and come back unchanged in whichever direction is
  // asked.
  for (Case c : {Case{false, 18, false, 7}, Case{false, 7, true, 18}, Case{false, 9, false, 12},
                 Case{false, 12, true, 9}, Case{false, 10, false, 10}, Case{true, 20, false, 5},
                 Case{true, 5, true, 20}, Case{true, 15, false, 18}, Case{true, 11, true, 10},
                 Case{true, 16, false, 16}, Case{true, 16, true, 16}, Case{false, 16, false, 16},
                 Case{true, 0, false, 0}}) {
    EXPECT_EQ(step_font_size(c.size, c.truetype, c.previous), c.expected)
        << "truetype " << c.truetype << " size " << c.size << " previous " << c.previous;
  }
  EXPECT_EQ(bitmap_font_ring().size(), 6u);
  EXPECT_EQ(truetype_font_ring().size(), 12u);
}

TEST(FontRing, PixelHeights) {
  // Size 11 is a special case: the formula would give 1056 / 72 = 14 at 96 dpi and 29 at 192 dpi,
  // but the height is 15 at both.
  EXPECT_EQ(font_pixel_height(11, true, 96), 15);
  EXPECT_EQ(font_pixel_height(11, true, 192), 15);
  EXPECT_EQ(font_pixel_height(9, true, 96), 12);
  EXPECT_EQ(font_pixel_height(10, true, 96), 13);  // 960 / 72, integer division
  // 20 * 120 / 72 = 33.3, cut to 33.
  EXPECT_EQ(font_pixel_height(20, true, 120), 33);
  EXPECT_EQ(font_pixel_height(14, false, 96), 18);
  // Bitmap heights do not follow the formula, which would give 12 here.
  EXPECT_EQ(font_pixel_height(9, false, 96), 11);
}

TEST(FontRing, HeightsThatCannotBeMade) {
  EXPECT_EQ(font_pixel_height(0, true, 96), 0);
  EXPECT_EQ(font_pixel_height(-1, true, 96), 0);
  EXPECT_EQ(font_pixel_height(0x7FFFFFFF, true, 96), 0);  // no overflow into a small height
  // The limit itself is still allowed; sizes that cannot be made return 0, which callers must
  // treat as no font.
  EXPECT_EQ(font_pixel_height(kMaxFontPixelHeight * 72 / 96, true, 96), kMaxFontPixelHeight);
}

class FontSelection : public ScreenFixture {};

TEST_F(FontSelection, ASessionWithoutFontSizeGetsTheDefaultSize) {
  settings.FontSize = 0;  // missing from a restored file, or stored as 0
  make_context();
  EXPECT_TRUE(context->draw.font_ok);
  EXPECT_EQ(context->draw.font_size, kDefaultFontSize);
  EXPECT_TRUE(select_fonts(*context));
  // The default size of 9 points gives 12 pixels at 96 dpi.
  EXPECT_EQ(canvas.font_heights.back(), 9 * 96 / 72);
}

TEST_F(FontSelection, CreationSelectsTheSessionFontAndTheClearCharacter) {
  settings.FontSize = 12;
  canvas.clear_records();
  make_context();
  EXPECT_TRUE(context->draw.font_ok);
  EXPECT_EQ(context->draw.cell_width, 8);
  EXPECT_EQ(context->draw.cell_height, 16);
  EXPECT_EQ(context->draw.descent, 4);
  // 160 is the no-break space, used to clear cells with a TrueType font; a bitmap font set uses 0,
  // as a later test shows.
  EXPECT_EQ(context->clear_char, 160);
  EXPECT_EQ(context->draw.view_rows, 25);
  EXPECT_EQ(context->draw.view_columns, 133);
}

TEST_F(FontSelection, ChangeFontSizeStepsReselectsAndRepaints) {
  settings.FontSize = 20;
  make_context();
  // Drops the heights recorded during creation, so that exactly one selection is counted below.
  canvas.font_heights.clear();
  put_text(*context, 1, 1, "x");
  EXPECT_TRUE(change_font_size(*context, false));
  // 20 is the last TrueType size, so the next step wraps round to 5.
  EXPECT_EQ(context->draw.font_size, 5);
  EXPECT_EQ(context->draw.font_size_previous, 20);
  ASSERT_EQ(canvas.font_heights.size(), 1u);
  // 5 * 96 / 72 = 6 after integer division.
  EXPECT_EQ(canvas.font_heights[0], 5 * 96 / 72);
  EXPECT_EQ(context->cursor_moved, kCursorViewMoved);
  // The size change marks the view as damaged; the text is painted again when the damage is
  // flushed.
  flush_damage(*context);
  EXPECT_EQ(canvas.picture(1, 1).glyph, u'x');
  // A size outside the ring is re-applied unchanged.
  context->draw.font_size = 16;
  EXPECT_TRUE(change_font_size(*context, true));
  EXPECT_EQ(context->draw.font_size, 16);
  EXPECT_EQ(canvas.font_heights.back(), 16 * 96 / 72);
}

TEST_F(FontSelection, BitmapRingAppliesWhenTheFontSetIsBitmap) {
  // Set directly on the finished context; the next size change picks the ring by this flag.
  context->draw.truetype_font = false;
  context->draw.font_size = 18;
  change_font_size(*context, false);
  EXPECT_EQ(context->draw.font_size, 7);
  EXPECT_EQ(context->clear_char, 0);
  // Height 11 for bitmap size 7, where the TrueType formula would give 9.
  EXPECT_EQ(canvas.font_heights.back(), 11);
}

TEST_F(FontSelection, AFailedFontIsReportedAndKeepsTheOldMetrics) {
  canvas.set_font_fails(true);
  EXPECT_FALSE(select_fonts(*context));
  EXPECT_FALSE(context->draw.font_ok);
  // Still the height from the creation of the context, so drawing can go on with the old font.
  EXPECT_EQ(context->draw.cell_height, 16);
  // A size whose height cannot be made: no cell size at all.
  settings.FontSize = 0xFFFFFFFFu;
  // The canvas accepts fonts again, so the failure below comes from the size alone.
  canvas.set_font_fails(false);
  make_context();
  EXPECT_FALSE(context->draw.font_ok);
  EXPECT_EQ(context->draw.view_rows, 0);  // no cell size: nothing fits, nothing divides by zero
  // These calls have nothing to compare: the test passes if they return with a cell size of zero.
  draw_cells(*context, 1, 1, 80, 25);
  scroll_up(*context, 1, false);
  update_cursor(*context);
}

TEST_F(FontSelection, CaretShapesFollowTheStyle) {
  context->cursor_row = 3;
  context->cursor_col = 5;
  // Without focus the caret is not shown, and the visible check in the loop would fail.
  set_focus(*context, true);
  struct Case {
    CaretStyle style;
    int x, y, width, height;
  };
  // With cells of 8 by 16 this gives x = 41 and y = 5 + 32 = 37 for row 3, column 5.
  const int x = 5 * 8 + 1, y = 5 + 2 * 16;  // rows start at descent + 1
  // The underline is 2 pixels high and sits at the foot of the cell, 16 - 2 = 14 below its top.
  // The bar is 2 pixels wide at the left edge.
  for (Case c : {Case{CaretStyle::Block, x, y, 8, 16}, Case{CaretStyle::GreyBlock, x, y, 8, 16},
                 Case{CaretStyle::Underline, x, y + 14, 8, 2}, Case{CaretStyle::Bar, x, y, 2, 16}}) {
    set_caret_style(*context, c.style);
    // back() on an empty vector is undefined, so the test stops here if no caret was recorded.
    ASSERT_FALSE(canvas.carets.empty());
    const auto& caret = canvas.carets.back();
    EXPECT_EQ(caret.style, c.style);
    EXPECT_EQ(caret.x, c.x);
    EXPECT_EQ(caret.y, c.y);
    EXPECT_EQ(caret.width, c.width);
    EXPECT_EQ(caret.height, c.height);
    EXPECT_TRUE(caret.visible);
  }
}

TEST_F(FontSelection, CaretVisibilityOnlyChangesWithFocus) {
  set_caret_visible(*context, false);
  EXPECT_TRUE(context->draw.caret_visible);  // no focus: nothing changes
  set_focus(*context, true);
  set_caret_visible(*context, false);
  EXPECT_FALSE(canvas.carets.back().visible);
  set_caret_visible(*context, true);
  EXPECT_TRUE(canvas.carets.back().visible);
  // Losing the focus hides the caret although it was last set to visible.
  set_focus(*context, false);
  EXPECT_FALSE(canvas.carets.back().visible);
}

TEST_F(FontSelection, UpdateCursorPlacesTheCaretOnceAndResets) {
  set_focus(*context, true);
  // Setting the focus may record a caret of its own, which must not be counted below.
  canvas.clear_records();
  context->cursor_row = 7;
  context->cursor_col = 2;
  // update_cursor() acts on this flag and not on a comparison of positions, so code that moves the
  // cursor has to set it.
  context->cursor_moved = kCursorMoved;
  update_cursor(*context);
  ASSERT_EQ(canvas.carets.size(), 1u);
  EXPECT_EQ(canvas.carets[0].x, 2 * 8 + 1);
  // Row 7 has six rows above it: 5 + 6 * 16 = 101.
  EXPECT_EQ(canvas.carets[0].y, 5 + 6 * 16);
  EXPECT_EQ(context->cursor_moved, kCursorStill);
  // The flag was reset by the first call, so this one places no second caret.
  update_cursor(*context);
  EXPECT_EQ(canvas.carets.size(), 1u);
}

}  // namespace
}  // namespace kivra::testing
