// The renderer's state inside the terminal context: the canvas, font metrics, the selected
// colours, the caret and the view. Plain data; the operations are in renderer.h.
#pragma once

#include <array>
#include <cstdint>

#include "platform/canvas.h"
#include "terminal/screen/glyphs.h"
#include "terminal/screen/palette.h"

namespace kivra {

inline constexpr uint8_t kNoCachedAttribute = 255;

// What a damaged row span needs when the damage is flushed: Draw draws the cells with blank
// runs skipped (their background was painted clean); Write draws every cell, blanks too, over
// whatever the canvas shows there.
enum class DamageKind : uint8_t { None, Draw, Write };

struct RowDamage {
  int first = 0;  // columns first..last of the screen row
  int last = 0;
  DamageKind kind = DamageKind::None;
};

// Cells changed since the last flush, per screen row 1..25 (index row - 1). The cells are read
// from the buffer when the damage is flushed.
struct Damage {
  std::array<RowDamage, 25> rows{};
  bool pending = false;
};

struct DrawState {
  Canvas* canvas = nullptr;  // not owned; null draws nothing (buffer-only use)
  Damage damage;

  // Font and metrics (select_fonts).
  bool truetype_font = true;  // the product font always counts as present on Linux
  int font_size = 9;
  int font_size_previous = 9;
  bool font_ok = false;  // false after a failed font selection ("Norhaven font invalid")
  int cell_width = 0;
  int cell_height = 0;
  int ascent = 0;
  int descent = 0;

  // Colours: the session's ten slots, the remap flags and the current selection.
  ColourSlots colour_slots{};
  bool remap_blink = false;
  bool remap_underline = false;
  Rgb text_colour{};
  Rgb back_colour{};
  bool swap = false;  // cell painted in the text colour, glyph in the background colour
  uint8_t cached_attribute = kNoCachedAttribute;
  GlyphSet glyph_set = GlyphSet::Terminal;

  // Caret. The front-end draws and blinks it; the core only places it.
  CaretStyle caret_style = CaretStyle::Block;
  bool caret_visible = true;
  bool has_focus = false;
  int caret_x = 0, caret_y = 0, caret_width = 0, caret_height = 0;

  // View: the part of the 25-row screen that fits the client area. All signed, never below 0.
  int total_rows = 25;
  int total_columns = 80;
  int view_top = 0;   // first visible row - 1
  int view_left = 0;  // first visible column - 1
  int view_rows = 0;
  int view_columns = 0;
  bool view_changed = false;  // set when the view moved or was recomputed; the front-end clears it

  // Last client rectangle and the screen's pixel extent (apply_column_mode).
  int client_width = 0;
  int client_height = 0;
  int screen_pixel_width = 0;
  int screen_pixel_height = 0;
};

}  // namespace kivra
