// The terminal's drawing surface on Qt: a QImage back buffer the size of the widget's drawing
// area. Drawing calls on whole character cells record each cell's look in a CellGrid and
// report the touched rectangle, so the widget schedules update(rect); when the widget's
// paintEvent asks for the image, the cells that changed are painted, once each however often
// they were drawn or scrolled since. Calls that do not fit the cells paint at once. The caret is only stored here; the widget
// draws (and blinks) it over the image.
#pragma once

#include <QFont>
#include <QPainter>
#include <QImage>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/canvas.h"
#include "platform/qt/cell_grid.h"

namespace kivra::qt {

QColor to_qcolor(Rgb colour);

struct CaretState {
  QRect rect;
  CaretStyle style = CaretStyle::Block;
  bool visible = false;
};

class QtCanvas final : public Canvas {
 public:
  using DirtyCallback = std::function<void(const QRect&)>;

  explicit QtCanvas(DirtyCallback on_dirty = {});
  ~QtCanvas() override;

  // Resizes the back buffer, keeping the pixels that still fit; new pixels are painted in `fill`.
  void resize(QSize size, Rgb fill);
  void set_logical_dpi_y(int dpi) { dpi_y_ = dpi; }

  // Drawing is recorded per cell and painted when the image is asked for (the default); off,
  // every call paints at once. Either way image() shows the same pixels.
  void set_deferred(bool deferred);

  // The back image, with every recorded cell painted.
  const QImage& image() const;
  const QFont& font() const { return font_; }
  const CaretState& caret() const { return caret_; }

  int logical_dpi_y() const override { return dpi_y_; }
  bool select_font(int pixel_height, FontMetrics& metrics) override;
  int client_width() const override { return image_.width(); }
  int client_height() const override { return image_.height(); }

  void fill_rect(int x, int y, int width, int height, Rgb colour) override;
  void draw_run(int x, int top, std::u16string_view glyphs, Rgb glyph, Rgb cell) override;
  void scroll_band(int top, int height, int dy) override;
  void scroll_image(int dx, int dy, Rgb fill) override;
  void invert_rect(int x, int y, int width, int height) override;
  void set_caret(int x, int y, int width, int height, CaretStyle style, bool visible) override;

 private:
  // A rectangle of grid cells. Grid column 0 is the strip left of the first character cell
  // (kCellOriginX pixels wide); grid column c > 0 is view column c - 1. Grid row 0 is the strip
  // above the first row (cell_origin_y pixels high); grid row r > 0 is view row r.
  struct CellSpan {
    int column1 = 0, row1 = 0, column2 = -1, row2 = -1;
  };
  void dirty(const QRect& rect);
  bool recording() const;  // drawing goes to the grid (deferred, with a font and an image)
  void regrid();            // sizes the grid to the image and the font, every cell as its pixels
  int origin_y() const;
  int column_at(int x) const;
  int row_at(int y) const;
  QRect cell_rect(int column, int row) const;
  // The cells whose visible parts make up exactly `rect` (clipped to the image); false when
  // the rectangle cuts a cell.
  bool whole_cells(const QRect& rect, CellSpan& span) const;
  CellSpan touched_cells(const QRect& rect) const;
  // Paints every cell whose wanted look differs from what its pixels show.
  void paint_pending() const;
  void paint_cell(int column, int row, CellLook look) const;
  // The direct forms: the pending cells are painted first, then the pixels change at once and
  // the touched cells keep their pixels.
  void fill_now(const QRect& rect, QRgb colour);
  void draw_run_now(int x, int top, std::u16string_view glyphs, QRgb fg, QRgb bg);
  void move_band_now(int first, int end, int dy);
  void fill_pixels(const QRect& rect, QRgb colour) const;
  const QImage& glyph_cell(char16_t glyph, QRgb fg, QRgb bg) const;
  void copy_cell(const QImage& cell, int x, int y) const;
  // Cells drawn so far, by glyph and colours; cleared with the font, and when it grows past
  // the limit (a screen never needs more than a few hundred).
  static constexpr size_t kGlyphCellLimit = 4096;
  mutable std::unordered_map<uint64_t, QImage> glyph_cells_;

  DirtyCallback on_dirty_;
  mutable QImage image_;
  mutable CellGrid grid_;
  bool deferred_ = true;
  QFont font_;
  FontMetrics metrics_;
  CaretState caret_;
  int dpi_y_ = 96;
};

}  // namespace kivra::qt
