#include "platform/qt/qt_canvas.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>

#include <algorithm>
#include <cstring>

namespace kivra::qt {

QColor to_qcolor(Rgb colour) { return QColor(colour.r, colour.g, colour.b); }

namespace {

// The raw form of the canvas font, made again only when the font changes: glyph indexes and
// cell positions go straight to the paint engine, with no text layout per glyph.
const QRawFont& raw_font_for(const QFont& font) {
  static QFont made_for;
  static QRawFont raw;
  if (!raw.isValid() || made_for != font) {
    raw = QRawFont::fromFont(font);
    made_for = font;
  }
  return raw;
}

}  // namespace

QtCanvas::QtCanvas(DirtyCallback on_dirty) : on_dirty_(std::move(on_dirty)) {}

void QtCanvas::dirty(const QRect& rect) {
  const QRect clipped = rect.intersected(image_.rect());
  if (on_dirty_ && !clipped.isEmpty()) on_dirty_(clipped);
}

void QtCanvas::resize(QSize size, Rgb fill) {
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
  return true;
}

void QtCanvas::fill_rect(int x, int y, int width, int height, Rgb colour) {
  if (image_.isNull() || width <= 0 || height <= 0) return;
  QPainter painter(&image_);
  painter.fillRect(x, y, width, height, to_qcolor(colour));
  dirty(QRect(x, y, width, height));
}

void QtCanvas::draw_run(int x, int top, std::u16string_view glyphs, Rgb glyph, Rgb cell) {
  if (image_.isNull() || glyphs.empty() || metrics_.cell_width <= 0) return;
  const int cw = metrics_.cell_width;
  const QRect run(x, top, cw * static_cast<int>(glyphs.size()), metrics_.cell_height);
  QPainter painter(&image_);
  painter.fillRect(run, to_qcolor(cell));
  // Each glyph is placed at its own cell's x, so a font whose advance is not exactly the cell
  // width never drifts off the grid; the clip keeps overhangs out of the neighbouring cells.
  painter.setClipRect(run);
  painter.setFont(font_);
  painter.setPen(to_qcolor(glyph));
  const int baseline = top + metrics_.ascent;
  // Glyphs the font has go out as one glyph run at their cells' positions; the others (box
  // drawing from a fallback font) are drawn one by one as text.
  const QRawFont& raw = raw_font_for(font_);
  QList<quint32> indexes;
  QList<QPointF> positions;
  indexes.reserve(static_cast<qsizetype>(glyphs.size()));
  positions.reserve(static_cast<qsizetype>(glyphs.size()));
  for (size_t i = 0; i < glyphs.size(); ++i) {
    if (glyphs[i] == u' ') continue;
    const QPoint at(x + cw * static_cast<int>(i), baseline);
    const QChar ch(glyphs[i]);
    quint32 index = 0;
    int count = 1;
    if (raw.isValid() && raw.glyphIndexesForChars(&ch, 1, &index, &count) && count == 1 && index != 0) {
      indexes.append(index);
      positions.append(at);
    } else {
      painter.drawText(at, QString(ch));
    }
  }
  if (!indexes.isEmpty()) {
    QGlyphRun glyph_run;
    glyph_run.setRawFont(raw);
    glyph_run.setGlyphIndexes(indexes);
    glyph_run.setPositions(positions);
    painter.drawGlyphRun(QPointF(0, 0), glyph_run);
  }
  dirty(run);
}

void QtCanvas::scroll_band(int top, int height, int dy) {
  const int first = std::max(top, 0);
  const int end = std::min(top + height, image_.height());
  if (image_.isNull() || first >= end || dy == 0) return;
  const size_t bytes = static_cast<size_t>(image_.bytesPerLine());
  if (dy < 0) {
    for (int y = first; y - dy < end; ++y) std::memcpy(image_.scanLine(y), image_.constScanLine(y - dy), bytes);
  } else {
    for (int y = end - 1; y - dy >= first; --y) std::memcpy(image_.scanLine(y), image_.constScanLine(y - dy), bytes);
  }
  dirty(QRect(0, first, image_.width(), end - first));
}

void QtCanvas::scroll_image(int dx, int dy, Rgb fill) {
  if (image_.isNull() || (dx == 0 && dy == 0)) return;
  const QImage before = image_.copy();
  image_.fill(to_qcolor(fill));
  QPainter painter(&image_);
  painter.drawImage(dx, dy, before);
  dirty(image_.rect());
}

void QtCanvas::invert_rect(int x, int y, int width, int height) {
  const QRect area = QRect(x, y, width, height).intersected(image_.rect());
  if (area.isEmpty()) return;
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
