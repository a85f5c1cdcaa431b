// The Data General parser on byte fixtures, each fed whole, byte by byte and split in the
// middle: the virtual screen and its view, windows, attributes, character sets, replies and
// the waits of the sequences read in one go.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "terminal/emulation/dg_family.h"
#include "terminal/screen/glyphs.h"
#include "tests/support/emulation_harness.h"

namespace kivra::testing {
namespace {

using namespace std::string_literals;

// Feeds host bytes to the Data General parser and compares the visible rows, the cursor, the
// replies and the parser's own state. Small helpers build the command strings, and many tests
// repeat their input whole, byte by byte and in halves, so that a sequence may be cut anywhere.
// Two coordinate systems meet here: DgState keeps the cursor in the 162 virtual columns, while the
// context's cursor and rows belong to the visible part, shifted by the horizontal offset. Tests
// that feed one Harness several times build on the cursor, windows and modes left by the feeds
// before.
constexpr uint32_t kTypeD210 = 0;
constexpr uint32_t kTypeD410 = 1;
constexpr uint32_t kTypeD450 = 2;

// The harness must have been created with a Data General type, otherwise the cast gives null.
DataGeneralFamily& family(Harness& h) { return *dynamic_cast<DataGeneralFamily*>(h.hooks); }
DgState& state(Harness& h) { return family(h).state(); }

// RS F and a command letter.
std::string rsf(char x) { return std::string("\x1e" "F") + x; }
// A value as the two hexadecimal nibble bytes the host sends.
std::string hex(int value) {
  return std::string{static_cast<char>('0' + (value >> 4)), static_cast<char>('0' + (value & 15))};
}
// Takes 1-based columns and sends them counted from 0, so margins(1, 162) sends 0 and 161.
std::string margins(int left, int right) { return rsf('X') + hex(left - 1) + hex(right - 1); }

// Rows that are blank but for one.
std::vector<std::string> at_row(int row, const std::string& text) {
  // Rows count from 1; row 0 would wrap round to a huge size here.
  std::vector<std::string> rows(static_cast<size_t>(row - 1));
  rows.push_back(text);
  return rows;
}

std::vector<std::string> with_row(std::vector<std::string> rows, const std::string& text) {
  // The rows were taken by value, so the caller's list is not changed. It adds a row 24 after
  // at_row(23, ...).
  rows.push_back(text);
  return rows;
}

// One input with the complete state expected after it. Left out, `sent` still checks something:
// the input must cause no reply.
struct Case {
  const char* name;
  std::string input;
  std::vector<std::string> rows;
  int cursor_row, cursor_col;
  std::string sent = "";
  std::function<void(Harness&)> also = {};  // what else the case shows
};

// The copied bytes hold shown text as well as printed text, in order of arrival. A case that
// prints a window therefore expects the received characters first and the printed rows after them.
std::string copied(const Harness& h) { return std::string(h.copied.begin(), h.copied.end()); }

TEST(DataGeneralScreen, Fixtures) {
  std::vector<std::string> filled(kDgRows, std::string(80, '#'));
  // After the fill, the byte 08 brings the cursor to the top-left, where A replaces the first '#'.
  filled[0][0] = 'A';
  // Inputs with a zero byte need the s suffix, as a plain literal would end at that byte. A
  // character in the last cell wraps and scrolls: the Z addressed to row 24, column 80 ends up on
  // row 23 with the cursor at 24, 1. The offset report sends each nibble as '@' plus its value, so
  // offset 17 (0x11) reads AA. With 85 characters the cursor is in virtual column 86, and 86 - 80
  // = 6 reads @F.
  const std::vector<Case> cases = {
      {"text and new line", "AB\nCD\rE", {"AB", "ED"}, 2, 2},
      {"window address 0 0 is the top-left", "ABC\x10\x00\x00X"s, {"XBC"}, 1, 2},
      {"window address 127 keeps the column", "ABC\x10\x7f\x05X", {"ABC", "", "", "", "", "   X"}, 6, 5},
      {"window address past the window stops at its edge", "\x10\x7e\x7eZ", at_row(23, std::string(79, ' ') + "Z"), 24, 1},
      {"cursor moves wrap within the window", "\x17X\x19\x19Y", with_row(at_row(23, std::string(79, ' ') + "Y"), "X"), 24, 1},
      {"erase to end of line", "ABCDEF\x10\x02\x00\x0b"s, {"AB"}, 1, 3},
      {"erase window homes", "ABC\nDEF\x0cZ", {"Z"}, 1, 2},
      {"insert and delete character", "ABCD\x10\x01\x00\x1eJ-\x10\x03\x00\x1eK"s, {"A-BD"}, 1, 4},
      {"scroll window up and down", "A\nB\nC\x1eH", {"B", "C"}, 3, 2},
      {"insert and delete line at the cursor", "A\nB\nC\x10\x00\x01"s + rsf('H') + "N", {"A", "N", "B", "C"}, 2, 2},
      {"screen address", rsf('P') + hex(9) + hex(3) + "Q", {"", "", "", "         Q"}, 4, 11},
      {"screen address 255 keeps the column", "ABC" + rsf('P') + hex(255) + hex(1) + "Q", {"ABC", "   Q"}, 2, 5},
      {"erase to end of window", "ABCD\nEFGH\x10\x02\x00"s + rsf('F'), {"AB"}, 1, 3},
      {"fill the screen", rsf('>') + "#" + "\x08" + "A", filled, 1, 2},
      {"with roll off a new line on the bottom row goes to the top-left",
       "\x13\x10\x05\x17" "ABC\nZ", {"Z", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "     ABC"}, 1, 2},
      {"with roll on the window scrolls", "TOP\x10\x00\x17" "A\nB"s, {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "A", "B"}, 24, 2},
      {"unknown RS commands are ignored", "\x1eZ" + rsf('z') + "A", {"A"}, 1, 2},
      {"discarded forms take their bytes", rsf('g') + "0123456789abcdef" + rsf('c') + "abcd" + rsf('e') + "xy" + rsf('T') + "tA", {"A"}, 1, 2},
      {"RS G takes one more byte after some selectors", "\x1eG>x\x1eGqA", {"A"}, 1, 2},
      {"sub-window and back", margins(1, 80) + rsf('Y') + hex(2) + hex(9) + hex(12) + "abcdef" + rsf('Z') + "\rZ",
       {"", "", "          abcd", "Z         ef"}, 4, 2},
      {"cursor address report", "AB\nC\x05", {"AB", "C"}, 2, 2, std::string("\x1f\x01\x01", 3)},
      {"cursor position report", "AB\nC" + rsf('b'), {"AB", "C"}, 2, 2, "\x1eo8@A@A"},
      {"status report", rsf('d'), {}, 1, 1, "\x1eo9_^"},
      {"offset report", rsf('C') + hex(17) + rsf('O'), {}, 1, 1, "\x1eo:AA"},
      {"RS A takes its colour byte, d leaves the colour", "\x1e" "A5\x1e" "AdB", {"B"}, 1, 2, "",
       [](Harness& h) { EXPECT_EQ(state(h).colour_fg, 5); }},
      {"RS D and RS E switch inverse", "\x1e" "Da\x1e" "Eb", {"ab"}, 1, 3, "", [](Harness& h) {
         // In the input, D and E are the commands and the a and b behind them are text, so a is
         // written with inverse on and b with it off.
         EXPECT_EQ(h.attr(1, 1), kAttrInverse);
         EXPECT_EQ(h.attr(1, 2), 0);
       }},
      {"RS I scrolls the window down", "A\nB\x1eI", {"", "A", "B"}, 2, 2},
      {"RS F E erases the screen and the attribute, the cursor to the window's left",
       "ABC\nDE\x16" + rsf('E') + "Z", {"", "Z"}, 2, 2, "", [](Harness& h) { EXPECT_EQ(h.attr(2, 1), 0); }},
      {"RS F I deletes the cursor row", "A\nB\nC\x10\x00\x01"s + rsf('I'), {"A", "C"}, 2, 1},
      {"protection on skips protected cells", rsf('L') + "ab" + rsf('M') + "cd" + rsf('V') + "\x08X", {"abXd"}, 1, 4},
      {"protection off reaches protected cells", rsf('L') + "ab" + rsf('M') + rsf('V') + rsf('W') + "\x08X", {"Xb"}, 1, 2},
      {"erase to end of line stops at a protected cell", "ab" + rsf('L') + "cd" + rsf('M') + "ef" + rsf('V') + "\x08\x0b",
       {"  cdef"}, 1, 1},
      {"RS F [ inserts a line within the window's columns", "AB12\nCD34" + margins(3, 80) + "\x08" + rsf('['),
       {"AB", "CD12", "  34"}, 1, 3},
      {"RS F \\ deletes a line within the window's columns", "AB12\nCD34" + margins(3, 80) + "\x08" + rsf('\\'),
       {"AB34", "CD"}, 1, 3},
      {"RS F ] stops the view following", rsf(']') + rsf('C') + hex(10) + rsf('O'), {}, 1, 1, "\x1eo:@@"},
      {"RS F ] keeps the view on text past its width", margins(1, 162) + rsf(']') + std::string(85, 'x') + rsf('O'),
       {std::string(80, 'x')}, 1, 80, "\x1eo:@@"},
      {"RS F ^ lets the view follow again", margins(1, 162) + rsf(']') + rsf('^') + std::string(85, 'x') + rsf('O'),
       {std::string(79, 'x')}, 1, 80, "\x1eo:@F"},
      {"RS F ? 3 prints until RS F ? 2", "A" + rsf('?') + "3printed" + rsf('?') + "2B", {"AB"}, 1, 3, "\x06",
       [](Harness& h) {
         // The capture takes A and B as shown text and "printed" from the print mode, although
         // only AB is on the screen.
         EXPECT_EQ(copied(h), "AprintedB");
         EXPECT_EQ(h.print_log_events, (std::vector<bool>{true, false}));
       }},
      {"RS F ? 5 prints the window from its top", "AB\nCD" + rsf('?') + "5", {"AB", "CD"}, 2, 3, "\x06",
       [](Harness& h) { EXPECT_EQ(copied(h), "AB\nCD" "\n\rAB\n\rCD\n\r"); }},
      {"RS F ? 6 prints from the cursor row, dim cells as spaces", "AB\n\x1c" "C\x1d" "D" + rsf('?') + "6", {"AB", "CD"}, 2, 3,
       "\x06", [](Harness& h) { EXPECT_EQ(copied(h), "AB\nCD" "\n\r D\n\r"); }},
      {"RS F ? with another byte is ignored", rsf('?') + "9A", {"A"}, 1, 2, "",
       [](Harness& h) { EXPECT_TRUE(h.print_log_events.empty()); }},
      {"a run past the window's right edge goes on at the next row", std::string(79, 'a') + "bcd",
       {std::string(79, 'a') + "b", "cd"}, 2, 3, "",
       [](Harness& h) { EXPECT_EQ(copied(h), std::string(79, 'a') + "bcd"); }},
      {"RS F R takes 25 bytes", rsf('R') + std::string(24, 'r') + "AB", {"B"}, 1, 2},
      {"RS F U and RS F f take one byte each", rsf('U') + "u" + rsf('f') + "fA", {"A"}, 1, 2},
  };
  for (const Case& c : cases) {
    // Each split gets its own harness, so a sequence whose state is lost between two feeds fails
    // under the name of that split.
    for (Split split : {Split::Whole, Split::ByteByByte, Split::Halves}) {
      SCOPED_TRACE(std::string(c.name) + ", " + split_name(split));
      Harness h(kTypeD210);
      h.feed(c.input, split);
      EXPECT_EQ(screen_diff(c.rows, h), "");
      EXPECT_EQ(h.context->cursor_row, c.cursor_row);
      EXPECT_EQ(h.context->cursor_col, c.cursor_col);
      EXPECT_EQ(h.sent_text(), c.sent);
      // The parser must be back in its ground state. If a command took one byte too few or was
      // still waiting, the next host bytes would be misread even though the screen looks right.
      EXPECT_TRUE(h.hooks->in_ground(*h.context));
      if (c.also) c.also(h);
    }
  }
}

TEST(DataGeneralScreen, AttributesAndChangeAttributes) {
  Harness h(kTypeD210);
  // Each attribute is switched on before its letter and off after it, so the letters show one
  // attribute each. Byte 04 comes before the last blink-on, which is why e stays plain, and 03
  // ends that state again.
  h.feed("\x16" "a\x02\x14" "b\x15\x1c" "c\x1d\x0e" "d\x0f\x04\x0e" "e\x03");
  EXPECT_EQ(h.attr(1, 1), kAttrInverse);
  EXPECT_EQ(h.attr(1, 2), kAttrUnderline);
  EXPECT_EQ(h.attr(1, 3), kAttrLow);
  EXPECT_EQ(h.attr(1, 4), kAttrBlink);
  EXPECT_EQ(h.attr(1, 5), 0) << "blink disabled";
  // Five cells blink from the cursor on; the cursor stays.
  h.feed("\x10\x00\x01" "ABCDEFG"s + "\x10\x01\x01" + rsf('N') + "005" "10");
  // The address 1, 1 counts from 0 and means row 2, column 2, so five cells are columns 2 to 6.
  // Columns 1 and 7 show that neither neighbour is touched.
  for (int col = 1; col <= 7; ++col) EXPECT_EQ(h.attr(2, col), col >= 2 && col <= 6 ? kAttrBlink : 0) << col;
  EXPECT_EQ(h.context->cursor_col, 2);
  // Both masks complement; a reset-only bit clears.
  h.feed(rsf('N') + "002" "11" + rsf('N') + "003" "01");
  // The complement covers two cells, 2 and 3, and turns their blink off. The reset covers three, 2
  // to 4, so column 5 lies beyond both counts and keeps its blink.
  EXPECT_EQ(h.attr(2, 2), 0);
  EXPECT_EQ(h.attr(2, 3), 0);
  EXPECT_EQ(h.attr(2, 4), 0);
  EXPECT_EQ(h.attr(2, 5), kAttrBlink);
}

// The view over the 162 columns: the cursor stays in virtual columns, the offset follows it
// and never passes 162 less the visible width.
TEST(DataGeneralScreen, HorizontalOffsetAtItsLimits) {
  for (Split split : {Split::Whole, Split::ByteByByte, Split::Halves}) {
    SCOPED_TRACE(split_name(split));
    Harness h(kTypeD410);
    std::string line;
    // The digits repeat every ten columns, so the first visible character tells how far the view
    // has moved.
    for (int i = 0; i < 100; ++i) line.push_back(static_cast<char>('0' + i % 10));
    h.feed(margins(1, 162) + line, split);
    // A hundred characters leave the cursor in virtual column 101, and 101 - 80 = 21 is the
    // smallest offset that shows it. The first visible column is then 22, which holds the digit 1.
    EXPECT_EQ(state(h).h_offset, 21);
    EXPECT_EQ(state(h).col, 101);
    // The visible column is the virtual one less the offset: 101 - 21 = 80.
    EXPECT_EQ(h.context->cursor_col, 80);
    EXPECT_EQ(h.row(1).substr(0, 3), "123");
    // Past the limit the offset stops at 82; back below 0 it stops at 0.
    h.feed(rsf('C') + hex(255), split);
    // The limit is 162 - 80 = 82. At 82 the cursor's column 101 is still in view.
    EXPECT_EQ(state(h).h_offset, 82);
    EXPECT_EQ(state(h).col, 101) << "the cursor keeps its virtual column";
    h.feed(rsf('D') + hex(200), split);
    EXPECT_EQ(state(h).h_offset, 0);
    // The text returns unchanged, since moving the view does not touch the virtual screen.
    EXPECT_EQ(h.row(1), line.substr(0, 80));
    // The last virtual column takes a character and wraps to the window's left.
    h.feed("\x10\x7f\x00"s + rsf('P') + hex(161) + hex(255) + "E", split);
    // The cell array counts from 0, so [161] is column 162, while `row` and `col` below count from
    // 1.
    EXPECT_EQ(state(h).screen[0][161].ch, 'E');
    EXPECT_EQ(state(h).col, 1);
    EXPECT_EQ(state(h).row, 2);
    // In 132 columns the limit is 30.
    h.feed(rsf('K') + rsf('C') + hex(255), split);
    EXPECT_EQ(h.context->columns, 132);
    // The wider view lowers the limit to 162 - 132 = 30.
    EXPECT_EQ(state(h).h_offset, 30);
    // A view of given columns, and margins outside 1..162 are ignored.
    h.feed(rsf('J') + rsf('_') + hex(90) + hex(120), split);
    EXPECT_EQ(h.context->columns, 81);
    EXPECT_EQ(h.context->row_bytes, 162);
    // Column 120 counts from 0 and is thus column 121; 121 - 81 = 40 places it in the last of the
    // 81 visible columns.
    EXPECT_EQ(state(h).h_offset, 40);
    h.feed(rsf('X') + hex(9) + hex(200), split);
    // A right margin beyond 162 makes the whole command void, so the earlier margin stays and is
    // not clamped.
    EXPECT_EQ(state(h).window_right, 162);
    h.feed(rsf('A'), split);
    EXPECT_EQ(h.context->columns, 80);
    EXPECT_EQ(h.context->row_bytes, 160);
    EXPECT_EQ(state(h).h_offset, 0);
  }
}

TEST(DataGeneralScreen, WindowsAtTheirLimits) {
  for (Split split : {Split::Whole, Split::ByteByByte, Split::Halves}) {
    SCOPED_TRACE(split_name(split));
    Harness h(kTypeD210);
    // Three windows: rows 1..5, 6..10 and the rest (255 counts as to row 24).
    h.feed(rsf('B') + hex(5) + "x" + hex(5) + "x" + hex(255) + "x", split);
    // The list of windows has no end mark: it is finished when the row counts reach 24, here with
    // the 255.
    EXPECT_TRUE(h.hooks->in_ground(*h.context));
    EXPECT_EQ(state(h).window_count, 3);
    // The table holds each window's last row as a running total, 5 and then 5 + 5 = 10. Its index
    // starts at 0, whereas window_index starts at 1.
    EXPECT_EQ(state(h).window_bottoms[1], 10);
    EXPECT_EQ(state(h).window_bottoms[2], 24);
    // An address in row 8 selects window 2; a new line at its bottom scrolls only it.
    h.feed("top" + rsf('P') + hex(0) + hex(7) + "A\x10\x00\x04" "B\nC"s, split);
    // Row 7 counts from 0 and is row 8, inside window 2. The DLE address after it counts within
    // the window: 4 is its fifth row, screen row 10. There the new line scrolls rows 6 to 10,
    // moving A from 8 to 7 and B from 10 to 9.
    EXPECT_EQ(state(h).window_index, 2);
    EXPECT_EQ(state(h).window_top, 6);
    EXPECT_EQ(h.row(1), "top");
    EXPECT_EQ(h.row(7), "A");
    EXPECT_EQ(h.row(9), "B");
    EXPECT_EQ(h.row(10), "C");
    // Each window keeps its own offset.
    h.feed(rsf('C') + hex(10) + rsf('G'), split);
    EXPECT_EQ(state(h).window_offsets[1], 10);
    // RS F G has left window 2, so the current offset is 0 although window 2 keeps its 10.
    EXPECT_EQ(state(h).h_offset, 0);
    EXPECT_EQ(h.row(1), "top");
    EXPECT_EQ(h.row(7), "") << "window 2 shows from column 11";
    // Twenty-four one-row windows fill the table exactly; a zero count means all 24 rows.
    std::string defs = rsf('B');
    // Each definition is one row high, so the 24th both fills the last table entry and completes
    // the 24 rows.
    for (int i = 0; i < kDgMaxWindows; ++i) defs += hex(1) + "x";
    h.feed(defs, split);
    EXPECT_TRUE(h.hooks->in_ground(*h.context));
    EXPECT_EQ(state(h).window_count, kDgMaxWindows);
    EXPECT_EQ(state(h).window_bottoms[23], 24);
    h.feed(rsf('B') + hex(0) + "x", split);
    EXPECT_EQ(state(h).window_count, 1);
    // A definition under way leaves the cursor in a window that exists.
    h.feed(rsf('B') + hex(5) + "x" + hex(5) + "x" + hex(255) + "x" + rsf('P') + hex(0) + hex(20) + rsf('B') + hex(3) + "x", split);
    // Only 3 of the 24 rows are assigned, so the parser still expects another definition.
    EXPECT_FALSE(h.hooks->in_ground(*h.context));
    // The cursor was in window 3, which the new layout no longer has. During the definition it
    // belongs to window 1, whose bottom reaches row 24 for the time being.
    EXPECT_EQ(state(h).window_index, 1);
    EXPECT_LE(state(h).window_index, state(h).window_count);
    EXPECT_EQ(state(h).window_bottom, kDgRows);
    // A zero count takes whatever rows remain, which ends the list with two windows.
    h.feed(hex(0) + "x", split);
    EXPECT_TRUE(h.hooks->in_ground(*h.context));
    EXPECT_EQ(state(h).window_count, 2);
    EXPECT_EQ(state(h).window_offsets[1], 0) << "the old layout's offsets are undone";
  }
}

TEST(DataGeneralScreen, TextCursorHiddenAndShown) {
  Harness h(kTypeD410);
  EXPECT_EQ(h.context->draw.glyph_set, GlyphSet::DataGeneral);
  h.context->draw.has_focus = true;
  // The digit after RS F Q selects the state of the text cursor: 0 hides it and 2 shows it.
  h.feed(rsf('Q') + "0");
  EXPECT_FALSE(h.context->draw.caret_visible);
  h.feed(rsf('Q') + "2");
  EXPECT_TRUE(h.context->draw.caret_visible);
}

TEST(DataGeneralScreen, StateStackIsBounded) {
  Harness h(kTypeD210);
  // One push more than the stack holds; the extra one must leave the size at its limit.
  for (int i = 0; i < kDgStateStackDepth + 1; ++i) h.feed(rsf('h'));
  EXPECT_EQ(state(h).stack_size, kDgStateStackDepth);
  // Inverse and new margins are set after the pushes, so the pop has something to undo: the
  // attribute goes back to 0 and the left margin to 1.
  h.feed("\x16" + margins(10, 20) + rsf('i'));
  EXPECT_EQ(state(h).attribute, 0);
  EXPECT_EQ(state(h).window_left, 1);
  // More pops than entries are left; the size has to stop at 0 and not go below it.
  for (int i = 0; i < kDgStateStackDepth + 2; ++i) h.feed(rsf('i'));
  EXPECT_EQ(state(h).stack_size, 0);
}

TEST(DataGeneralCharsets, TablesAndTranslation) {
  Harness h(kTypeD210);
  DgState& s = state(h);
  // Entry 0 belongs to code 33, so 95 entries reach exactly to code 127. A shorter table would be
  // read past its end there.
  for (const auto& table : s.charsets) EXPECT_EQ(table.size(), 95u);
  // Designations: RS F S 4 is table 2 (German); 161 goes through G1 (table 7 here) at index 0.
  s.language = 9;
  h.feed(rsf('S') + "04" "[" "\xa1\xa0\xff" + rsf('S') + "00" "\\");
  // 196 is the Latin-1 code of the letter that takes the place of '[' in table 2.
  EXPECT_EQ(h.context->cell_at(1, 1).ch, 196);
  EXPECT_EQ(h.context->cell_at(1, 2).ch, '!');
  // Codes 160 and 255 lie outside the range that the upper table covers, and both are shown as a
  // space.
  EXPECT_EQ(h.context->cell_at(1, 3).ch, ' ');
  EXPECT_EQ(h.context->cell_at(1, 4).ch, ' ');
  EXPECT_EQ(s.g0, 1) << "language 9 selects table 1";
  EXPECT_EQ(h.context->cell_at(1, 5).ch, 231);
  // Shift in G1 and designate there; code 127 is the table's last entry, not past it.
  h.feed("\x1eN" + rsf('S') + hex(14));
  // The designation changes G1 this time because RS N made G1 the current set first; before, the
  // same command changed G0.
  EXPECT_EQ(s.g1, 7);
  EXPECT_EQ(dg::translate(s, 127), 153);
  EXPECT_EQ(dg::translate(s, 'A'), 192);
  h.feed("\x1eO");
  EXPECT_EQ(s.current_set, s.g0);
  // Table 0 is made current directly, to show that it leaves 'A' as it is.
  s.current_set = 0;
  EXPECT_EQ(dg::translate(s, 'A'), 'A');
  // Upper codes use G1 whatever set is current: 254 is entry 254 - 161 = 93 of table 7, although
  // table 0 was just selected.
  EXPECT_EQ(dg::translate(s, 254), s.charsets[7][254 - 161]);
}

TEST(DataGeneralReports, ModelReplies) {
  struct ModelCase {
    uint32_t type;
    uint32_t features;
    const char* reply;
  };
  // Stripping bit 8 lowers one character of the reply by 16 and leaves the rest alone: X (0x58)
  // becomes H (0x48), '_' becomes O and '[' becomes K.
  const std::vector<ModelCase> cases = {
      {kTypeD210, 0, "\x1eo#(XY"},
      {kTypeD210, kFeatureStripBit8, "\x1eo#(HY"},
      {kTypeD410, 0, "\x1eo#*_Y"},
      {kTypeD410, kFeatureStripBit8, "\x1eo#*OY"},
      {kTypeD450, 0, "\x1eo#0[Y"},
      {kTypeD450, kFeatureStripBit8, "\x1eo#0KY"},
  };
  for (const ModelCase& c : cases) {
    Harness h(c.type, c.features);
    h.feed("\x1e" "C");
    EXPECT_EQ(h.sent_text(), c.reply) << c.type << " " << c.features;
  }
}

// A sequence read in one go waits for its bytes without consuming anything else and ends with
// zero bytes when the next one is overdue.
TEST(DataGeneralScreen, OverdueSequencesEndWithZeroBytes) {
  Harness h(kTypeD210);
  // DLE needs a column and a row, and only the column 5 is there, so the parser has to hold the
  // sequence open.
  h.feed("ABC\x10\x05");
  EXPECT_FALSE(h.hooks->in_ground(*h.context));
  h.now += kDgWaitMs + 1;
  // X must not be taken for the missing row: the row becomes 0, and X is then written as text in
  // column 6, since the address counts from 0.
  h.feed("X");
  EXPECT_EQ(h.row(1), "ABC  X") << "DLE 5 0: column 5 of row 1, then X";
  EXPECT_EQ(h.log().abandoned_count, 1u);
  // A wait that is not overdue keeps the sequence.
  h.feed("\x1e" "F" "g" "0123");
  // One millisecond short of the limit. The sequence takes 16 bytes, 4 from before the pause and
  // 12 after it, which leaves only Z as text.
  h.now += kDgWaitMs - 1;
  h.feed("456789abcdefZ");
  EXPECT_EQ(h.row(1), "ABC  XZ");
}

TEST(DataGeneralPrint, WindowPrintAndPrintOnly) {
  Harness h(kTypeD210);
  // The byte 08 homes the cursor before 11 prints, so printing starts with the first row.
  h.feed("AB  \n\x1c" "CD\x1d" "E\n\n\x08\x11");
  EXPECT_EQ(std::string(h.sent_text()), "\x06");
  const std::string printed(h.copied.begin(), h.copied.end());
  // The blanks typed after AB are not printed, and the dim CD is, unlike in the form print below.
  EXPECT_NE(printed.find("\n\rAB\n\rCDE\n\r"), std::string::npos) << printed;
  h.sent.clear();
  h.copied.clear();
  h.feed("\x08\x01");  // the form print drops dim cells
  EXPECT_NE(std::string(h.copied.begin(), h.copied.end()).find("AB\n\r  E\n\r"), std::string::npos);
  h.copied.clear();
  // In print-only mode the DEL and the unknown RS F x are dropped and not printed, so the two
  // parts join to "print".
  h.feed(rsf('`') + "pr\x7fint\x1e" "Fx" + rsf('a') + "S");
  // What is shown after the mode ends goes to capture as usual.
  EXPECT_EQ(std::string(h.copied.begin(), h.copied.end()), "printS");
  // One acknowledgement came from the form print and one from the end of print-only mode; `sent`
  // was last cleared before both.
  EXPECT_EQ(h.sent_text(), "\x06\x06");
  EXPECT_EQ(state(h).print_mode, 0);
}

}  // namespace
}  // namespace kivra::testing
