// The terminal font's byte codes as Unicode characters for drawing. One table serves every
// family: Latin-1 for 32..126 and 160..255 (160 drawn blank), a space for 0..31 and 127..159,
// except the graphic codes the families write (box drawing, blocks, arrows). A set whose
// graphics sit on Latin-1 letter codes names them in its own entries.
#pragma once

#include <cstdint>

namespace kivra {

enum class GlyphSet : uint8_t {
  Terminal = 0,  // the shared table
  Televideo955,  // the 955's line-drawing set: code 175 is a graphic, not a macron
  DataGeneral,   // Data General line-drawing sets 8 and 9 (see glyphs.cpp)
};

// The UTF-16 character drawn for a cell byte.
char16_t glyph_for(uint8_t code, GlyphSet set = GlyphSet::Terminal);

// True when the glyph draws nothing (space, or a code drawn as a space).
inline bool glyph_is_blank(char16_t glyph) { return glyph == u' '; }

}  // namespace kivra
