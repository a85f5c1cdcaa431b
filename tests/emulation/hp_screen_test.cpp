// The HP parser against fixture byte streams: each case fed whole, a byte at a time and in
// two halves, then the window, the cursor and the display memory beyond the window compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/emulation/hp_family.h"
#include "tests/support/emulation_harness.h"

namespace kivra::testing {
namespace {

constexpr uint32_t kTypeHp = 4;

// A screen whose only text is on the last window row.
std::vector<std::string> on_row_24(const std::string& text) {
  std::vector<std::string> rows(kPageRows - 1, "");
  rows.push_back(text);
  return rows;
}

HpFamily& hp(Harness& h) { return *dynamic_cast<HpFamily*>(h.hooks); }

struct ScreenCase {
  const char* name;
  std::string input;
  std::vector<std::string> rows;
  int cursor_row, cursor_col;
  uint32_t unknown = 0;
};

TEST(HpScreen, SequencesGiveTheirScreens) {
  const std::string far_right = std::string(79, ' ') + "X";
  const std::vector<ScreenCase> cases = {
      {"text and new lines", "AB\r\nCD", {"AB", "CD"}, 2, 3},
      {"address column and window row", "\033&a5c10YX", {"", "", "", "", "", "", "", "", "", "", "     X"}, 11, 7},
      {"relative column", "ABC\033&a+2CX", {"ABC  X"}, 1, 7},
      {"relative column backwards", "ABCDEF\033&a-3CX", {"ABCXEF"}, 1, 5},
      {"column clamped, then the write wraps", "\033&a99CX", {far_right}, 2, 1},
      {"window row clamped", "\033&a30YX", on_row_24("X"), 24, 2},
      {"clear to end of line", "ABCD\033&a1C\033K", {"A"}, 1, 2},
      {"home and clear to end of memory", "AB\r\nCD\033H\033J", {}, 1, 1},
      {"insert line", "A\r\nB\033H\033LX", {"X", "A", "B"}, 1, 2},
      {"delete line", "A\r\nB\033H\033M", {"B"}, 1, 1},
      {"delete character", "ABCD\033&a1C\033P", {"ACD"}, 1, 2},
      {"insert mode", "ABCD\033&a1C\033QX\033R", {"AXBCD"}, 1, 3},
      {"tab stop", "\033&a9C\0331\033&a0C\tX", {"         X"}, 1, 11},
      {"tab without a stop goes to the next row", "A\tB", {"A", "B"}, 2, 2},
      {"cleared tab stop", "\033&a9C\0331\0332\033&a0C\tX", {"", "X"}, 2, 2},
      {"left margin holds CR and BS", "\033&a4C\0334\rX\b\bY", {"    Y"}, 1, 6},
      {"margins cleared", "\033&a4C\0334\0339\rX", {"X"}, 1, 2},
      {"back tab to a stop", "\033&a9C\0331\033&a19C\033iX", {"         X"}, 1, 11},
      {"cursor keys wrap", "\033A\033D", {}, 23, 80},
      {"home down", "\033FZ", on_row_24("Z"), 24, 2},
      {"unknown escape is dropped", "\033zA", {"A"}, 1, 2, 1},
      {"unknown ESC & letter is dropped", "\033&zA", {"A"}, 1, 2, 1},
      {"dropped ESC & q and ESC & w", "\033&qABX\033&wABCY", {"XY"}, 1, 3},
      {"a second ESC keeps the escape", "\033\033KA", {"A"}, 1, 2},
      {"NUL and DEL are dropped", std::string("A\0\177B", 4), {"AB"}, 1, 3},
      {"a cancelled ZMODEM start shows its first byte", "\030BxY", {"BY"}, 1, 3},
      {"CAN then another byte shows it", "\030QZ", {"QZ"}, 1, 3},
  };
  for (const ScreenCase& c : cases) {
    for (Split split : {Split::Whole, Split::ByteByByte, Split::Halves}) {
      SCOPED_TRACE(std::string(c.name) + ", " + split_name(split));
      Harness h(kTypeHp);
      h.feed(c.input, split);
      EXPECT_EQ(screen_diff(c.rows, h), "");
      EXPECT_EQ(h.context->cursor_row, c.cursor_row);
      EXPECT_EQ(h.context->cursor_col, c.cursor_col);
      EXPECT_EQ(h.log().unknown_count, c.unknown);
      EXPECT_TRUE(h.hooks->in_ground(*h.context));
    }
  }
}

// Text is written several cells at a time: a control byte, DEL, or a high byte that stripping
// bit 8 turns into a control, stops the run wherever it falls, as it does fed a byte at a time.
TEST(HpScreen, TextRunsStopAtAControlWhereverItFalls) {
  for (uint32_t features : {kDefaultFeatures, kDefaultFeatures | kFeatureStripBit8}) {
    for (const uint8_t control : {uint8_t{'\r'}, uint8_t{0x1F}, uint8_t{0x7F}, uint8_t{0x87}, uint8_t{0xA0}}) {
      for (size_t at = 0; at < 9; ++at) {
        std::string input = "abcdefghijk";
        input[at] = static_cast<char>(control);
        SCOPED_TRACE("features " + std::to_string(features) + ", byte " + std::to_string(control) + " at " + std::to_string(at));
        Harness whole(kTypeHp, features), each(kTypeHp, features);
        whole.feed(input);
        each.feed(input, Split::ByteByByte);
        if (control != '\r') {
          EXPECT_EQ(whole.row(1).substr(0, at), input.substr(0, at)) << "the text before it";
        }
        EXPECT_EQ(whole.row(1), each.row(1));
        EXPECT_EQ(whole.context->cursor_col, each.context->cursor_col);
        EXPECT_EQ(whole.context->cursor_row, each.context->cursor_row);
      }
    }
  }
}

TEST(HpScreen, EightyColumnsWhateverTheSessionSays) {
  Harness h(kTypeHp, kDefaultFeatures, 132);
  EXPECT_EQ(h.context->columns, 80);
  h.feed("\033&a120CX");
  EXPECT_EQ(h.context->cursor_row, 2);
}

TEST(HpScreen, WithoutAutoWrapTheLastColumnIsOverwritten) {
  Harness h(kTypeHp, kFeatureScroll);
  h.feed(std::string(79, '.') + "AB");
  EXPECT_EQ(h.row(1), std::string(79, '.') + "B");
  EXPECT_EQ(h.context->cursor_row, 1);
  EXPECT_EQ(h.context->cursor_col, 80);
}

TEST(HpScreen, ZmodemStartsOnItsHeader) {
  for (const char* start : {"\030B00", "\030000"}) {
    Harness h(kTypeHp);
    h.feed(start, Split::ByteByByte);
    EXPECT_EQ(h.zmodem_starts, 1);
    EXPECT_EQ(h.row(1), "");
  }
}

TEST(HpScreen, LineDrawingSetWhileShiftedOut) {
  Harness h(kTypeHp);
  h.feed("\016q[~\017q");
  EXPECT_EQ(h.context->cell_at(1, 1).ch, 139);
  EXPECT_EQ(h.context->cell_at(1, 2).ch, 130);
  EXPECT_EQ(h.context->cell_at(1, 3).ch, ' ');
  EXPECT_EQ(h.context->cell_at(1, 4).ch, 'q');
}

TEST(HpScreen, EnhancementsBelongToTheCells) {
  Harness h(kTypeHp);
  h.feed("\033&a6C\033&dD\033&a0C\033&dB");
  for (int c = 1; c <= 6; ++c) EXPECT_EQ(h.attr(1, c), kAttrInverse) << c;
  EXPECT_EQ(h.attr(1, 7), kAttrUnderline);
  h.feed("\033&d@");
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(h.attr(1, c), 0) << c;
  h.feed("\r\n\033&dDX\033&dsBY\033&dOZ");
  EXPECT_EQ(h.row(2), "XYZ");
  EXPECT_EQ(h.attr(2, 1), kAttrUnderline);  // written into an underlined cell
  EXPECT_EQ(h.attr(2, 2), kAttrUnderline);  // the cells already had an enhancement
  h.feed("\033&a3y0C\033&dsB\033&dS");
  EXPECT_EQ(h.attr(4, 1), kAttrInverse | kAttrBlank);
}

// Display memory beyond the window: line feeds at the bottom, roll and page.
TEST(HpMemory, LineFeedsMoveTheWindowDownTheMemory) {
  Harness h(kTypeHp);
  int scrolled = 0;
  h.context->scrollback_add_line = [&](std::span<const Cell>) { ++scrolled; };
  h.feed("first\033&a23Y");
  h.feed(std::string(24, '\n'));
  EXPECT_EQ(h.context->page_offset, 24);
  h.feed(std::string(24, '\n'));
  EXPECT_EQ(h.context->page_offset, 48);
  EXPECT_EQ(scrolled, 0);
  h.feed("\n");
  EXPECT_EQ(h.context->page_offset, 48);
  EXPECT_EQ(scrolled, 1);
  EXPECT_EQ(h.context->cursor_row, 24);
  h.feed("\033H");
  EXPECT_EQ(h.context->page_offset, 0);
  EXPECT_EQ(h.row(1), "");  // "first" went to the scrollback
}

TEST(HpMemory, RollAndPageShowTheOtherRows) {
  Harness h(kTypeHp);
  h.feed("first\033U");
  EXPECT_EQ(h.context->page_offset, 24);
  h.feed("\033Hsecond");  // home up goes to the top of memory
  EXPECT_EQ(h.context->page_offset, 0);
  EXPECT_EQ(h.row(1), "second");
  h.feed("\033&a30R");  // memory row 31: the second page, window row 7
  EXPECT_EQ(h.context->page_offset, 24);
  EXPECT_EQ(h.context->cursor_row, 7);
  h.feed("third\033V");
  EXPECT_EQ(h.context->page_offset, 0);
  h.feed("\033S\033S");
  EXPECT_EQ(h.context->page_offset, 2);
  EXPECT_EQ(h.row(1), "");
  h.feed("\033T\033T\033T");  // the third one cannot go above the memory
  EXPECT_EQ(h.context->page_offset, 0);
  EXPECT_EQ(h.beeps, 1);
  h.feed("\033U\033U\033U\033S");  // 24, 48, then neither can go further
  EXPECT_EQ(h.context->page_offset, 48);
  EXPECT_EQ(h.beeps, 3);
  h.feed("\033V");
  EXPECT_EQ(h.context->page_offset, 24);
  EXPECT_EQ(h.row(7), "      third");
}

TEST(HpMemory, WithTwentyFourRowsRollAndPageOnlyBeep) {
  Harness h(kTypeHp, kFeatureAutoWrap);
  h.feed("top\033S\033T\033U\033V\033&a70R");
  EXPECT_EQ(h.beeps, 4);
  EXPECT_EQ(h.context->page_offset, 0);
  EXPECT_EQ(h.context->cursor_row, 24);
  h.feed("\n");
  EXPECT_EQ(h.row(1), "");
  EXPECT_EQ(h.context->page_offset, 0);
}

TEST(HpMemory, InsertAndDeleteLineReachTheLastMemoryRow) {
  Harness h(kTypeHp);
  h.feed("\033&a71Rlast\033H\033L");
  EXPECT_EQ(hp(h).state().memory_rows, 72);
  h.feed("\033&a71R");
  EXPECT_EQ(h.row(24), "");  // pushed out of memory
  h.feed("\033Hkeep\r\n\033&a70Rbottom\033H\033M");
  h.feed("\033&a70R");  // every row below moved up one
  EXPECT_EQ(h.row(22), "bottom");
  EXPECT_EQ(h.row(23), "");
}

// Unprotected fields and format mode.
TEST(HpForms, FieldsAndFormatMode) {
  Harness h(kTypeHp);
  h.feed("\033&a4y9C\033[\033&a19C\033]\033&a6y0C\033[\033&a4C\033]");
  h.feed("\033W");
  EXPECT_EQ(h.status_text(41, 6), "Forms ");
  EXPECT_EQ(h.context->cursor_row, 5);
  EXPECT_EQ(h.context->cursor_col, 10);
  h.feed("\t");
  EXPECT_EQ(h.context->cursor_row, 7);
  EXPECT_EQ(h.context->cursor_col, 1);
  h.feed("\033i");
  EXPECT_EQ(h.context->cursor_row, 5);
  EXPECT_EQ(h.context->cursor_col, 10);
  h.feed("\033&a4y19CZ");  // column 20 is protected: the write tabs to the next field
  EXPECT_EQ(h.row(7), "Z");
  h.feed("\033&a4y9Cabcdefghijk");  // ten cells, then on to the next field
  EXPECT_EQ(h.row(5), "         abcdefghij");
  EXPECT_EQ(h.row(7), "k");
  h.feed("\033&a4y12C\033K");  // only the field's cells from the cursor
  EXPECT_EQ(h.row(5), "         abc");
  h.feed("\033&a4y30C\033K\033L\033M");  // a protected cell; lines are kept in format mode
  EXPECT_EQ(h.row(5), "         abc");
  h.feed("\033X");
  EXPECT_EQ(h.status_text(41, 6), "      ");
  h.feed("\033H\033J");
  EXPECT_EQ(h.row(5), "");
}

TEST(HpForms, ClearToEndOfMemoryInFormatModeBlanksOnlyFields) {
  Harness h(kTypeHp);
  h.feed("label: \033[     \033]\r\nmore: \033[   \033]\033W");
  h.feed("aaaaabbb\033H\033J");
  EXPECT_EQ(h.row(1), "label:");
  EXPECT_EQ(h.row(2), "more:");
}

TEST(HpForms, FieldRunsStopAtTheirLimit) {
  Harness h(kTypeHp);
  std::string fields;
  for (int r = 0; r < 20; ++r) {
    fields += "\033&a" + std::to_string(r) + "y0C";
    for (int f = 0; f < 20; ++f) fields += "\033[ \033]  ";
  }
  h.feed(fields + "\033W");
  EXPECT_EQ(hp(h).state().field_run_last, kHpFieldRuns - 1);
  EXPECT_EQ(hp_find_next_field(hp(h).state(), 20, 1).row, 0);  // past the last run kept
}

}  // namespace
}  // namespace kivra::testing
