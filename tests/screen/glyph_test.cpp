// The glyph table.
#include <gtest/gtest.h>

#include "terminal/screen/glyphs.h"

namespace kivra {
namespace {

// Checks glyph_for, which turns a terminal character code into the UTF-16 character to draw, with
// or without a GlyphSet. Text codes come out as themselves or as a space, box and arrow codes
// agree between the default and one named set, and a last code changes its glyph with the set.
TEST(GlyphTest, DefaultRangesAreLatin1OrSpace) {
  for (int code = 0; code < 256; ++code) {
    char16_t glyph = glyph_for(static_cast<uint8_t>(code));
    // U+2190 is the left arrow, the lowest graphic in the table below, so whatever lies under it
    // has to be Latin-1 text or a space.
    bool graphic = glyph >= 0x2190;
    if (graphic) continue;  // checked below
    if ((code >= 32 && code <= 126) || code >= 161) {
      EXPECT_EQ(glyph, static_cast<char16_t>(code)) << code;
    } else {
      EXPECT_EQ(glyph, u' ') << code;  // controls, 127..159 and 160
    }
  }
  EXPECT_EQ(glyph_for('_'), u'_');
  EXPECT_EQ(glyph_for('~'), u'~');
}

TEST(GlyphTest, BoxDrawingCodesOfTheFamilies) {
  struct Case {
    uint8_t code;
    char16_t glyph;
  };
  // The 955 box: corners 139 131 132 138, edges 136 and 129; tees and cross beside them.
  for (Case c : {Case{139, u'┌'}, Case{131, u'┐'}, Case{132, u'└'}, Case{138, u'┘'}, Case{136, u'─'},
                 Case{129, u'│'}, Case{134, u'┬'}, Case{130, u'┤'}, Case{135, u'├'}, Case{133, u'┴'},
                 Case{137, u'┼'}, Case{140, u'█'}, Case{24, u'↑'}, Case{25, u'↓'}, Case{26, u'→'},
                 Case{22, u'←'}}) {
    EXPECT_EQ(glyph_for(c.code), c.glyph) << int{c.code};
    EXPECT_EQ(glyph_for(c.code, GlyphSet::DataGeneral), c.glyph) << int{c.code};
  }
}

TEST(GlyphTest, ASetNamesItsOwnGraphicOnALatin1Code) {
  EXPECT_EQ(glyph_for(175), u'\u00AF');  // macron in ordinary text
  EXPECT_EQ(glyph_for(175, GlyphSet::Televideo955), u'\u2594');
  EXPECT_EQ(glyph_for('A', GlyphSet::Televideo955), u'A');
}

}  // namespace
}  // namespace kivra
