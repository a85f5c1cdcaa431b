/*
 * Steps a font size around one of two fixed rings and turns a size into a pixel height, by table
 * for bitmap fonts and from the vertical DPI for TrueType ones.
 */
#include "terminal/screen/font_rings.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kivra {
namespace {

constexpr std::array<int, 6> kBitmapRing = {7, 8, 9, 12, 14, 18};
constexpr std::array<int, 12> kTrueTypeRing = {5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 18, 20};

// Cell height of each bitmap font; sizes without their own font use the 11-pixel one.
struct BitmapFont {
  int size;
  int height;
};
constexpr std::array<BitmapFont, 5> kBitmapFonts = {{{7, 11}, {8, 11}, {12, 15}, {14, 18}, {18, 22}}};
constexpr int kBitmapDefaultHeight = 11;

constexpr int kTrueTypeSize11Height = 15;
constexpr int kPointsPerInch = 72;

}  // namespace

std::span<const int> bitmap_font_ring() { return kBitmapRing; }
std::span<const int> truetype_font_ring() { return kTrueTypeRing; }

int step_font_size(int size, bool truetype, bool previous) {
  std::span<const int> ring = truetype ? truetype_font_ring() : bitmap_font_ring();
  for (size_t i = 0; i < ring.size(); ++i) {
    if (ring[i] == size) {
      // Adding size - 1 steps back without going below zero in unsigned arithmetic: from 7 at
      // index 0 of the bitmap ring, (0 + 5) % 6 lands on 18.
      size_t next = previous ? (i + ring.size() - 1) % ring.size() : (i + 1) % ring.size();
      return ring[next];
    }
  }
  return size;
}

int font_pixel_height(int size, bool truetype, int logical_dpi_y) {
  if (!truetype) {
    for (const BitmapFont& font : kBitmapFonts) {
      if (font.size == size) return font.height;
    }
    return kBitmapDefaultHeight;
  }
  if (size == 11) return kTrueTypeSize11Height;
  // Widened to 64 bits before multiplying, so a huge size cannot overflow; 9 at 96 dpi gives 864 /
  // 72 = 12.
  const int64_t height = int64_t{size} * logical_dpi_y / kPointsPerInch;
  return height >= 1 && height <= kMaxFontPixelHeight ? static_cast<int>(height) : 0;
}

}  // namespace kivra
