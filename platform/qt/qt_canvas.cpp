#include "platform/qt/qt_canvas.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kivra::qt {

QColor to_qcolor(Rgb colour) { return QColor(colour.r, colour.g, colour.b); }

QtCanvas::QtCanvas(DirtyCallback on_dirty) : on_dirty_(std::move(on_dirty)) {}

QtCanvas::~QtCanvas() = default;

void QtCanvas::dirty(const QRect& rect) {
  const QRect clipped = rect.intersected(image_.rect());
  if (on_dirty_ && !clipped.isEmpty()) on_dirty_(clipped);
}

const QImage& QtCanvas::image() const {
  settle();
  return image_;
}

int QtCanvas::ring_row(int y) const {
  return ring_.top + (y - ring_.top + ring_.offset) % ring_.height;
}

int QtCanvas::ring_stretch(int y, int height) const {
  if (ring_.offset == 0) return y;
  const int band_end = ring_.top + ring_.height;
  if (y + height <= ring_.top || y >= band_end) return y;  // wholly outside the band
  if (y < ring_.top || y + height > band_end) return -1;   // crosses the band's edge
  const int first = ring_row(y);
  return first + height <= band_end ? first : -1;           // wraps inside the ring
}

void QtCanvas::settle() const {
  if (ring_.offset == 0 || image_.isNull()) {
    ring_.offset = 0;
    return;
  }
  // Rotate the band's rows so that screen row `top` is image row `top` again.
  const size_t line = static_cast<size_t>(image_.bytesPerLine());
  uchar* band = image_.scanLine(ring_.top);
  const size_t head = static_cast<size_t>(ring_.offset) * line;
  const size_t total = static_cast<size_t>(ring_.height) * line;
  std::vector<uchar> first(band, band + head);
  std::memmove(band, band + head, total - head);
  std::memcpy(band + (total - head), first.data(), head);
  ring_.offset = 0;
}

void QtCanvas::resize(QSize size, Rgb fill) {
  settle();
  size = size.expandedTo(QSize(0, 0));
  if (size == image_.size()) return;
  QImage next(size, QImage::Format_RGB32);
  next.fill(to_qcolor(fill));
  if (!image_.isNull() && !next.isNull()) {
    QPainter painter(&next);
    painter.drawImage(0, 0, image_);
  }
  image_ = std::move(next);
  dirty(image_.rect());
}

bool QtCanvas::select_font(int pixel_height, FontMetrics& metrics) {
  if (pixel_height <= 0) return false;
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(pixel_height);
  font.setFixedPitch(true);
  font.setKerning(false);
  const QFontMetrics fm(font);
  FontMetrics measured;
  measured.cell_width = fm.horizontalAdvance(QLatin1Char('W'));
  measured.cell_height = fm.height();
  measured.ascent = fm.ascent();
  measured.descent = fm.descent();
  if (measured.cell_width <= 0 || measured.cell_height <= 0) return false;
  font_ = font;
  metrics_ = measured;
  metrics = measured;
  glyph_cells_.clear();
  return true;
}

void QtCanvas::fill_rect(int x, int y, int width, int height, Rgb colour) {
  if (image_.isNull() || width <= 0 || height <= 0) return;
  int image_y = ring_stretch(y, height);
  if (image_y < 0) {
    settle();
    image_y = y;
  }
  fill_pixels(QRect(x, image_y, width, height), to_qcolor(colour).rgb());
  dirty(QRect(x, y, width, height));
}

void QtCanvas::fill_pixels(const QRect& rect, QRgb colour) {
  const QRect area = rect.intersected(image_.rect());
  if (area.isEmpty()) return;
  // One look at the pixels per call: every scanLine() would check for sharing again.
  uchar* bits = image_.bits();
  const qsizetype line = image_.bytesPerLine();
  for (int row = area.top(); row <= area.bottom(); ++row) {
    auto* pixels = reinterpret_cast<QRgb*>(bits + row * line) + area.left();
    std::fill(pixels, pixels + area.width(), colour);
  }
}

// One cell with its glyph, drawn once per glyph and colour pair and then copied wherever that
// glyph appears. The glyph is drawn at the cell's own origin, so a font whose advance is not
// exactly the cell width never drifts off the grid, and overhangs stay inside the cell.
const QImage& QtCanvas::glyph_cell(char16_t glyph, QRgb fg, QRgb bg) {
  const uint64_t key = (uint64_t{glyph} << 48) | (uint64_t{fg & 0xFFFFFFu} << 24) | (bg & 0xFFFFFFu);
  if (auto found = glyph_cells_.find(key); found != glyph_cells_.end()) return found->second;
  if (glyph_cells_.size() >= kGlyphCellLimit) glyph_cells_.clear();
  QImage cell(metrics_.cell_width, metrics_.cell_height, QImage::Format_RGB32);
  cell.fill(bg);
  {
    QPainter painter(&cell);
    painter.setFont(font_);
    painter.setPen(QColor::fromRgb(fg));
    painter.drawText(QPoint(0, metrics_.ascent), QString(QChar(glyph)));
  }
  return glyph_cells_.emplace(key, std::move(cell)).first->second;
}

void QtCanvas::draw_run(int x, int top, std::u16string_view glyphs, Rgb glyph, Rgb cell) {
  if (image_.isNull() || glyphs.empty() || metrics_.cell_width <= 0) return;
  const int cw = metrics_.cell_width;
  const int ch = metrics_.cell_height;
  const QRect shown(x, top, cw * static_cast<int>(glyphs.size()), ch);
  int image_top = ring_stretch(top, ch);
  if (image_top < 0) {
    settle();
    image_top = top;
  }
  const QRgb fg = to_qcolor(glyph).rgb();
  const QRgb bg = to_qcolor(cell).rgb();
  // Each cell is either the background or its glyph's cached cell, written once.
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const int cell_x = x + cw * static_cast<int>(i);
    if (glyphs[i] == u' ') {
      fill_pixels(QRect(cell_x, image_top, cw, ch), bg);
    } else {
      copy_cell(glyph_cell(glyphs[i], fg, bg), cell_x, image_top);
    }
  }
  dirty(shown);
}

void QtCanvas::copy_cell(const QImage& cell, int x, int y) {
  const QRect area = QRect(x, y, cell.width(), cell.height()).intersected(image_.rect());
  if (area.isEmpty()) return;
  const size_t bytes = static_cast<size_t>(area.width()) * sizeof(QRgb);
  uchar* bits = image_.bits();
  const qsizetype line = image_.bytesPerLine();
  const uchar* cell_bits = cell.constBits();
  const qsizetype cell_line = cell.bytesPerLine();
  for (int row = area.top(); row <= area.bottom(); ++row) {
    const auto* from = reinterpret_cast<const QRgb*>(cell_bits + (row - y) * cell_line) + (area.left() - x);
    auto* to = reinterpret_cast<QRgb*>(bits + row * line) + area.left();
    std::memcpy(to, from, bytes);
  }
}

void QtCanvas::scroll_band(int top, int height, int dy) {
  const int first = std::max(top, 0);
  const int end = std::min(top + height, image_.height());
  if (image_.isNull() || first >= end || dy == 0) return;
  const int rows = end - first;
  if (ring_.offset != 0 && (ring_.top != first || ring_.height != rows)) settle();
  if (std::abs(dy) >= rows) {
    dirty(QRect(0, first, image_.width(), rows));  // nothing stays: the caller paints it all
    return;
  }
  // Screen row y of the band now shows what row y - dy showed: turn the ring instead of moving
  // the pixels.
  ring_.top = first;
  ring_.height = rows;
  ring_.offset = ((ring_.offset - dy) % rows + rows) % rows;
  dirty(QRect(0, first, image_.width(), rows));
}

void QtCanvas::scroll_image(int dx, int dy, Rgb fill) {
  if (image_.isNull() || (dx == 0 && dy == 0)) return;
  settle();
  const QImage before = image_.copy();
  image_.fill(to_qcolor(fill));
  QPainter painter(&image_);
  painter.drawImage(dx, dy, before);
  dirty(image_.rect());
}

void QtCanvas::invert_rect(int x, int y, int width, int height) {
  const QRect area = QRect(x, y, width, height).intersected(image_.rect());
  if (area.isEmpty()) return;
  settle();
  for (int row = area.top(); row <= area.bottom(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(row));
    for (int col = area.left(); col <= area.right(); ++col) line[col] ^= 0x00FFFFFFu;
  }
  dirty(area);
}

void QtCanvas::set_caret(int x, int y, int width, int height, CaretStyle style, bool visible) {
  const QRect before = caret_.visible ? caret_.rect : QRect();
  caret_.rect = QRect(x, y, width, height);
  caret_.style = style;
  caret_.visible = visible;
  if (on_dirty_) {
    if (!before.isEmpty()) on_dirty_(before);
    if (visible && !caret_.rect.isEmpty()) on_dirty_(caret_.rect);
  }
}

}  // namespace kivra::qt
