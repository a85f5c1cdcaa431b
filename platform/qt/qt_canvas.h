// The terminal's drawing surface on Qt: every drawing call paints into a QImage back buffer the
// size of the widget's drawing area and reports the touched rectangle, so the widget schedules
// update(rect) and copies the image in its paintEvent. The caret is only stored here; the widget
// draws (and blinks) it over the image.
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>

#include <functional>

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

  // Resizes the back buffer, keeping the pixels that still fit; new pixels are painted in `fill`.
  void resize(QSize size, Rgb fill);
  void set_logical_dpi_y(int dpi) { dpi_y_ = dpi; }

  const QImage& image() const { return image_; }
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

  DirtyCallback on_dirty_;
  QImage image_;
  QFont font_;
  FontMetrics metrics_;
  CaretState caret_;
  int dpi_y_ = 96;
};

}  // namespace kivra::qt
