// Expected screens for the integration tests: 24 rows of cells (character and attribute)
// built from a fill and the texts put on it, compared cell by cell with a terminal's page and
// reported row by row.
#pragma once

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "terminal/screen/terminal_context.h"

namespace kivra::integration {

class ExpectedScreen {
 public:
  explicit ExpectedScreen(uint8_t fill) { cells_.fill(Cell{fill, 0}); }

  // Text from (row, col) on, with one attribute.
  ExpectedScreen& put(int row, int col, std::string_view text, uint8_t attr = 0) {
    for (char ch : text) at(row, col++) = Cell{static_cast<uint8_t>(ch), attr};
    return *this;
  }
  ExpectedScreen& attr(int row, int col, uint8_t attr) {
    at(row, col).attr = attr;
    return *this;
  }
  // Cells (row, col)..(row, 80) become `ch` with attribute 0.
  ExpectedScreen& erase_line(int row, int col, uint8_t ch) {
    for (int c = col; c <= kColumns; ++c) at(row, c) = Cell{ch, 0};
    return *this;
  }
  // From (row, col) to the end of the page.
  ExpectedScreen& erase_page(int row, int col, uint8_t ch) {
    erase_line(row, col, ch);
    for (int r = row + 1; r <= kPageRows; ++r) erase_line(r, 1, ch);
    return *this;
  }
  ExpectedScreen& cursor(int row, int col) {
    cursor_row_ = row;
    cursor_col_ = col;
    return *this;
  }

  // Empty when the page and the cursor match; else each differing row, expected and actual,
  // characters and then attributes in hex.
  std::string diff(const TerminalContext& context) const {
    std::ostringstream out;
    for (int r = 1; r <= kPageRows; ++r) {
      bool same = true;
      for (int c = 1; c <= kColumns; ++c) same = same && context.cell_at(r, c) == at(r, c);
      if (same) continue;
      out << "  row " << r << "\n    expected [" << chars([&](int c) { return at(r, c); }) << "]\n    actual   ["
          << chars([&](int c) { return context.cell_at(r, c); }) << "]\n    expected attrs "
          << attrs([&](int c) { return at(r, c); }) << "\n    actual attrs   "
          << attrs([&](int c) { return context.cell_at(r, c); }) << "\n";
    }
    if (cursor_row_ != 0 && (context.cursor_row != cursor_row_ || context.cursor_col != cursor_col_)) {
      out << "  cursor expected " << cursor_row_ << "," << cursor_col_ << " actual " << context.cursor_row << ","
          << context.cursor_col << "\n";
    }
    return out.str();
  }

 private:
  static constexpr int kColumns = 80;

  Cell& at(int row, int col) { return cells_[static_cast<size_t>((row - 1) * kColumns + col - 1)]; }
  const Cell& at(int row, int col) const { return cells_[static_cast<size_t>((row - 1) * kColumns + col - 1)]; }

  template <typename CellAt>
  static std::string chars(CellAt cell_at) {
    std::string text;
    for (int c = 1; c <= kColumns; ++c) {
      const uint8_t ch = cell_at(c).ch;
      text.push_back(ch >= 32 && ch <= 126 ? static_cast<char>(ch) : '?');
    }
    return text;
  }
  template <typename CellAt>
  static std::string attrs(CellAt cell_at) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (int c = 1; c <= kColumns; ++c) {
      const uint8_t a = cell_at(c).attr;
      text += {kHex[a >> 4], kHex[a & 15]};
    }
    return text;
  }

  std::array<Cell, static_cast<size_t>(kPageRows) * kColumns> cells_{};
  int cursor_row_ = 0;
  int cursor_col_ = 0;
};

}  // namespace kivra::integration
