// Screen font sizes: the two size rings and the pixel height of a size.
#pragma once

#include <span>

namespace kivra {

// The size of a session without FontSize (missing or 0): a zero height means the default font.
inline constexpr int kDefaultFontSize = 9;
// The tallest screen font the window makes; a size whose height lands above it cannot be made.
inline constexpr int kMaxFontPixelHeight = 4096;

// The bitmap sizes and the TrueType sizes, in ring order.
std::span<const int> bitmap_font_ring();
std::span<const int> truetype_font_ring();

// The next (or previous) size in the ring; a size not in the ring comes back unchanged.
int step_font_size(int size, bool truetype, bool previous);

// Pixel height of the screen font. TrueType: 15 for size 11, else size x dpi / 72 (integer
// division). Bitmap: the cell height of the size's bitmap font (11 when the size has none).
// 0 when the size gives no usable height (below 1, or above kMaxFontPixelHeight).
int font_pixel_height(int size, bool truetype, int logical_dpi_y);

}  // namespace kivra
