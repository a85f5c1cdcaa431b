/*
 * Turns stored colour numbers into RGB: build_colour_slots passes each of a session's colour
 * settings through palette_colour and files the result under its ColourSlot, giving the table from
 * which the renderer picks text and background colours.
 */
#include "terminal/screen/palette.h"

#include "common/session_settings.h"

namespace kivra {

const std::array<Rgb, kPaletteSize> kPalette = {{
    {0, 0, 0},        // 0 Black
    {0, 0, 128},      // 1 Navy
    {0, 128, 0},      // 2 Green
    {0, 128, 128},    // 3 Teal
    {128, 0, 0},      // 4 Maroon
    {128, 0, 128},    // 5 Purple
    {128, 128, 0},    // 6 Olive
    {255, 255, 255},  // 7 White
    {128, 128, 128},  // 8 Gray
    {0, 0, 255},      // 9 Blue
    {0, 255, 0},      // 10 Lime
    {0, 255, 255},    // 11 Aqua
    {255, 0, 0},      // 12 Red
    {255, 0, 255},    // 13 Fuchsia
    {255, 255, 0},    // 14 Yellow
    {192, 192, 192},  // 15 Silver
}};

// The index is unsigned, so this single test covers every bad value: 15 gives Silver, 16 gives
// Black.
Rgb palette_colour(uint32_t index) { return index < kPaletteSize ? kPalette[index] : kPalette[0]; }

ColourSlots build_colour_slots(const SessionSettings& s) {
  ColourSlots slots{};
  // The slot's number picks the place, so the order of the calls below is free, but each
  // enumerator needs its own call.
  auto put = [&slots](ColourSlot which, uint32_t index) { slots[static_cast<size_t>(which)] = palette_colour(index); };
  put(ColourSlot::Status, s.ColorStatus);
  put(ColourSlot::Back, s.ColorBack);
  put(ColourSlot::Low, s.ColorLow);
  put(ColourSlot::LowInverse, s.ColorLowInverse);
  put(ColourSlot::Blink, s.ColorBlink);
  put(ColourSlot::High, s.ColorHigh);
  put(ColourSlot::HighInverse, s.ColorHighInverse);
  put(ColourSlot::Underline, s.ColorUnderline);
  put(ColourSlot::LowInverseText, s.ColorLowInverseText);
  put(ColourSlot::HighInverseText, s.ColorHighInverseText);
  return slots;
}

}  // namespace kivra
