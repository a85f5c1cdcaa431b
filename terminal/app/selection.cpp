/*
 * Tracks a mouse or programmatic selection and turns it into rectangles to mark and text to copy.
 * A drag runs start, extend, end; marked and text then work from the anchor and the current
 * position. Positions are boundaries in front of a cell, so the later one is exclusive and a
 * column may be one past the last. They are kept in view coordinates, and the view's offsets are
 * added only when text is read. The free functions at the end find runs of characters within a
 * row.
 */
#include "terminal/app/selection.h"

#include <algorithm>

namespace kivra::app {
namespace {

// Kept at 1 or more because stream_text divides by it and the clamps need a valid range.
int screen_columns(const TerminalContext& context) { return std::clamp(int{context.columns}, 1, kRowCells); }

// Reading order: the earlier of two positions comes first.
bool before(ViewCell a, ViewCell b) { return a.row != b.row ? a.row < b.row : a.col < b.col; }

// A view position as a screen position, clamped after the view's offsets are added, so that
// a drag into the status row or past the last column never reads outside the screen.
ViewCell on_screen(const TerminalContext& context, ViewCell cell) {
  return clamp_to_screen(context, {cell.row + context.draw.view_top, cell.col + context.draw.view_left});
}

// Treats the page as one long line, with no break between rows. With 80 columns, (1,79) to (2,3)
// is index 78 up to 82: the last two cells of row 1 and the first two of row 2. Column 81 of row 1
// and column 1 of row 2 share index 80. The limit leaves out rows beyond kPageRows.
std::u16string stream_text(const TerminalContext& context, ViewCell from, ViewCell to) {
  const int columns = screen_columns(context);
  const int limit = kPageRows * columns;
  auto index = [&](ViewCell cell) { return std::clamp((cell.row - 1) * columns + cell.col - 1, 0, limit); };
  std::u16string text;
  for (int i = index(from), end = index(to); i < end; ++i) {
    text.push_back(context.cell_at(i / columns + 1, i % columns + 1).ch);
  }
  return text;
}

// The corners may come in any order. Both corner rows are included but the right column is not:
// columns 5 and 8 take cells 5, 6 and 7. Every row, the last too, ends with a line break.
std::u16string block_text(const TerminalContext& context, ViewCell a, ViewCell b) {
  const int left = std::min(a.col, b.col);
  const int right = std::max(a.col, b.col);
  std::u16string text;
  if (left == right) return text;  // no column marked
  for (int row = std::min(a.row, b.row); row <= std::max(a.row, b.row); ++row) {
    for (int col = left; col < right; ++col) text.push_back(context.cell_at(row, col).ch);
    text += u"\r\n";
  }
  return text;
}

}  // namespace

ViewCell clamp_to_screen(const TerminalContext& context, ViewCell cell) {
  return {std::clamp(cell.row, 1, kScreenRows), std::clamp(cell.col, 1, screen_columns(context) + 1)};
}

// Anchor and current position begin equal, so marked returns nothing until extend moves one of
// them.
void Selection::start(const TerminalContext& context, ViewCell at, bool block) {
  anchor_ = current_ = end_ = clamp_to_screen(context, at);
  block_ = block;
  dragging_ = true;
  shown_ = true;
  remember(context);
}

// True only when the current position changed, so a move within the same cell reports nothing new.
bool Selection::extend(const TerminalContext& context, ViewCell to) {
  if (!dragging_) return false;
  ViewCell next{std::max(to.row, 1), std::clamp(to.col, 1, screen_columns(context) + 1)};
  // A block dragged below the screen keeps its column; only a stream jumps to the row's end.
  if (next.row > kScreenRows) {
    next.row = kScreenRows;
    if (!block_) next.col = screen_columns(context) + 1;  // to the end of the last row
  }
  if (next == current_) return false;
  current_ = next;
  remember(context);
  return true;
}

// The release point goes into end_ alone; marked and text go on using the position the last extend
// left.
void Selection::end(const TerminalContext& context, ViewCell at) {
  end_ = clamp_to_screen(context, at);
  dragging_ = false;
}

// Stores the positions unclamped, and marked uses them as they are, so the caller must pass
// positions within the screen.
void Selection::select_stream(ViewCell first, ViewCell after_last) {
  anchor_ = first;
  current_ = end_ = after_last;
  block_ = false;
  dragging_ = false;
  shown_ = true;
}

// The positions and block_ keep their values; the cleared shown_ is what makes marked and text
// come back empty.
void Selection::clear() {
  shown_ = false;
  dragging_ = false;
  remembered_.clear();
}

// Rectangles include both edges, hence the "- 1" on the exclusive end. A stream gives up to three:
// from (2,10) to (5,4) with 80 columns, row 2 from 10 to 80, rows 3 and 4 whole, and row 5 from 1
// to 3.
std::vector<CellRect> Selection::marked(const TerminalContext& context) const {
  std::vector<CellRect> rects;
  if (!shown_ || anchor_ == current_) return rects;
  const int last = screen_columns(context);
  if (block_) {
    const int left = std::min(anchor_.col, current_.col);
    const int right = std::max(anchor_.col, current_.col);
    if (left < right) rects.push_back({left, std::min(anchor_.row, current_.row), right - 1, std::max(anchor_.row, current_.row)});
    return rects;
  }
  const ViewCell from = before(anchor_, current_) ? anchor_ : current_;
  const ViewCell to = before(anchor_, current_) ? current_ : anchor_;
  if (from.row == to.row) {
    rects.push_back({from.col, from.row, to.col - 1, from.row});
    return rects;
  }
  rects.push_back({from.col, from.row, last, from.row});
  if (to.row - from.row > 1) rects.push_back({1, from.row + 1, last, to.row - 1});
  if (to.col > 1) rects.push_back({1, to.row, to.col - 1, to.row});
  // A stream that starts past the last column has an empty first rectangle, such as 81 to 80,
  // which is dropped here.
  std::erase_if(rects, [](const CellRect& r) { return r.col2 < r.col1; });
  return rects;
}

std::u16string Selection::text(const TerminalContext& context) const {
  if (!shown_) return {};
  const ViewCell a = on_screen(context, anchor_);
  const ViewCell b = on_screen(context, current_);
  // The order is decided after the clamping, on the same positions the text is read from.
  std::u16string text = block_ ? block_text(context, a, b) : stream_text(context, before(a, b) ? a : b, before(a, b) ? b : a);
  if (text.size() > kSelectionTextSize) text.resize(kSelectionTextSize);
  return text;
}

namespace {

// The run around column `col` of the cells whose character `takes`; empty when that cell's
// does not.
template <typename Takes>
CellRun run_around(const TerminalContext& context, int row, int col, Takes takes) {
  const int columns = screen_columns(context);
  // A position off the screen gives an empty run, for which row_text reads no cell.
  if (row < 1 || row > kScreenRows || col < 1 || col > columns) return {col, col};
  auto taken = [&](int c) { return takes(context.cell_at(row, c).ch); };
  if (!taken(col)) return {col, col};
  // `after` is exclusive and may reach columns + 1. In "ls foo", column 5 grows to first 4, after
  // 7.
  CellRun run{col, col + 1};
  while (run.first > 1 && taken(run.first - 1)) --run.first;
  while (run.after <= columns && taken(run.after)) ++run.after;
  return run;
}

}  // namespace

// Only a space ends the run, so punctuation stays in and "/usr/bin" is taken whole.
CellRun non_space_run(const TerminalContext& context, int row, int col) {
  return run_around(context, row, col, [](uint8_t ch) { return ch != ' '; });
}

// Takes ASCII letters and digits only: in "user-1", a position on "u" gives "user".
CellRun word_run(const TerminalContext& context, int row, int col) {
  return run_around(context, row, col, [](uint8_t ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
  });
}

// Does not check the columns, so `run` should come from one of the run functions for the same row.
std::string row_text(const TerminalContext& context, int row, CellRun run) {
  std::string text;
  for (int col = run.first; col < run.after; ++col) text.push_back(static_cast<char>(context.cell_at(row, col).ch));
  return text;
}

}  // namespace kivra::app
