// The glyph table. The families write terminal-font codes into the cells (box corners, lines,
// tees and crosses for the Televideo group, Viewpoint, HP line drawing and the Data General
// graphic sets); the renderer draws each code as one Unicode character.
//
// Shapes follow from how the families use the codes: the 955 box command puts 139 / 131 /
// 132 / 138 in the top-left / top-right / bottom-left / bottom-right corners, 136 on the
// horizontal and 129 on the vertical edges; the graphic character sets place the tees and the
// cross beside them in the same order in every family (top, right, left and bottom tee, then
// the cross), and the Wyse graphic "7" is the solid block 140. The national sets put 24 where
// the caret stands (the up arrow), and the arrow group 24 / 26 / 22 / 25 reads up, right,
// left, down. Codes 16 and 17 are the right and left pointers, 4 the diamond.
//
// Codes the families write whose shape is not known (11, 14, 15, 18..21, 23, 128, 141..146,
// 150, 151, 153..159) keep the default: a space below 32 and in 127..159, Latin-1 elsewhere.
// 95 and 126 stay "_" and "~": ordinary text uses them, and the low line is the graphic.
#include "terminal/screen/glyphs.h"

#include <array>
#include <cstddef>

namespace kivra {
namespace {

using GlyphTable = std::array<char16_t, 256>;

struct GlyphEntry {
  uint8_t code;
  char16_t glyph;
};

constexpr std::array<GlyphEntry, 20> kTerminalGraphics = {{
    {4, u'\u25C6'},    // diamond
    {16, u'\u25BA'},   // right pointer
    {17, u'\u25C4'},   // left pointer
    {22, u'\u2190'},   // left arrow
    {24, u'\u2191'},   // up arrow
    {25, u'\u2193'},   // down arrow
    {26, u'\u2192'},   // right arrow
    {129, u'\u2502'},  // vertical line
    {130, u'\u2524'},  // right tee
    {131, u'\u2510'},  // top-right corner
    {132, u'\u2514'},  // bottom-left corner
    {133, u'\u2534'},  // bottom tee
    {134, u'\u252C'},  // top tee
    {135, u'\u251C'},  // left tee
    {136, u'\u2500'},  // horizontal line
    {137, u'\u253C'},  // cross
    {138, u'\u2518'},  // bottom-right corner
    {139, u'\u250C'},  // top-left corner
    {140, u'\u2588'},  // solid block
    {160, u' '},       // the TrueType clear character draws blank
}};

// The 955 line-drawing set: "P" gives 175, the top line, paired with "Q" (95, the low line).
constexpr std::array<GlyphEntry, 1> kTelevideo955Graphics = {{
    {175, u'\u2594'},  // upper line
}};

// Data General sets 8 and 9 also write the Latin-1 codes 160, 162, 166, 169, 174, 181, 182,
// 183, 197, 216, 223 and 248 as graphics; their shapes are not known, so they draw as
// Latin-1 until they are named here.
constexpr std::array<GlyphEntry, 0> kDataGeneralGraphics = {};

constexpr GlyphTable build_terminal_table() {
  GlyphTable table{};
  for (int code = 0; code < 256; ++code) {
    bool latin1 = (code >= 32 && code <= 126) || code >= 160;
    table[static_cast<size_t>(code)] = latin1 ? static_cast<char16_t>(code) : u' ';
  }
  for (const GlyphEntry& entry : kTerminalGraphics) table[entry.code] = entry.glyph;
  return table;
}

template <size_t N>
constexpr GlyphTable build_set_table(const std::array<GlyphEntry, N>& entries) {
  GlyphTable table = build_terminal_table();
  for (const GlyphEntry& entry : entries) table[entry.code] = entry.glyph;
  return table;
}

constexpr GlyphTable kTerminalTable = build_terminal_table();
constexpr GlyphTable kTelevideo955Table = build_set_table(kTelevideo955Graphics);
constexpr GlyphTable kDataGeneralTable = build_set_table(kDataGeneralGraphics);

}  // namespace

char16_t glyph_for(uint8_t code, GlyphSet set) {
  switch (set) {
    case GlyphSet::Televideo955:
      return kTelevideo955Table[code];
    case GlyphSet::DataGeneral:
      return kDataGeneralTable[code];
    case GlyphSet::Terminal:
      break;
  }
  return kTerminalTable[code];
}

}  // namespace kivra
