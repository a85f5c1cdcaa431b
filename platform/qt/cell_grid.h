// What each character cell of the canvas should show and what its pixels show now. Drawing
// calls only record the wanted look; the canvas paints the cells whose two looks differ when
// the image is shown. Host output that scrolls a thousand lines between two frames then costs
// one screen of painting instead of a thousand rows of glyphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivra::qt {

// A cell's look: the glyph (16 bits), the glyph colour and the cell colour (24 bits each).
// A blank cell keeps no glyph colour, so all blanks of one colour look the same.
using CellLook = uint64_t;

inline constexpr CellLook make_look(char16_t glyph, uint32_t fg, uint32_t bg) {
  if (glyph == u' ') fg = 0;
  return (CellLook{glyph} << 48) | (CellLook{fg & 0xFFFFFFu} << 24) | CellLook{bg & 0xFFFFFFu};
}
inline constexpr char16_t look_glyph(CellLook look) { return static_cast<char16_t>(look >> 48); }
inline constexpr uint32_t look_fg(CellLook look) { return static_cast<uint32_t>(look >> 24) & 0xFFFFFFu; }
inline constexpr uint32_t look_bg(CellLook look) { return static_cast<uint32_t>(look) & 0xFFFFFFu; }

// The pixels are what they should be, though no look describes them (they were drawn, moved
// or inverted directly): nothing to paint.
inline constexpr CellLook kLookPixels = CellLook{0xFFFE} << 48;
// Uncovered by a scroll and not drawn since: the caller was told to paint it; until then the
// pixels stay as they are.
inline constexpr CellLook kLookStale = CellLook{0xFFFF} << 48;
inline constexpr bool look_is_drawable(CellLook look) { return look_glyph(look) < 0xFFFE; }

class CellGrid {
 public:
  // A grid of columns x rows, every cell kLookPixels in both looks.
  void reset(int columns, int rows);
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  CellLook* wanted_row(int row) { return &wanted_[start_of(wanted_order_[static_cast<size_t>(row)])]; }
  const CellLook* wanted_row(int row) const { return &wanted_[start_of(wanted_order_[static_cast<size_t>(row)])]; }
  CellLook* shown_row(int row) { return &shown_[start_of(row)]; }

  // Sets the wanted look of one cell; outside the grid nothing happens.
  void want_cell(int column, int row, CellLook look) {
    if (column < 0 || column >= columns_ || row < 0 || row >= rows_) return;
    wanted_row(row)[column] = look;
    pending_ = true;
  }
  // Sets the wanted look of cells [column1, column2] x [row1, row2], clipped to the grid.
  void want(int column1, int row1, int column2, int row2, CellLook look);
  // Both looks of those cells become kLookPixels.
  void mark_pixels(int column1, int row1, int column2, int row2);

  // Rows first..last scroll by `count` rows (negative = up) in the wanted looks only: the
  // pixels stay, so the cells repaint. The rows the scroll uncovers become kLookStale.
  void scroll_wanted(int first, int last, int count);
  // True when a wanted look in rows first..last is kLookPixels: those rows cannot scroll
  // without their pixels.
  bool wants_pixels(int first, int last);
  // True after a want() until the next settled().
  bool pending() const { return pending_; }
  void settled() { pending_ = false; }

 private:
  bool rows_want_pixels(int first, int last) const;
  size_t start_of(int stored_row) const { return static_cast<size_t>(stored_row) * static_cast<size_t>(columns_); }

  int columns_ = 0;
  int rows_ = 0;
  // The wanted rows are reached through an order table, so a scroll turns row numbers instead
  // of copying cells. The shown looks stay with the pixels, which do not move.
  std::vector<CellLook> wanted_;
  std::vector<CellLook> shown_;
  std::vector<int> wanted_order_;
  bool pending_ = false;
  bool maybe_pixels_ = true;  // false once a search found no kLookPixels wanted anywhere
};

}  // namespace kivra::qt
