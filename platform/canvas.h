// What the renderer draws on. The Qt implementation paints into the image that backs the
// terminal widget and schedules a widget update for the touched area; the test implementation
// records what was drawn so tests can assert on cells and colours.
#pragma once

#include <cstdint>
#include <string_view>

namespace kivra {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Rgb, Rgb) = default;
};

struct FontMetrics {
  int cell_width = 0;   // advance of "W"
  int cell_height = 0;  // font height
  int ascent = 0;
  int descent = 0;
};

// Character cells start this many pixels in from the left edge: view column c (0 is the margin
// cell) has its left edge at kCellOriginX + c * cell_width.
inline constexpr int kCellOriginX = 1;
// Rows start below a strip one pixel higher than the font's descent: view row r (1-based) has
// its top edge at cell_origin_y(descent) + (r - 1) * cell_height.
constexpr int cell_origin_y(int descent) { return descent + 1; }

enum class CaretStyle : uint8_t { Block = 0, GreyBlock = 1, Underline = 2, Bar = 3 };

class Canvas {
 public:
  virtual ~Canvas() = default;

  // Logical vertical dots per inch of the screen the canvas is shown on.
  virtual int logical_dpi_y() const = 0;
  // Selects the fixed-pitch screen font at a pixel height; false when no such font can be made.
  virtual bool select_font(int pixel_height, FontMetrics& metrics) = 0;
  // Size of the drawable client area in pixels.
  virtual int client_width() const = 0;
  virtual int client_height() const = 0;

  virtual void fill_rect(int x, int y, int width, int height, Rgb colour) = 0;
  // Draws a run of glyphs whose cells start at (x, top); each cell is cell_width wide.
  // The cells are painted in `cell` and the glyphs in `glyph`.
  virtual void draw_run(int x, int top, std::u16string_view glyphs, Rgb glyph, Rgb cell) = 0;
  // Moves the pixels of the band [top, top + height) by dy (negative = up). Uncovered pixels
  // hold stale contents; the caller paints them.
  virtual void scroll_band(int top, int height, int dy) = 0;
  // Moves the whole image by dx, dy (view scrolling); uncovered pixels are painted in `fill`.
  virtual void scroll_image(int dx, int dy, Rgb fill) = 0;
  virtual void invert_rect(int x, int y, int width, int height) = 0;
  // The caret at a pixel rectangle; the front-end blinks and draws it.
  virtual void set_caret(int x, int y, int width, int height, CaretStyle style, bool visible) = 0;
};

}  // namespace kivra
