// Real pixels: the Qt canvas's own operations, and whole screens rendered through the terminal
// widget at several font sizes, checked against the palette colours of the attribute table.
#include <QFontMetrics>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/app_test_support.h"
#include "common/session_io.h"
#include "platform/qt/qt_canvas.h"
#include "terminal/app/terminal_widget.h"
#include "terminal/screen/palette.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"

namespace kivra {
namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kNavy{0, 0, 128};
constexpr Rgb kTeal{0, 128, 128};
constexpr Rgb kMaroon{128, 0, 0};
constexpr Rgb kGreen{0, 128, 0};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kPurple{128, 0, 128};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

Rgb pixel(const QImage& image, int x, int y) {
  const QRgb value = image.pixel(x, y);
  return {static_cast<uint8_t>(qRed(value)), static_cast<uint8_t>(qGreen(value)), static_cast<uint8_t>(qBlue(value))};
}

::testing::AssertionResult rect_has_only(const QImage& image, const QRect& rect, Rgb colour) {
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (!(pixel(image, x, y) == colour)) return ::testing::AssertionFailure() << "pixel " << x << "," << y;
    }
  }
  return ::testing::AssertionSuccess();
}

bool rect_has(const QImage& image, const QRect& rect, Rgb colour) {
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (pixel(image, x, y) == colour) return true;
    }
  }
  return false;
}

int distance(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

bool between(int value, int a, int b) { return value >= std::min(a, b) - 2 && value <= std::max(a, b) + 2; }

// A glyph drawn in `glyph` over `cell`: every pixel of the cell is a blend of exactly these two
// colours (antialiasing mixes them, channel by channel), and at least one pixel is at least half
// way to the glyph colour, so there is ink and it is of the right colour.
::testing::AssertionResult has_glyph(const QImage& image, const QRect& rect, Rgb glyph, Rgb cell) {
  bool inked = false;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const Rgb p = pixel(image, x, y);
      if (!between(p.r, cell.r, glyph.r) || !between(p.g, cell.g, glyph.g) || !between(p.b, cell.b, glyph.b)) {
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is no blend of the two colours";
      }
      inked = inked || 2 * distance(p, cell) >= distance(glyph, cell);
    }
  }
  if (!inked) return ::testing::AssertionFailure() << "no glyph pixel";
  return ::testing::AssertionSuccess();
}

// ---- The canvas on its own ---------------------------------------------------------------

class QtCanvasTest : public ::testing::Test {
 protected:
  QtCanvasTest() : canvas([this](const QRect& rect) { dirty.push_back(rect); }) {
    canvas.resize(QSize(100, 60), kWhite);
    dirty.clear();
  }
  qt::QtCanvas canvas;
  std::vector<QRect> dirty;
};

TEST_F(QtCanvasTest, FontMetricsComeFromTheFixedFont) {
  FontMetrics metrics;
  ASSERT_TRUE(canvas.select_font(16, metrics));
  const QFontMetrics fm(canvas.font());
  EXPECT_EQ(metrics.cell_width, fm.horizontalAdvance(QLatin1Char('W')));
  EXPECT_EQ(metrics.cell_height, fm.height());
  EXPECT_GE(metrics.cell_height, 16);
  EXPECT_EQ(canvas.font().pixelSize(), 16);
  FontMetrics unchanged = metrics;
  EXPECT_FALSE(canvas.select_font(0, unchanged));
  EXPECT_EQ(unchanged.cell_width, metrics.cell_width);
}

TEST_F(QtCanvasTest, RunPaintsItsCellsAndKeepsGlyphsInsideThem) {
  FontMetrics m;
  ASSERT_TRUE(canvas.select_font(16, m));
  canvas.resize(QSize(m.cell_width * 8, m.cell_height * 2), kWhite);
  dirty.clear();
  canvas.draw_run(m.cell_width * 2, 0, u"W W", kRed, kBlue);
  const QImage& image = canvas.image();
  const QRect run(m.cell_width * 2, 0, m.cell_width * 3, m.cell_height);
  ASSERT_EQ(dirty.size(), 1u);
  EXPECT_EQ(dirty[0], run);
  // Outside the run nothing changed, so no glyph spilled out of its cells.
  EXPECT_TRUE(rect_has_only(image, QRect(0, 0, run.left(), image.height()), kWhite));
  EXPECT_TRUE(rect_has_only(image, QRect(run.right() + 1, 0, image.width() - run.right() - 1, image.height()), kWhite));
  EXPECT_TRUE(rect_has_only(image, QRect(0, m.cell_height, image.width(), m.cell_height), kWhite));
  // The space cell is only background; both "W" cells carry glyph pixels.
  const QRect middle(run.left() + m.cell_width, 0, m.cell_width, m.cell_height);
  EXPECT_TRUE(rect_has_only(image, middle, kBlue));
  EXPECT_TRUE(rect_has(image, QRect(run.left(), 0, m.cell_width, m.cell_height), kRed));
  EXPECT_TRUE(rect_has(image, QRect(run.left() + 2 * m.cell_width, 0, m.cell_width, m.cell_height), kRed));
}

TEST_F(QtCanvasTest, ScrollBandMovesOnlyInsideTheBand) {
  for (int y = 0; y < 60; y += 10) canvas.fill_rect(0, y, 100, 10, y % 20 == 0 ? kRed : kBlue);
  dirty.clear();
  canvas.scroll_band(10, 40, -10);  // rows 10..49 up by one band
  const QImage& image = canvas.image();
  EXPECT_EQ(pixel(image, 5, 5), kRed);     // above the band: untouched
  EXPECT_EQ(pixel(image, 5, 15), kRed);    // 20..29 moved to 10..19
  EXPECT_EQ(pixel(image, 5, 25), kBlue);   // 30..39 moved to 20..29
  EXPECT_EQ(pixel(image, 5, 35), kRed);    // 40..49 moved to 30..39
  // 40..49, uncovered, holds stale pixels until the caller paints it.
  EXPECT_EQ(pixel(image, 5, 55), kBlue);   // below the band: untouched
  ASSERT_EQ(dirty.size(), 1u);
  EXPECT_EQ(dirty[0], QRect(0, 10, 100, 40));

  canvas.scroll_band(10, 40, 10);  // and back down
  const QImage& after = canvas.image();
  EXPECT_EQ(pixel(after, 5, 25), kRed);
  EXPECT_EQ(pixel(after, 5, 35), kBlue);
  EXPECT_EQ(pixel(after, 5, 55), kBlue);
}

// What is drawn between line scrolls must land on the screen rows it was drawn for.
TEST_F(QtCanvasTest, DrawingBetweenBandScrollsLandsOnItsRows) {
  for (int y = 0; y < 60; y += 10) canvas.fill_rect(0, y, 100, 10, y % 20 == 0 ? kRed : kBlue);
  canvas.scroll_band(10, 40, -10);
  canvas.fill_rect(0, 40, 100, 10, kGreen);  // the row the scroll uncovered
  canvas.scroll_band(10, 40, -10);
  canvas.fill_rect(0, 45, 100, 5, kRed);     // half of the newly uncovered row
  const QImage& image = canvas.image();
  EXPECT_EQ(pixel(image, 5, 5), kRed);
  EXPECT_EQ(pixel(image, 5, 15), kBlue);
  EXPECT_EQ(pixel(image, 5, 25), kRed);
  EXPECT_EQ(pixel(image, 5, 35), kGreen);
  EXPECT_EQ(pixel(image, 5, 47), kRed);
  EXPECT_EQ(pixel(image, 5, 55), kBlue);
}

TEST_F(QtCanvasTest, ScrollImageFillsWhatItUncovers) {
  canvas.fill_rect(0, 0, 50, 60, kRed);
  canvas.scroll_image(20, -10, kGreen);
  const QImage& image = canvas.image();
  EXPECT_EQ(pixel(image, 10, 20), kGreen);  // left strip uncovered
  EXPECT_EQ(pixel(image, 30, 20), kRed);    // red moved right
  EXPECT_EQ(pixel(image, 80, 20), kWhite);
  EXPECT_EQ(pixel(image, 30, 55), kGreen);  // bottom strip uncovered
}

TEST_F(QtCanvasTest, InvertRectIsClippedAndReported) {
  canvas.invert_rect(90, 50, 20, 20);
  const QImage& image = canvas.image();
  EXPECT_EQ(pixel(image, 95, 55), kBlack);
  EXPECT_EQ(pixel(image, 85, 55), kWhite);
  ASSERT_EQ(dirty.size(), 1u);
  EXPECT_EQ(dirty[0], QRect(90, 50, 10, 10));
}

TEST_F(QtCanvasTest, CaretIsStoredAndBothPlacesRepainted) {
  canvas.set_caret(10, 10, 8, 2, CaretStyle::Underline, true);
  canvas.set_caret(30, 10, 8, 2, CaretStyle::Underline, true);
  EXPECT_EQ(canvas.caret().rect, QRect(30, 10, 8, 2));
  EXPECT_EQ(canvas.caret().style, CaretStyle::Underline);
  EXPECT_EQ(dirty, (std::vector<QRect>{QRect(10, 10, 8, 2), QRect(10, 10, 8, 2), QRect(30, 10, 8, 2)}));
  EXPECT_EQ(pixel(canvas.image(), 31, 11), kWhite);  // the widget draws it, not the image
}

// Drawing recorded per cell and painted when the image is shown must give the very pixels of
// painting every call at once, whatever the mix of calls and however often the image is shown
// in between. Random sequences of the calls the renderer makes (runs and fills on whole cells,
// line scrolls with the uncovered rows painted again, view scrolls) and of calls off the cell
// grid, on an image that ends partway through a cell.
class CanvasPair {
 public:
  CanvasPair(int font_height, QSize size) {
    now.set_deferred(false);
    EXPECT_TRUE(now.select_font(font_height, m));
    EXPECT_TRUE(later.select_font(font_height, m));
    resize(size);
  }
  template <typename Op>
  void both(Op op) {
    op(now);
    op(later);
  }
  void resize(QSize size) {
    both([&](qt::QtCanvas& c) { c.resize(size, kWhite); });
  }
  // The rows of whole cells covering [top, bottom), in the background colour.
  void repaint_rows(int top, int bottom) {
    const int first = top / m.cell_height * m.cell_height;
    both([&](qt::QtCanvas& c) { c.fill_rect(0, first, c.client_width(), bottom - first, kWhite); });
  }
  qt::QtCanvas now;
  qt::QtCanvas later;
  FontMetrics m;
};

TEST(QtCanvasRecording, ShowsThePixelsOfPaintingAtOnce) {
  const std::array<Rgb, 4> colours{kRed, kNavy, kGreen, kWhite};
  const std::u16string glyphs = u"AbW #|_\u2592";
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    CanvasPair pair(12 + pick(8), QSize(1, 1));
    const FontMetrics& m = pair.m;
    pair.resize(QSize(kCellOriginX + m.cell_width * 20 + m.cell_width / 2, m.cell_height * 8 + m.cell_height / 3));
    for (int step = 0; step < 400; ++step) {
      const int width = pair.now.client_width();
      const int height = pair.now.client_height();
      const int x = kCellOriginX + pick(22) * m.cell_width;
      const int y = pick(9) * m.cell_height;
      const Rgb a = colours[static_cast<size_t>(pick(4))];
      const Rgb b = colours[static_cast<size_t>(pick(4))];
      // Mostly what the renderer does; now and then a call off the grid, and a whole repaint.
      constexpr std::array<int, 40> kKinds{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4,
                                           4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 8, 9, 10, 11, 11, 11, 12};
      const int kind = kKinds[static_cast<size_t>(pick(40))];
      switch (kind) {
        case 0: case 1: case 2: case 3: {
          std::u16string run;
          for (int i = pick(8); i >= 0; --i) run += glyphs[static_cast<size_t>(pick(static_cast<int>(glyphs.size())))];
          pair.both([&](qt::QtCanvas& c) { c.draw_run(x, y, run, a, b); });
          break;
        }
        case 4: {  // whole cells, or whole rows from the left edge
          const int left = pick(3) == 0 ? 0 : x;
          const int w = (1 + pick(6)) * m.cell_width, h = (1 + pick(3)) * m.cell_height;
          pair.both([&](qt::QtCanvas& c) { c.fill_rect(left, y, w, h, a); });
          break;
        }
        case 5: case 6: {  // a line scroll of a band of rows, the uncovered rows painted again
          const int top = pick(4) * m.cell_height;
          const int bottom = pick(2) == 0 ? height : std::min(height, top + (2 + pick(6)) * m.cell_height);
          const int lines = (1 + pick(2)) * (pick(2) == 0 ? -1 : 1);
          const int dy = lines * m.cell_height;
          pair.both([&](qt::QtCanvas& c) { c.scroll_band(top, bottom - top, dy); });
          if (dy < 0) pair.repaint_rows(std::max(bottom + dy, top), bottom);
          else pair.repaint_rows(top, std::min(top + dy, bottom));
          break;
        }
        case 7: {  // off the grid
          const int px = pick(width), py = pick(height), w = 1 + pick(30), h = 1 + pick(30);
          if (pick(2) == 0) {
            pair.both([&](qt::QtCanvas& c) { c.fill_rect(px, py, w, h, a); });
          } else {
            pair.both([&](qt::QtCanvas& c) { c.draw_run(px, py, u"Wx", a, b); });
          }
          break;
        }
        case 8: {
          const int px = pick(width), py = pick(height), w = 1 + pick(40), h = 1 + pick(20);
          pair.both([&](qt::QtCanvas& c) { c.invert_rect(px, py, w, h); });
          break;
        }
        case 9: {  // a view scroll: whole cells mostly, sometimes by pixels
          const bool cells = pick(3) != 0;
          const int dx = cells ? (pick(3) - 1) * m.cell_width : pick(9) - 4;
          const int dy = cells ? (pick(3) - 1) * m.cell_height : pick(9) - 4;
          pair.both([&](qt::QtCanvas& c) { c.scroll_image(dx, dy, b); });
          break;
        }
        case 10:
          if (pick(8) == 0) {
            const int grow_x = pick(3) * 7 - 7, grow_y = pick(3) * 5 - 5;
            pair.resize(QSize(width + grow_x, height + grow_y));
          }
          break;
        case 11:  // a frame shown in between
          ASSERT_EQ(pair.now.image(), pair.later.image()) << "seed " << seed << " step " << step;
          break;
        default:
          pair.both([&](qt::QtCanvas& c) { c.fill_rect(0, 0, width, height, a); });
          break;
      }
    }
    ASSERT_EQ(pair.now.image(), pair.later.image()) << "seed " << seed;
  }
}

// ---- Whole screens through the terminal widget --------------------------------------------

class RenderPixelsTest : public ::testing::TestWithParam<int> {
 protected:
  RenderPixelsTest() {
    settings.name = u"Pixels";
    settings.ColorRemap = kRemapUnderline;  // "Underline -> inverse" on, "Blink -> inverse" off
    settings.ColorStatus = 5;               // Purple, to tell status glyphs from the background
    settings.FontSize = static_cast<uint32_t>(GetParam());
  }

  // A widget large enough for all 25 rows of 80 columns at the largest size.
  bool make_widget() {
    widget = std::make_unique<app::TerminalWidget>(settings, ui);
    widget->resize(1800, 1000);
    widget->show();
    return widget->create_context(poster);
  }

  QRect cell_rect(int row, int column) const {
    const TerminalContext& c = *widget->context();
    const PixelPoint at = cell_to_pixel(c, column - c.draw.view_left, row - c.draw.view_top);
    return QRect(at.x, at.y, c.draw.cell_width, c.draw.cell_height);
  }

  void put(int row, int column, char ch, uint8_t attribute) {
    widget->context()->cell_at(row, column) = Cell{static_cast<uint8_t>(ch), attribute};
  }

  struct NullPoster final : Poster {
    void post(UserMessage, intptr_t, intptr_t) override {}
    void post_error_text(std::u16string) override {}
  };

  SessionSettings settings = new_session_defaults();
  app::testing::RecordingUi ui;
  NullPoster poster;
  std::unique_ptr<app::TerminalWidget> widget;
};

TEST_P(RenderPixelsTest, AttributeColoursOfCellsAndGlyphs) {
  ASSERT_TRUE(make_widget());
  const struct {
    uint8_t attribute;
    Rgb cell;
    Rgb glyph;
  } cases[] = {
      {0x00, kWhite, kNavy},   {0x02, kTeal, kWhite},  {0x06, kMaroon, kWhite},
      {0x01, kWhite, kMaroon}, {0x08, kGreen, kBlack},
  };
  int column = 1;
  for (const auto& c : cases) {
    put(1, column, ' ', c.attribute);  // background only
    put(1, column + 1, 'H', c.attribute);
    column += 2;
  }
  put(kStatusScreenRow, 1, ' ', kAttrStatus);
  put(kStatusScreenRow, 2, 'H', kAttrStatus);
  draw_cells(*widget->context(), 1, 1, widget->context()->columns, kScreenRows);
  flush_damage(*widget->context());
  const QImage& image = widget->canvas().image();

  column = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "attribute " << int{c.attribute} << " size " << GetParam());
    EXPECT_TRUE(rect_has_only(image, cell_rect(1, column), c.cell));
    const QRect glyph_cell = cell_rect(1, column + 1);
    EXPECT_EQ(pixel(image, glyph_cell.left(), glyph_cell.top()), c.cell);
    EXPECT_TRUE(has_glyph(image, glyph_cell, c.glyph, c.cell));
    column += 2;
  }
  EXPECT_TRUE(rect_has_only(image, cell_rect(kStatusScreenRow, 1), kWhite));
  EXPECT_TRUE(has_glyph(image, cell_rect(kStatusScreenRow, 2), kPurple, kWhite));
}

TEST_P(RenderPixelsTest, AllRowsInsideTheImageWithoutOverlap) {
  ASSERT_TRUE(make_widget());
  TerminalContext& context = *widget->context();
  ASSERT_EQ(context.draw.view_top, 0);
  ASSERT_GE(context.draw.view_rows, kScreenRows);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= context.columns; ++column) put(row, column, ' ', row % 2 ? 0x02 : 0x06);
  }
  draw_cells(context, 1, 1, context.columns, kScreenRows);
  flush_damage(context);
  const QImage& image = widget->canvas().image();
  for (int row = 1; row <= kScreenRows; ++row) {
    SCOPED_TRACE(::testing::Message() << "row " << row << " size " << GetParam());
    const QRect cell = cell_rect(row, 1);
    ASSERT_LE(cell.bottom(), image.height() - 1);
    const Rgb expected = row % 2 ? kTeal : kMaroon;
    // The first and the last pixel line of every row carry that row's colour: rows are exactly
    // one cell high, adjacent, and none overwrites its neighbour.
    EXPECT_EQ(pixel(image, cell.center().x(), cell.top()), expected);
    EXPECT_EQ(pixel(image, cell.center().x(), cell.bottom()), expected);
    EXPECT_EQ(pixel(image, cell_rect(row, context.columns).center().x(), cell.center().y()), expected);
  }
  // Left of column 1 stays the empty margin cell.
  EXPECT_EQ(pixel(image, 0, cell_rect(1, 1).center().y()), kWhite);
}

TEST_P(RenderPixelsTest, WidgetShowsTheBackImage) {
  ASSERT_TRUE(make_widget());
  for (int column = 1; column <= 10; ++column) put(3, column, ' ', 0x02);
  draw_cells(*widget->context(), 1, 3, 10, 3);
  flush_damage(*widget->context());
  const QImage shown = widget->viewport()->grab().toImage();
  const QRect cell = cell_rect(3, 5);
  EXPECT_EQ(pixel(shown, cell.center().x(), cell.center().y()), kTeal);
  EXPECT_EQ(pixel(shown, cell_rect(4, 5).center().x(), cell_rect(4, 5).center().y()), kWhite);
}

// Sizes from the TrueType ring: the smallest, the default and the largest.
INSTANTIATE_TEST_SUITE_P(RenderAtFontSizes, RenderPixelsTest, ::testing::Values(5, 9, 20));

}  // namespace
}  // namespace kivra
