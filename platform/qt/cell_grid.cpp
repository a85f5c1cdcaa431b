/*
 * Holds the wanted and the shown looks in two flat arrays of equal size. Shown rows are addressed
 * directly, wanted rows through wanted_order_, which scrolling rotates. Ranges are inclusive and
 * clipped to the grid, so one that lies wholly outside changes nothing. reset must give the grid
 * its size before rows are accessed.
 */
#include "platform/qt/cell_grid.h"

#include <algorithm>
#include <numeric>

namespace kivra::qt {

void CellGrid::reset(int columns, int rows) {
  columns_ = std::max(columns, 0);
  rows_ = std::max(rows, 0);
  const size_t cells = static_cast<size_t>(columns_) * static_cast<size_t>(rows_);
  wanted_.assign(cells, kLookPixels);
  shown_.assign(cells, kLookPixels);
  wanted_order_.resize(static_cast<size_t>(rows_));
  // The order table must stay a permutation of the row numbers: it starts as 0, 1, 2 and so on,
  // and scrolls only rotate it.
  std::iota(wanted_order_.begin(), wanted_order_.end(), 0);
  pending_ = false;
  maybe_pixels_ = true;
}

void CellGrid::want(int column1, int row1, int column2, int row2, CellLook look) {
  column1 = std::max(column1, 0);
  row1 = std::max(row1, 0);
  column2 = std::min(column2, columns_ - 1);
  row2 = std::min(row2, rows_ - 1);
  if (column1 > column2 || row1 > row2) return;
  for (int row = row1; row <= row2; ++row) {
    CellLook* cells = wanted_row(row);
    std::fill(cells + column1, cells + column2 + 1, look);
  }
  pending_ = true;
}

void CellGrid::mark_pixels(int column1, int row1, int column2, int row2) {
  column1 = std::max(column1, 0);
  row1 = std::max(row1, 0);
  column2 = std::min(column2, columns_ - 1);
  row2 = std::min(row2, rows_ - 1);
  if (column1 > column2 || row1 > row2) return;
  // Raised again because wants_pixels answers false without searching while it is down. pending_
  // is left alone, since both looks become equal and these cells need no painting.
  maybe_pixels_ = true;
  for (int row = row1; row <= row2; ++row) {
    std::fill(wanted_row(row) + column1, wanted_row(row) + column2 + 1, kLookPixels);
    std::fill(shown_row(row) + column1, shown_row(row) + column2 + 1, kLookPixels);
  }
}

void CellGrid::scroll_wanted(int first, int last, int count) {
  first = std::max(first, 0);
  last = std::min(last, rows_ - 1);
  if (first > last || count == 0) return;
  const int span = last - first + 1;
  const auto begin = wanted_order_.begin() + first;
  const auto end = wanted_order_.begin() + last + 1;
  // Nothing survives a scroll of the whole span or more, and the rotations below need a count
  // smaller than the span.
  if (count <= -span || count >= span) {
    want(0, first, columns_ - 1, last, kLookStale);
    return;
  }
  // Up by n: row first + n becomes row first; the n rows that fall off come back at the bottom.
  if (count < 0) {
    // With rows 0 to 4 in order and count -2, the table becomes 2 3 4 0 1, and rows 3 and 4 turn
    // stale.
    std::rotate(begin, begin - count, end);
    want(0, last + count + 1, columns_ - 1, last, kLookStale);
  } else {
    // With the same rows and count 2, the table becomes 3 4 0 1 2, and rows 0 and 1 turn stale.
    std::rotate(begin, end - count, end);
    want(0, first, columns_ - 1, first + count - 1, kLookStale);
  }
}

bool CellGrid::rows_want_pixels(int first, int last) const {
  first = std::max(first, 0);
  last = std::min(last, rows_ - 1);
  for (int row = first; row <= last; ++row) {
    const CellLook* cells = wanted_row(row);
    if (std::find(cells, cells + columns_, kLookPixels) != cells + columns_) return true;
  }
  return false;
}

bool CellGrid::wants_pixels(int first, int last) {
  if (!maybe_pixels_) return false;
  // Once every cell has been drawn again no search is needed until the next mark_pixels.
  if (!rows_want_pixels(0, rows_ - 1)) {
    // Only reset and mark_pixels raise this again, so kLookPixels must enter the wanted looks
    // through them.
    maybe_pixels_ = false;
    return false;
  }
  return rows_want_pixels(first, last);
}

}  // namespace kivra::qt
