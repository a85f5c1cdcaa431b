// The text of "&Print Page" and the cutting of documents into printed lines and pages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "print_test_support.h"
#include "terminal/print/print_layout.h"

namespace kivra {
namespace {

using test::MemorySource;

// A page of `width` columns from text rows; '#' marks a cell with the blank attribute holding
// 'X', and '~' a cell holding character 200.
class Page {
 public:
  // Takes at most kPrintPageRows rows, as each is written to the cell row of the same index. Text
  // beyond `width` is cut, and cells without text keep their default value, which must print as
  // blank.
  Page(std::vector<std::string> rows, size_t width = 80) : cells_(kPrintPageRows, std::vector<Cell>(width)) {
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size() && c < width; ++c) cells_[r][c] = cell_for(rows[r][c]);
    }
    for (size_t r = 0; r < kPrintPageRows; ++r) page_.rows[r] = cells_[r];
  }
  std::string bytes() const {
    const std::vector<uint8_t> got = page_print_bytes(page_);
    return {got.begin(), got.end()};
  }

 private:
  // The hidden 'X' would show up in the output if the blank attribute were ignored, and 200 stands
  // for the high characters that print as spaces.
  static Cell cell_for(char ch) {
    if (ch == '#') return {'X', kAttrBlank};
    if (ch == '~') return {200, 0};
    return {static_cast<uint8_t>(ch), kAttrLow};
  }
  std::vector<std::vector<Cell>> cells_;
  PageCells page_;
};

TEST(PagePrintBytes, RowsUpToTheLastPrintableOneEachTrimmedWithCrLf) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::string expected;
  };
  std::vector<std::string> tenth(10);
  tenth[0] = "top";
  tenth[9] = "row ten";
  // Index 24 is the 25th row, one past a 24-line page. Its text makes the 24 empty rows before it
  // print as bare line ends.
  std::vector<std::string> after_page(25);
  after_page[24] = "memory row after the page";
  std::string empty_rows;
  for (int i = 0; i < 24; ++i) empty_rows += "\r\n";
  const Case cases[] = {
      {"blank screen", {}, ""},
      {"spaces only", {"     ", "   "}, ""},
      {"last printable row is 10", tenth, "top\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nrow ten\r\n"},
      {"trailing spaces trimmed", {"ab   ", " c  "}, "ab\r\n c\r\n"},
      {"blank attribute and high characters print as spaces", {"a#b~c"}, "a b c\r\n"},
      {"a high character alone counts as blank", {"ok", "~~~", ""}, "ok\r\n"},
      {"high characters never end a row", {"x~~"}, "x\r\n"},
      {"the row after the page is examined", after_page, empty_rows + "memory row after the page\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Page(c.rows).bytes(), c.expected) << c.name;
}

TEST(PagePrintBytes, OnlyTheColumnsOfTheModeCount) {
  // 79 spaces and "A" fill the 80 cells, and "B" would be column 81. Leading spaces stay, since
  // trimming works from the right end only.
  EXPECT_EQ(Page({std::string(79, ' ') + "AB"}, 80).bytes(), std::string(79, ' ') + "A\r\n");
  EXPECT_EQ(Page({std::string(131, 'x') + "Z"}, 132).bytes(), std::string(131, 'x') + "Z\r\n");
}

TEST(PagePrintBytes, PageCellsFollowTheDisplayedPage) {
  auto context = std::make_unique<TerminalContext>();
  context->columns = 80;
  // The displayed page covers buffer rows 48 to 71, so row 72 is the extra one examined after it
  // and row 47 lies just outside.
  context->page_offset = 48;
  context->buffer_row(48)[0] = {'P', 0};      // first row of the displayed page
  context->buffer_row(72)[0] = {'S', 0};      // the row after it: the status row here
  context->buffer_row(47)[0] = {'-', 0};      // the page before: not printed
  const PageCells page = page_cells(*context);
  EXPECT_EQ(page.rows[0].size(), 80u);
  const std::vector<uint8_t> bytes = page_print_bytes(page);
  std::string expected = "P\r\n";
  // Starting at 1 gives 23 empty lines, which with "P" make the 24 page rows before "S".
  for (int i = 1; i < 24; ++i) expected += "\r\n";
  expected += "S\r\n";
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

// Collects the pages until next_page returns false, and checks that this last call leaves `page`
// empty and not holding the previous page's lines.
std::vector<std::vector<std::string>> layout(const std::string& document, int chars, int lines) {
  MemorySource source(document);
  PageLayout pages(source, chars, lines);
  std::vector<std::vector<std::string>> all;
  std::vector<std::string> page;
  while (pages.next_page(page)) all.push_back(page);
  EXPECT_TRUE(page.empty());
  return all;
}

TEST(PageLayout, LinesAndPages) {
  using Pages = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::string document;
    int chars;
    int lines;
    Pages expected;
  };
  // In "a\r\n\fb" the LF ends "a" and the form feed then ends an empty line, hence {"a", ""}.
  // After "1\n2\n" on two-line pages the page is already complete, so the form feed adds no blank
  // sheet. Byte 255 is tested because as a signed char it equals -1, the usual end-of-file mark.
  // The literal "a\xff" "b" is split because 'b' is a hex digit and would join the escape.
  const Case cases[] = {
      {"empty document: no page", "", 80, 60, {}},
      {"CR skipped, LF ends lines", "one\r\ntwo\r\n", 80, 60, {{"one", "two"}}},
      {"last line without LF", "one\ntwo", 80, 60, {{"one", "two"}}},
      {"form feed starts a new page", "a\r\n\fb\r\n", 80, 60, {{"a", ""}, {"b"}}},
      {"form feed ends its line", "a\fb", 80, 60, {{"a"}, {"b"}}},
      {"two form feeds leave a blank page", "a\f\fb", 80, 60, {{"a"}, {""}, {"b"}}},
      {"form feed at the end adds no sheet", "a\r\n\f", 80, 60, {{"a", ""}}},
      {"long line continues on the next", "abcdefg\n", 3, 60, {{"abc", "def", "g"}}},
      {"a full line keeps its own line end", "abc\r\ndef\n", 3, 60, {{"abc", "def"}}},
      {"page fills up", "1\n2\n3\n4\n5\n", 80, 2, {{"1", "2"}, {"3", "4"}, {"5"}}},
      {"form feed right after a full page", "1\n2\n\f3\n", 80, 2, {{"1", "2"}, {"3"}}},
      {"byte 255 is a character", "a\xff" "b\n\xff\n", 80, 60, {{"a\xff" "b", "\xff"}}},
      {"byte 255 does not end the document", "x\xff\r\ny\r\n\fz", 80, 60, {{"x\xff", "y", ""}, {"z"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(layout(c.document, c.chars, c.lines), c.expected) << c.name;
}

TEST(PageLayout, LongDocumentAcrossReadBlocks) {
  std::string document;
  for (int i = 0; i < 3000; ++i) document += "line " + std::to_string(i) + "\r\n";
  const auto pages = layout(document, 80, 100);
  ASSERT_EQ(pages.size(), 30u);
  EXPECT_EQ(pages[0][0], "line 0");
  EXPECT_EQ(pages[29][99], "line 2999");
}

}  // namespace
}  // namespace kivra
