// The sixteen-colour palette and the session's ten colour slots.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/canvas.h"

namespace kivra {

struct SessionSettings;

inline constexpr size_t kPaletteSize = 16;

// Black, Navy, Green, Teal, Maroon, Purple, Olive, White (7), Gray, Blue, Lime, Aqua, Red,
// Fuchsia, Yellow, Silver (15).
extern const std::array<Rgb, kPaletteSize> kPalette;

// The colour of a stored colour value; an index outside 0..15 is taken as 0 (Black).
Rgb palette_colour(uint32_t index);

enum class ColourSlot : uint8_t {
  Status = 0,
  Back,
  Low,
  LowInverse,
  Blink,
  High,
  HighInverse,
  Underline,
  LowInverseText,
  HighInverseText,
};
inline constexpr size_t kColourSlotCount = 10;
using ColourSlots = std::array<Rgb, kColourSlotCount>;

inline Rgb slot(const ColourSlots& table, ColourSlot which) { return table[static_cast<size_t>(which)]; }

// Looks up the RGB colour of each of the session's ten colour values.
ColourSlots build_colour_slots(const SessionSettings& settings);

}  // namespace kivra
