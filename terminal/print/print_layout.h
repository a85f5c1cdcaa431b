// How printed bytes become text: the screen page as the bytes "&Print Page" spools, and a
// spooled document cut into printed lines and pages for the system printer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "terminal/print/print_spool.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {

// The rows "&Print Page" examines: the displayed page's 24 rows and the display-memory row
// after them, each `columns` cells wide. Rows past the buffer are left empty.
inline constexpr size_t kPrintPageRows = 25;
struct PageCells {
  std::array<std::span<const Cell>, kPrintPageRows> rows{};
};
PageCells page_cells(const TerminalContext& context);

// The bytes of a printed page: every row up to the last that holds a printable character
// (below 128, not a space), each up to its own last printable character, with a space for a
// character of 128 or more and for a cell with the blank attribute, and CR LF after each row.
// A page without a printable character gives nothing.
std::vector<uint8_t> page_print_bytes(const PageCells& page);

// Cuts a document into printed lines: a line ends at LF, at a form feed, at the end of the
// document or after `chars_per_line` characters (the rest goes on the next line); CR is
// skipped. A page holds `lines_per_page` lines; a form feed starts a new page. Every other
// byte, 255 included, is a character of the line (Latin-1). Only the end of the document
// ends it, and no page is begun for nothing: a form feed at the very end, or right after a page
// that filled up, adds no blank sheet.
class PageLayout {
 public:
  // Both limits are taken as at least 1.
  PageLayout(ByteSource& source, int chars_per_line, int lines_per_page);

  // The lines of the next page (Latin-1 bytes, without line ends). False, with `lines`
  // empty, when the document has ended.
  bool next_page(std::vector<std::string>& lines);

 private:
  int peek();
  int take();
  // One line into `line`; false when the line ended at a form feed.
  bool next_line(std::string& line);

  ByteSource& source_;
  size_t chars_per_line_;
  size_t lines_per_page_;
  std::array<uint8_t, 4096> buffer_{};
  size_t size_ = 0;
  size_t pos_ = 0;
  bool page_filled_ = false;
};

}  // namespace kivra
