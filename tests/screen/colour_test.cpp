// The palette and the attribute-to-colour table.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "terminal/screen/palette.h"
#include "tests/screen/screen_fixture.h"

namespace kivra::testing {
namespace {

// Pins down the palette and the step from a cell's attribute byte to its text and background
// colours. The table test takes one attribute and one set of remap bits per case, creates a
// context with them, selects the colours and reads them back from the draw state. The rules below
// the table cover what a single selection cannot show, namely that some attributes leave the
// earlier text colour in place, and that bad colour indexes turn black.
TEST(PaletteTest, WhiteIsSevenAndSilverFifteenAndOutOfRangeIsBlack) {
  EXPECT_EQ(palette_colour(7), kWhite);
  EXPECT_EQ(palette_colour(15), kSilver);
  EXPECT_EQ(palette_colour(1), kNavy);
  // 16 is the first index past the end, and the largest 32-bit value shows that the index is not
  // masked or read as negative.
  for (uint32_t index : {16u, 17u, 255u, 0xFFFFFFFFu}) EXPECT_EQ(palette_colour(index), kBlack) << index;
}

// One row of the table: the inputs attribute and remap, then the expected text colour (glyph) and
// background (cell).
struct ColourCase {
  uint8_t attribute;
  uint32_t remap;  // ColorRemap bits
  Rgb glyph;
  Rgb cell;
};

// gtest finds this by argument lookup, so it must stay in the namespace of ColourCase. Without it
// a failing case would be printed as raw bytes.
void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << "attribute " << int{c.attribute} << " remap " << c.remap;
}

// ScreenFixture already is a gtest fixture, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RenderColourTest : public ScreenFixture, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(RenderColourTest, AttributeSelectsGlyphAndCellColour) {
  const ColourCase& c = GetParam();
  settings.ColorRemap = c.remap;
  // The context takes the remap bits from the settings when it is created, so it is made again
  // after the change.
  make_context();
  select_attribute_colours(*context, c.attribute);
  EXPECT_EQ(selected_colours(context->draw), (CellColours{c.glyph, c.cell}));
  // The attribute is remembered next to the colours, and the two have to agree.
  EXPECT_EQ(context->draw.cached_attribute, c.attribute);
}

// Default colours: High Navy, Back White, Blink Maroon, Low Black, Underline Green, Status White,
// HighInverse Teal on White text, LowInverse Maroon on White text.
INSTANTIATE_TEST_SUITE_P(
    RenderDefaults, RenderColourTest,
    ::testing::Values(ColourCase{0x00, 0, kNavy, kWhite},                      // normal
                      ColourCase{0x02, 0, kWhite, kTeal},                      // inverse
                      ColourCase{0x06, 0, kWhite, kMaroon},                    // low inverse
                      ColourCase{0x01, 0, kMaroon, kWhite},                    // blink
                      ColourCase{0x01, kRemapBlink, kWhite, kMaroon},          // blink shown inverse
                      ColourCase{0x04, 0, kBlack, kWhite},                     // low
                      ColourCase{0x0C, 0, kGreen, kWhite},                     // low underline
                      ColourCase{0x08, 0, kGreen, kWhite},                     // underline
                      ColourCase{0x08, kRemapUnderline, kBlack, kGreen},       // underline shown inverse
                      ColourCase{0x09, kRemapUnderline | kRemapBlink, kWhite, kMaroon},
                      ColourCase{0x0A, kRemapUnderline, kWhite, kTeal},        // inverse keeps its colours
                      ColourCase{0x40, 0, kWhite, kWhite},                     // status
                      ColourCase{0x44, 0, kBlack, kWhite}),                    // low wins over status
    [](const ::testing::TestParamInfo<ColourCase>& case_info) {
      // Test names may hold only letters, digits and underscores and must be unique, so both
      // inputs go in as decimal numbers: attribute 0x0C without remap gives "attr12_remap0".
      return "attr" + std::to_string(case_info.param.attribute) + "_remap" + std::to_string(case_info.param.remap);
    });

class RenderColourRules : public ScreenFixture {};

TEST_F(RenderColourRules, FlagOnlyAttributesKeepThePreviousTextColour) {
  // The three flag bits one by one, then together: 0x10 + 0x20 + 0x80 = 0xB0.
  for (uint8_t flags : {uint8_t{0x10}, uint8_t{0x20}, uint8_t{0x80}, uint8_t{0xB0}}) {
    select_attribute_colours(*context, 0x01);  // Maroon text
    select_attribute_colours(*context, flags);
    EXPECT_EQ(selected_colours(context->draw), (CellColours{kMaroon, kWhite})) << int{flags};
    // A second starting colour shows that the text colour is carried over and not a fixed one that
    // happened to be Maroon. The result therefore depends on the order of the selections.
    select_attribute_colours(*context, 0x04);  // Black text
    select_attribute_colours(*context, flags);
    EXPECT_EQ(selected_colours(context->draw), (CellColours{kBlack, kWhite})) << int{flags};
  }
}

TEST_F(RenderColourRules, ColourIndexPastThePaletteIsBlack) {
  // Just past the end and far past it. Text and background both become black, so the cell is
  // unreadable but nothing reads beyond the palette.
  settings.ColorHigh = 16;
  settings.ColorBack = 99;
  make_context();
  select_attribute_colours(*context, 0);
  EXPECT_EQ(selected_colours(context->draw), (CellColours{kBlack, kBlack}));
}

}  // namespace
}  // namespace kivra::testing
