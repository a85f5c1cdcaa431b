/*
 * Turns drawing calls into pixels of a back image, late where it can. A call that fits the
 * character grid records wanted looks in the grid; one that cuts cells first paints what is
 * pending, then changes the pixels and marks the touched cells as known by their pixels. Both ways
 * report the changed rectangle through the callback, and asking for the image paints the cells
 * still waiting. Image, font metrics and grid must agree, so a change of size, font or mode paints
 * pending cells with the old state before the grid is rebuilt.
 */
#include "platform/qt/qt_canvas.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kivra::qt {

QColor to_qcolor(Rgb colour) { return QColor(colour.r, colour.g, colour.b); }

QtCanvas::QtCanvas(DirtyCallback on_dirty) : on_dirty_(std::move(on_dirty)) {}

QtCanvas::~QtCanvas() = default;

void QtCanvas::dirty(const QRect& rect) {
  const QRect clipped = rect.intersected(image_.rect());
  if (on_dirty_ && !clipped.isEmpty()) on_dirty_(clipped);
}

const QImage& QtCanvas::image() const {
  paint_pending();
  return image_;
}

// Pending looks are painted first because regrid() resets the grid, and recorded cells that had
// not reached the image would be lost.
void QtCanvas::set_deferred(bool deferred) {
  paint_pending();
  deferred_ = deferred;
  regrid();
}

// Also guards the divisions in column_at() and row_at(), which need a cell size above zero.
bool QtCanvas::recording() const {
  return deferred_ && metrics_.cell_width > 0 && metrics_.cell_height > 0 && !image_.isNull();
}

void QtCanvas::regrid() {
  if (!recording()) {
    grid_.reset(0, 0);
    return;
  }
  const int cw = metrics_.cell_width;
  const int ch = metrics_.cell_height;
  // Rounds up so a partly visible last column gets its own cell: 100 pixels right of the origin
  // with 8-pixel cells give (100 + 7) / 8 = 13 columns, the last one 4 pixels wide. The max()
  // covers an image narrower than the left strip.
  const int columns = std::max(image_.width() - kCellOriginX + cw - 1, 0) / cw;
  const int rows = std::max(image_.height() - origin_y() + ch - 1, 0) / ch;
  // The extra column and row are the strips left of and above the text.
  grid_.reset(1 + columns, 1 + rows);
}

int QtCanvas::origin_y() const { return cell_origin_y(metrics_.descent); }

// With 8-pixel cells, the pixel 17 to the right of kCellOriginX gives 1 + 17 / 8 = grid column 3.
// Pixels left of the origin need their own case, since division would round small negative
// distances to zero and put them in column 1.
int QtCanvas::column_at(int x) const {
  return x < kCellOriginX ? 0 : 1 + (x - kCellOriginX) / metrics_.cell_width;
}

int QtCanvas::row_at(int y) const { return y < origin_y() ? 0 : 1 + (y - origin_y()) / metrics_.cell_height; }

QRect QtCanvas::cell_rect(int column, int row) const {
  const int cw = metrics_.cell_width;
  const int ch = metrics_.cell_height;
  const int left = column == 0 ? 0 : kCellOriginX + (column - 1) * cw;
  const int width = column == 0 ? kCellOriginX : cw;
  const int top = row == 0 ? 0 : origin_y() + (row - 1) * ch;
  const int height = row == 0 ? origin_y() : ch;
  // Clipped to the image, so a cell cut by the right or bottom edge counts as whole in
  // whole_cells() when its visible part is covered.
  return QRect(left, top, width, height).intersected(image_.rect());
}

bool QtCanvas::whole_cells(const QRect& rect, CellSpan& span) const {
  const QRect area = rect.intersected(image_.rect());
  if (area.isEmpty()) return false;
  span = {column_at(area.left()), row_at(area.top()), column_at(area.right()), row_at(area.bottom())};
  // Comparing the outer corners of the first and last cell is enough, as the cells between them
  // tile the area without gaps.
  const QRect first = cell_rect(span.column1, span.row1);
  const QRect last = cell_rect(span.column2, span.row2);
  return first.topLeft() == area.topLeft() && last.bottomRight() == area.bottomRight();
}

QtCanvas::CellSpan QtCanvas::touched_cells(const QRect& rect) const {
  const QRect area = rect.intersected(image_.rect());
  // The default span has column2 and row2 at -1, below the first column and row, so it names no
  // cells.
  if (area.isEmpty() || !recording()) return {};
  return {column_at(area.left()), row_at(area.top()), column_at(area.right()), row_at(area.bottom())};
}

void QtCanvas::paint_pending() const {
  if (!grid_.pending()) return;
  for (int row = 0; row < grid_.rows(); ++row) {
    const CellLook* wanted = grid_.wanted_row(row);
    CellLook* shown = grid_.shown_row(row);
    for (int column = 0; column < grid_.columns(); ++column) {
      // Cells whose wanted look is not drawable are left alone: their pixels in the image are the
      // only record of them.
      if (wanted[column] == shown[column] || !look_is_drawable(wanted[column])) continue;
      paint_cell(column, row, wanted[column]);
      shown[column] = wanted[column];
    }
  }
  grid_.settled();
}

void QtCanvas::paint_cell(int column, int row, CellLook look) const {
  const QRect area = cell_rect(column, row);
  const QRgb bg = 0xFF000000u | look_bg(look);
  // The strips in column 0 and row 0 do not have the size of a character cell, so they can only be
  // filled, never given a glyph.
  if (look_glyph(look) == u' ' || column == 0 || row == 0) {
    fill_pixels(area, bg);
  } else {
    copy_cell(glyph_cell(look_glyph(look), 0xFF000000u | look_fg(look), bg), area.left(), area.top());
  }
}

void QtCanvas::resize(QSize size, Rgb fill) {
  // Recorded cells must reach the old image now, because its pixels are what gets copied into the
  // new one.
  paint_pending();
  size = size.expandedTo(QSize(0, 0));
  if (size == image_.size()) return;
  QImage next(size, QImage::Format_RGB32);
  next.fill(to_qcolor(fill));
  if (!image_.isNull() && !next.isNull()) {
    QPainter painter(&next);
    painter.drawImage(0, 0, image_);
  }
  image_ = std::move(next);
  // Must follow the swap of the images, since the grid is sized from image_.
  regrid();
  dirty(image_.rect());
}

bool QtCanvas::select_font(int pixel_height, FontMetrics& metrics) {
  if (pixel_height <= 0) return false;
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(pixel_height);
  font.setFixedPitch(true);
  font.setKerning(false);
  const QFontMetrics fm(font);
  // Measured into a local first, so a failure leaves the font, the grid and the caller's metrics
  // as they were.
  FontMetrics measured;
  measured.cell_width = fm.horizontalAdvance(QLatin1Char('W'));
  measured.cell_height = fm.height();
  measured.ascent = fm.ascent();
  measured.descent = fm.descent();
  if (measured.cell_width <= 0 || measured.cell_height <= 0) return false;
  paint_pending();  // with the old font
  font_ = font;
  metrics_ = measured;
  metrics = measured;
  // The cache key holds glyph and colours but not the font, so cells of the old font would
  // otherwise be found again.
  glyph_cells_.clear();
  regrid();
  return true;
}

void QtCanvas::fill_rect(int x, int y, int width, int height, Rgb colour) {
  if (image_.isNull() || width <= 0 || height <= 0) return;
  const QRect rect(x, y, width, height);
  const QRgb rgb = to_qcolor(colour).rgb();
  CellSpan span;
  if (recording() && whole_cells(rect, span)) {
    // A plain fill is recorded as a space on that background; the glyph colour 0 is never seen.
    grid_.want(span.column1, span.row1, span.column2, span.row2, make_look(u' ', 0, rgb));
  } else {
    fill_now(rect, rgb);
  }
  dirty(rect);
}

void QtCanvas::fill_now(const QRect& rect, QRgb colour) {
  // Older recorded cells go first, or a later paint would put them over these newer pixels. It
  // also completes cells that the rectangle covers only in part.
  paint_pending();
  fill_pixels(rect, colour);
  const CellSpan span = touched_cells(rect);
  grid_.mark_pixels(span.column1, span.row1, span.column2, span.row2);
}

void QtCanvas::fill_pixels(const QRect& rect, QRgb colour) const {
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
const QImage& QtCanvas::glyph_cell(char16_t glyph, QRgb fg, QRgb bg) const {
  // Glyph in the top 16 bits, then 24 bits of each colour: 'A' (0x41) in white on black gives
  // 0x0041FFFFFF000000. Alpha is masked off so it cannot spill into the neighbouring field.
  const uint64_t key = (uint64_t{glyph} << 48) | (uint64_t{fg & 0xFFFFFFu} << 24) | (bg & 0xFFFFFFu);
  if (auto found = glyph_cells_.find(key); found != glyph_cells_.end()) return found->second;
  // Clearing ends the life of references returned earlier, so callers must copy the cell before
  // asking for another.
  if (glyph_cells_.size() >= kGlyphCellLimit) glyph_cells_.clear();
  QImage cell(metrics_.cell_width, metrics_.cell_height, QImage::Format_RGB32);
  cell.fill(bg);
  {
    // The inner block ends the painter before the image is moved into the cache.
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
  const QRgb fg = to_qcolor(glyph).rgb();
  const QRgb bg = to_qcolor(cell).rgb();
  // Only a run that starts exactly on a cell corner can be recorded. The >= tests keep runs
  // starting in the strips out, where a negative distance could still be a multiple of the cell
  // size.
  if (recording() && x >= kCellOriginX && (x - kCellOriginX) % cw == 0 && top >= origin_y() &&
      (top - origin_y()) % ch == 0) {
    const int column = column_at(x);
    const int row = row_at(top);
    for (size_t i = 0; i < glyphs.size(); ++i) {
      grid_.want_cell(column + static_cast<int>(i), row, make_look(glyphs[i], fg, bg));
    }
  } else {
    draw_run_now(x, top, glyphs, fg, bg);
  }
  dirty(shown);
}

// Each cell is either the background or its glyph's cached cell, written once.
void QtCanvas::draw_run_now(int x, int top, std::u16string_view glyphs, QRgb fg, QRgb bg) {
  paint_pending();
  const int cw = metrics_.cell_width;
  const int ch = metrics_.cell_height;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const int cell_x = x + cw * static_cast<int>(i);
    if (glyphs[i] == u' ') {
      fill_pixels(QRect(cell_x, top, cw, ch), bg);
    } else {
      copy_cell(glyph_cell(glyphs[i], fg, bg), cell_x, top);
    }
  }
  const CellSpan span = touched_cells(QRect(x, top, cw * static_cast<int>(glyphs.size()), ch));
  grid_.mark_pixels(span.column1, span.row1, span.column2, span.row2);
}

void QtCanvas::copy_cell(const QImage& cell, int x, int y) const {
  const QRect area = QRect(x, y, cell.width(), cell.height()).intersected(image_.rect());
  if (area.isEmpty()) return;
  const size_t bytes = static_cast<size_t>(area.width()) * sizeof(QRgb);
  uchar* bits = image_.bits();
  const qsizetype line = image_.bytesPerLine();
  const uchar* cell_bits = cell.constBits();
  const qsizetype cell_line = cell.bytesPerLine();
  for (int row = area.top(); row <= area.bottom(); ++row) {
    // Skips the part of the cell clipped off at the left: at x = -3 the visible area starts at 0,
    // so copying starts at the cell's pixel 3.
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
  const QRect band(0, first, image_.width(), rows);
  // Measured against the clipped band. This exit also keeps the count of kept lines in
  // move_band_now() above zero.
  if (std::abs(dy) >= rows) {
    dirty(band);  // nothing stays: the caller paints it all
    return;
  }
  const int ch = metrics_.cell_height;
  const int oy = origin_y();
  if (recording() && first >= oy && (first - oy) % ch == 0 && dy % ch == 0 &&
      ((end - oy) % ch == 0 || end == image_.height())) {
    // Whole rows of cells: the looks move and the pixels stay, unless some cells are known
    // only by their pixels.
    const int row1 = row_at(first);
    // `end` is exclusive, so the last row is the one holding the pixel line before it.
    const int row2 = row_at(end - 1);
    if (!grid_.wants_pixels(row1, row2)) {
      grid_.scroll_wanted(row1, row2, dy / ch);
      dirty(band);
      return;
    }
  }
  move_band_now(first, end, dy);
  dirty(band);
}

void QtCanvas::move_band_now(int first, int end, int dy) {
  paint_pending();
  const size_t line = static_cast<size_t>(image_.bytesPerLine());
  uchar* bits = image_.bits();
  const size_t kept = static_cast<size_t>(end - first - std::abs(dy)) * line;
  const int from = dy < 0 ? first - dy : first;
  const int to = dy < 0 ? first : first + dy;
  std::memmove(bits + static_cast<size_t>(to) * line, bits + static_cast<size_t>(from) * line, kept);
  const CellSpan span = touched_cells(QRect(0, first, image_.width(), end - first));
  grid_.mark_pixels(span.column1, span.row1, span.column2, span.row2);
}

void QtCanvas::scroll_image(int dx, int dy, Rgb fill) {
  if (image_.isNull() || (dx == 0 && dy == 0)) return;
  paint_pending();
  // A separate copy is needed because the fill on the next line wipes the pixels about to be drawn
  // shifted.
  const QImage before = image_.copy();
  image_.fill(to_qcolor(fill));
  {
    QPainter painter(&image_);
    painter.drawImage(dx, dy, before);
  }
  grid_.mark_pixels(0, 0, grid_.columns() - 1, grid_.rows() - 1);
  dirty(image_.rect());
}

void QtCanvas::invert_rect(int x, int y, int width, int height) {
  const QRect area = QRect(x, y, width, height).intersected(image_.rect());
  if (area.isEmpty()) return;
  paint_pending();
  for (int row = area.top(); row <= area.bottom(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(row));
    // Flips the colour bits and leaves alpha alone, so inverting the same unchanged area twice
    // restores it.
    for (int col = area.left(); col <= area.right(); ++col) line[col] ^= 0x00FFFFFFu;
  }
  const CellSpan span = touched_cells(area);
  grid_.mark_pixels(span.column1, span.row1, span.column2, span.row2);
  dirty(area);
}

void QtCanvas::set_caret(int x, int y, int width, int height, CaretStyle style, bool visible) {
  // The old place is reported too, so the widget can repaint where the caret was. The image itself
  // is not touched.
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
