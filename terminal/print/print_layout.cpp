#include "terminal/print/print_layout.h"

#include <algorithm>

namespace kivra {
namespace {

constexpr uint8_t kLf = 10;
constexpr uint8_t kFf = 12;
constexpr uint8_t kCr = 13;

bool is_printable(Cell cell) { return cell.ch < 128 && cell.ch != ' '; }

// One past the last printable cell of a row; 0 for a row without one.
size_t printed_length(std::span<const Cell> row) {
  for (size_t n = row.size(); n > 0; --n) {
    if (is_printable(row[n - 1])) return n;
  }
  return 0;
}

}  // namespace

PageCells page_cells(const TerminalContext& context) {
  PageCells page;
  const size_t width = static_cast<size_t>(std::clamp(context.columns, 0, kRowCells));
  for (size_t i = 0; i < kPrintPageRows; ++i) {
    const int index = context.page_offset + static_cast<int>(i);
    if (index >= 0 && index < kBufferRows) page.rows[i] = {context.buffer_row(index), width};
  }
  return page;
}

std::vector<uint8_t> page_print_bytes(const PageCells& page) {
  size_t last_row = 0;
  for (size_t i = 0; i < page.rows.size(); ++i) {
    if (printed_length(page.rows[i]) > 0) last_row = i + 1;
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < last_row; ++i) {
    const std::span<const Cell> row = page.rows[i];
    const size_t length = printed_length(row);
    for (size_t c = 0; c < length; ++c) {
      const Cell cell = row[c];
      bytes.push_back(cell.ch >= 128 || (cell.attr & kAttrBlank) != 0 ? uint8_t{' '} : cell.ch);
    }
    bytes.push_back(kCr);
    bytes.push_back(kLf);
  }
  return bytes;
}

PageLayout::PageLayout(ByteSource& source, int chars_per_line, int lines_per_page)
    : source_(source),
      chars_per_line_(static_cast<size_t>(std::max(1, chars_per_line))),
      lines_per_page_(static_cast<size_t>(std::max(1, lines_per_page))) {}

int PageLayout::peek() {
  if (pos_ == size_) {
    size_ = source_.read(buffer_.data(), buffer_.size());
    pos_ = 0;
    if (size_ == 0) return -1;
  }
  return buffer_[pos_];
}

int PageLayout::take() {
  const int byte = peek();
  if (byte >= 0) ++pos_;
  return byte;
}

bool PageLayout::next_line(std::string& line) {
  line.clear();
  while (line.size() < chars_per_line_) {
    const int byte = take();
    if (byte < 0 || byte == kLf) return true;
    if (byte == kFf) return false;
    if (byte != kCr) line.push_back(static_cast<char>(byte));
  }
  // A full line: the line end that follows at once belongs to it, not to an empty line.
  while (peek() == kCr) take();
  if (peek() == kLf) take();
  return true;
}

bool PageLayout::next_page(std::vector<std::string>& lines) {
  lines.clear();
  // A page that filled up has already moved to the top of the next sheet: a form feed right
  // after it asks for nothing more.
  if (page_filled_ && peek() == kFf) take();
  page_filled_ = false;
  if (peek() < 0) return false;
  std::string line;
  for (;;) {
    const bool same_page = next_line(line);
    lines.push_back(line);
    if (!same_page || peek() < 0) break;
    if (lines.size() == lines_per_page_) {
      page_filled_ = true;
      break;
    }
  }
  return true;
}

}  // namespace kivra
