// The terminal's drawing surface on Qt: every drawing call paints into a QImage back buffer the
// size of the widget's drawing area and reports the touched rectangle, so the widget schedules
// update(rect) and copies the image in its paintEvent. The caret is only stored here; the widget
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

  // The back image in screen order (a pending band scroll is settled first).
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
  void dirty(const QRect& rect);

  // Line scrolls do not move pixels: the scrolled band of the image is kept as a ring whose
  // first row is `ring_.offset` rows in, and drawing into the band goes to the ring's rows.
  // The band is put back in screen order (one move) only when the image is shown or something
  // that cannot follow the ring needs it.
  struct BandRing {
    int top = 0;
    int height = 0;
    int offset = 0;  // 0: the band is in screen order
  };
  // The image row that holds screen row `y` of the band.
  int ring_row(int y) const;
  // Rows [y, y + height) map to one stretch of image rows: the image row of y, else -1.
  int ring_stretch(int y, int height) const;
  void settle() const;
  void fill_pixels(const QRect& rect, QRgb colour);
  const QImage& glyph_cell(char16_t glyph, QRgb fg, QRgb bg);
  void copy_cell(const QImage& cell, int x, int y);
  // Cells drawn so far, by glyph and colours; cleared with the font, and when it grows past
  // the limit (a screen never needs more than a few hundred).
  static constexpr size_t kGlyphCellLimit = 4096;
  std::unordered_map<uint64_t, QImage> glyph_cells_;

  DirtyCallback on_dirty_;
  mutable QImage image_;
  mutable BandRing ring_;
  QFont font_;
  FontMetrics metrics_;
  CaretState caret_;
  int dpi_y_ = 96;
};

}  // namespace kivra::qt
