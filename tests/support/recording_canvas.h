// A Canvas for tests: records every call and keeps a picture of the drawn cells, so tests can
// ask what a view cell shows (glyph, glyph colour, cell colour) without pixels.
//
// The picture uses the terminal's cell geometry: the cell of view column c (0 is the empty
// margin cell) and view row r (1-based) has its top-left pixel at (c x cell_width + 1,
// (r - 1) x cell_height). A fill paints every cell whose top-left pixel lies inside it; a run
// sets one cell per glyph. Self-contained: depends on platform/canvas.h only.
#pragma once

#include <string>
#include <vector>

#include "platform/canvas.h"

namespace kivra::testing {

class RecordingCanvas : public Canvas {
 public:
  struct Options {
    int client_width = 8 * 134;  // 132 columns and the margin fit
    int client_height = 16 * 25;
    int cell_width = 8;
    int cell_height = 16;
    int ascent = 12;
    int descent = 4;
    int dpi = 96;
    bool font_fails = false;
  };

  struct FillRect {
    int x, y, width, height;
    Rgb colour;
  };
  struct DrawRun {
    int x, top;
    std::u16string glyphs;
    Rgb glyph, cell;
  };
  struct ScrollBand {
    int top, height, dy;
  };
  struct ScrollImage {
    int dx, dy;
    Rgb fill;
  };
  struct Caret {
    int x, y, width, height;
    CaretStyle style;
    bool visible;
  };
  struct PictureCell {
    char16_t glyph = u' ';
    Rgb glyph_colour{};
    Rgb cell_colour{};
  };

  RecordingCanvas();
  explicit RecordingCanvas(const Options& options);

  // Canvas.
  int logical_dpi_y() const override { return options_.dpi; }
  bool select_font(int pixel_height, FontMetrics& metrics) override;
  int client_width() const override { return options_.client_width; }
  int client_height() const override { return options_.client_height; }
  void fill_rect(int x, int y, int width, int height, Rgb colour) override;
  void draw_run(int x, int top, std::u16string_view glyphs, Rgb glyph, Rgb cell) override;
  void scroll_band(int top, int height, int dy) override;
  void scroll_image(int dx, int dy, Rgb fill) override;
  void invert_rect(int x, int y, int width, int height) override;
  void set_caret(int x, int y, int width, int height, CaretStyle style, bool visible) override;

  // Changes the client size (the picture is kept where it still fits).
  void resize(int client_width, int client_height);
  void set_font_fails(bool fails) { options_.font_fails = fails; }
  // Forgets the recorded calls; the picture stays.
  void clear_records();

  // The picture. Cells outside it read as a default cell.
  const PictureCell& picture(int view_column, int view_row) const;
  // `count` glyphs of a view row from `view_column`.
  std::u16string picture_text(int view_row, int view_column, int count) const;

  const Options& options() const { return options_; }

  std::vector<int> font_heights;  // every select_font request
  std::vector<FillRect> fills;
  std::vector<DrawRun> runs;
  std::vector<ScrollBand> bands;
  std::vector<ScrollImage> images;
  std::vector<FillRect> inverts;
  std::vector<Caret> carets;

 private:
  int picture_columns() const;
  int picture_rows() const;
  PictureCell* cell_at_pixel(int x, int y);
  int column_of(int x) const;
  int row_of(int y) const;
  int origin_y() const { return cell_origin_y(options_.descent); }

  Options options_;
  // Rows 1..picture_rows(), columns 0..picture_columns() - 1, row-major.
  std::vector<PictureCell> picture_;
  int picture_width_ = 0;
  int picture_height_ = 0;
};

}  // namespace kivra::testing
