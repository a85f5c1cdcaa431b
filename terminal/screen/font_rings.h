// Screen font sizes: the two size rings and the pixel height of a size.
#pragma once

#include <span>

namespace kivra {

// The bitmap sizes and the TrueType sizes, in ring order.
std::span<const int> bitmap_font_ring();
std::span<const int> truetype_font_ring();

// The next (or previous) size in the ring; a size not in the ring comes back unchanged.
int step_font_size(int size, bool truetype, bool previous);

// Pixel height of the screen font. TrueType: 15 for size 11, else size x dpi / 72 (integer
// division). Bitmap: the cell height of the size's bitmap font (11 when the size has none).
int font_pixel_height(int size, bool truetype, int logical_dpi_y);

}  // namespace kivra
