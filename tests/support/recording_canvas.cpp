/*
 * Records each drawing call in a list and applies fills, runs and scrolls to a grid of cells that
 * tests can read back. Pixel positions are turned into cells by column_of and row_of, which share
 * the cell sizes in options_. The grid is row-major with picture_width_ as its stride, so resize
 * rebuilds it whenever the client size changes. Inversions and carets are recorded only and leave
 * the grid alone.
 */
#include "tests/support/recording_canvas.h"

#include <algorithm>

namespace kivra::testing {
namespace {

// Rounds towards minus infinity for a positive divisor, where plain division rounds towards zero.
// With 8 as divisor, -1 gives -1 and -8 gives -1; truncation would put -1 into cell 0.
int floor_div(int value, int divisor) {
  int quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Has static lifetime because picture() returns a reference to it.
const RecordingCanvas::PictureCell kOutside{};

}  // namespace

RecordingCanvas::RecordingCanvas() : RecordingCanvas(Options{}) {}

RecordingCanvas::RecordingCanvas(const Options& options) : options_(options) {
  resize(options.client_width, options.client_height);
}

int RecordingCanvas::picture_columns() const { return picture_width_; }
int RecordingCanvas::picture_rows() const { return picture_height_; }

// Cells start at pixel 1: with 8-pixel cells, x 1 to 8 is column 0, x 9 is column 1, and x 0 is
// column -1.
int RecordingCanvas::column_of(int x) const { return floor_div(x - 1, options_.cell_width); }
int RecordingCanvas::row_of(int y) const { return floor_div(y - origin_y(), options_.cell_height) + 1; }

RecordingCanvas::PictureCell* RecordingCanvas::cell_at_pixel(int x, int y) {
  int col = column_of(x);
  int row = row_of(y);
  if (col < 0 || col >= picture_columns() || row < 1 || row > picture_rows()) return nullptr;
  return &picture_[static_cast<size_t>((row - 1) * picture_columns() + col)];
}

void RecordingCanvas::resize(int client_width, int client_height) {
  // Leaves room for partly visible cells at the edges: 1072 pixels at 8 per cell give 136 columns,
  // and 400 at 16 give 26 rows.
  int columns = client_width / options_.cell_width + 2;
  int rows = client_height / options_.cell_height + 1;
  std::vector<PictureCell> next(static_cast<size_t>(columns * rows));
  for (int r = 0; r < std::min(rows, picture_height_); ++r) {
    for (int c = 0; c < std::min(columns, picture_width_); ++c) {
      // The old and new strides differ, so cells are copied one by one. In the constructor's call
      // the old size is 0 and nothing is copied.
      next[static_cast<size_t>(r * columns + c)] = picture_[static_cast<size_t>(r * picture_width_ + c)];
    }
  }
  picture_ = std::move(next);
  picture_width_ = columns;
  picture_height_ = rows;
  options_.client_width = client_width;
  options_.client_height = client_height;
}

bool RecordingCanvas::select_font(int pixel_height, FontMetrics& metrics) {
  // Recorded before the failure check, so refused requests are listed too.
  font_heights.push_back(pixel_height);
  if (options_.font_fails) return false;
  metrics.cell_width = options_.cell_width;
  metrics.cell_height = options_.cell_height;
  metrics.ascent = options_.ascent;
  metrics.descent = options_.descent;
  return true;
}

void RecordingCanvas::fill_rect(int x, int y, int width, int height, Rgb colour) {
  fills.push_back({x, y, width, height, colour});
  for (int row = 1; row <= picture_rows(); ++row) {
    int top = origin_y() + (row - 1) * options_.cell_height;
    // Only the cell's top-left pixel counts, and the far edge is exclusive. A fill that starts one
    // pixel below a cell's top leaves that cell as it was.
    if (top < y || top >= y + height) continue;
    for (int col = 0; col < picture_columns(); ++col) {
      int left = col * options_.cell_width + 1;
      if (left < x || left >= x + width) continue;
      picture_[static_cast<size_t>((row - 1) * picture_columns() + col)] = PictureCell{u' ', {}, colour};
    }
  }
}

void RecordingCanvas::draw_run(int x, int top, std::u16string_view glyphs, Rgb glyph, Rgb cell) {
  runs.push_back({x, top, std::u16string(glyphs), glyph, cell});
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // Each glyph is placed by itself, so a run that starts left of the picture still sets the
    // cells that fall inside.
    if (PictureCell* target = cell_at_pixel(x + static_cast<int>(i) * options_.cell_width, top)) {
      *target = PictureCell{glyphs[i], glyph, cell};
    }
  }
}

void RecordingCanvas::scroll_band(int top, int height, int dy) {
  bands.push_back({top, height, dy});
  // Whole rows only. A dy of -16 with 16-pixel cells gives shift -1, so row 1 takes row 2; the
  // band's last row has no source inside the band and keeps its content.
  int shift = dy / options_.cell_height;
  int first = row_of(top);
  int last = row_of(top + height - 1);
  std::vector<PictureCell> before = picture_;
  for (int row = first; row <= last; ++row) {
    int source = row - shift;
    if (row < 1 || row > picture_rows() || source < first || source > last) continue;
    std::copy_n(before.begin() + (source - 1) * picture_columns(), picture_columns(),
                picture_.begin() + (row - 1) * picture_columns());
  }
}

void RecordingCanvas::scroll_image(int dx, int dy, Rgb fill) {
  images.push_back({dx, dy, fill});
  int shift_cols = dx / options_.cell_width;
  int shift_rows = dy / options_.cell_height;
  std::vector<PictureCell> before = picture_;
  for (int row = 1; row <= picture_rows(); ++row) {
    for (int col = 0; col < picture_columns(); ++col) {
      int source_row = row - shift_rows;
      int source_col = col - shift_cols;
      // Unlike in scroll_band, cells whose source lies outside become blanks in the fill colour.
      bool inside = source_row >= 1 && source_row <= picture_rows() && source_col >= 0 && source_col < picture_columns();
      picture_[static_cast<size_t>((row - 1) * picture_columns() + col)] =
          inside ? before[static_cast<size_t>((source_row - 1) * picture_columns() + source_col)]
                 : PictureCell{u' ', {}, fill};
    }
  }
}

void RecordingCanvas::invert_rect(int x, int y, int width, int height) { inverts.push_back({x, y, width, height, {}}); }

void RecordingCanvas::set_caret(int x, int y, int width, int height, CaretStyle style, bool visible) {
  carets.push_back({x, y, width, height, style, visible});
}

void RecordingCanvas::clear_records() {
  font_heights.clear();
  fills.clear();
  runs.clear();
  bands.clear();
  images.clear();
  inverts.clear();
  carets.clear();
}

const RecordingCanvas::PictureCell& RecordingCanvas::picture(int view_column, int view_row) const {
  if (view_column < 0 || view_column >= picture_columns() || view_row < 1 || view_row > picture_rows()) return kOutside;
  return picture_[static_cast<size_t>((view_row - 1) * picture_columns() + view_column)];
}

// Positions outside the picture add spaces, so the text has `count` characters even past the edge.
std::u16string RecordingCanvas::picture_text(int view_row, int view_column, int count) const {
  std::u16string text;
  for (int i = 0; i < count; ++i) text.push_back(picture(view_column + i, view_row).glyph);
  return text;
}

}  // namespace kivra::testing
