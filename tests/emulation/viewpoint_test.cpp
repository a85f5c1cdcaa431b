// The ADDS Viewpoint family: every host sequence as a byte fixture, its attributes and graphics,
// its send modes and status texts, the status report, print-only mode and the keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/emulation/key_table.h"
#include "tests/emulation/viewpoint_adm_cases.h"

namespace kivra::testing {
namespace {

// Drives one emulation type with host bytes and key presses and checks the screen, status row,
// sent bytes and printing that come out. Host sequences and single keys run as tables through the
// shared runners, each on a fresh harness. The other tests feed a harness step by step, because a
// mode set by one feed decides what the next step does; recorded output adds up there until it is
// cleared.
std::string row_of(int spaces, std::string text) { return std::string(static_cast<size_t>(spaces), ' ') + text; }
// Pads from the top so that the last given row ends on row 24: bottom({"X", " Y"}) puts X on row
// 23. More than kPageRows rows would make the subtraction wrap.
std::vector<std::string> bottom(std::vector<std::string> last_rows) {
  std::vector<std::string> rows(kPageRows - last_rows.size());
  rows.insert(rows.end(), last_rows.begin(), last_rows.end());
  return rows;
}

TEST(Viewpoint, HostSequences) {
  // Keeps auto wrap but drops Scroll. A character in column 80 of row 24 then wraps to column 1 of
  // the same row, which is why Y lands left of X in that case.
  const uint32_t kNoScroll = kFeatureAutoWrap;
  const uint32_t kAutoLf = kDefaultFeatures | kFeatureAutoLf;
  // Positions are coded in three ways. VT takes the row plus 63, so 'W' (87) is row 24. DLE holds
  // two decimal digits in the halves of its byte, counted from 0: 16 is 0x10, column 11, and 121
  // is 0x79, column 80. ESC Y takes row and column plus 31, so '"' and '#' are row 3, column 4.
  // Literals such as "\x1b" "E" are split because a hex escape swallows hex digits that follow.
  run_screen_cases(kTypeViewpoint, {
      {"text wraps past the last column", std::string(80, 'A') + "B", {std::string(80, 'A'), "B"}, 2, 2},
      {"LF on row 24 scrolls with Scroll", "\x0bWX\nY", bottom({"X", " Y"}), 24, 3},
      {"LF on row 24 stays without Scroll", "\x0bWX\nY", bottom({"XY"}), 24, 3, kNoScroll},
      {"a character in the last cell of row 24 stays on row 24 without Scroll", "\x0bW\x10yXY", bottom({"Y" + row_of(78, "X")}), 24, 2, kNoScroll},
      {"VT outside 1..24 is ignored", "\x0b?A\x0b`B", {"AB"}, 1, 3},
      {"DLE 16 is column 11", "\x10\x10X", {row_of(10, "X")}, 1, 12},
      {"DLE 9 is column 10", "\x10\x09X", {row_of(9, "X")}, 1, 11},
      {"DLE 121 is column 80", "\x10yZ", {row_of(79, "Z")}, 2, 1},
      {"DLE 122 is ignored", "A\x10zQ", {"AQ"}, 1, 3},
      {"SOH homes, SUB stops at row 1, ACK moves right", "AB\x01" "C\x1a\x06\x06" "D", {"CB D"}, 1, 5},
      {"BS from home wraps to row 24, NAK moves left", "\x08\x15X", bottom({row_of(78, "X")}), 24, 80},
      {"ACK stops in the last column", "\x10y\x06X", {row_of(79, "X")}, 2, 1},
      {"ACK in the last column with Auto LF goes to the next row", "\x10y\x06X", {"", "X"}, 2, 2, kAutoLf},
      {"CR with Auto LF is a new line", "AB\rC", {"AB", "C"}, 2, 2, kAutoLf},
      {"HT does not move the cursor", "A\tB", {"AB"}, 1, 3},
      {"FF clears and homes", "AB\nCD\x0c" "E", {"E"}, 1, 2},
      {"ESC Y addresses row and column", "\x1bY\"#X", {"", "", "   X"}, 3, 5},
      {"ESC Y with row byte 31 is ignored", "\x1bY\x1f#X", {"X"}, 1, 2},
      {"ESC Y with column 81 is ignored", "\x1bY!pX", {"X"}, 1, 2},
      {"ESC E deletes a character", "ABCD\x01\x1b" "E", {"BCD"}, 1, 1},
      {"ESC F inserts a space", "ABCD\x01\x1b" "F", {" ABCD"}, 1, 1},
      {"ESC K erases to the line end", "ABCD\x01\x06\x1bK", {"A"}, 1, 2},
      {"ESC k erases to the page end", "ABCD\r\nEFGH\x01\x06\x06\x1bk", {"AB"}, 1, 3},
      {"ESC M inserts a line", "A\r\nB\x01\x06\x1bM", {"", "A", "B"}, 1, 1},
      {"ESC l deletes the cursor row", "A\r\nB\x01\x1bl", {"B"}, 1, 1},
      {"ESC A drops its byte", "\x1b" "AXY", {"Y"}, 1, 2},
      {"ESC Z writes any byte", "\x1bZ\x1bQ", {"\x1bQ"}, 1, 3},
      {"ESC O and the mode changes leave the screen", "\x1bO\x1bH\x1bh\x1bR\x1bV\x1b" "6A", {"A"}, 1, 2},
      {"an unknown ESC pair is ignored", "\x1b!A", {"A"}, 1, 2, kDefaultFeatures, 1},
      {"ESC ` ; gives 132 columns", "\x1b`;" + std::string(100, 'A'), {std::string(100, 'A')}, 1, 101},
      {"ESC ` : gives back 80 columns", "\x1b`;\x1b`:" + std::string(80, 'A') + "B", {std::string(80, 'A'), "B"}, 2, 2},
      {"ESC ` with another byte takes it and keeps the width", "\x1b`x" + std::string(80, 'A') + "B", {std::string(80, 'A'), "B"}, 2, 2},
      {"BEL beeps", "A\x07" "B", {"AB"}, 1, 3, kDefaultFeatures, 0, {.beeps = 1}},
      {"DC2 starts and DC4 ends the print log", "\x12" "A\x14" "B", {"AB"}, 1, 3, kDefaultFeatures, 0, {.print_log = {true, false}}},
      {"ESC X and ESC x print the page", "A\x1bX\x1bx" "B", {"AB"}, 1, 3, kDefaultFeatures, 0, {.pages_printed = 2}},
      {"NUL is dropped inside a sequence", std::string("\x1bY\0\"#X", 6), {"", "", "   X"}, 3, 5},
  });
}

TEST(Viewpoint, AttributesAndGraphics) {
  Harness h(kTypeViewpoint);
  // The byte after ESC 0 carries the attribute in its bits: 1 is low, 2 blink, 0x10 inverse and
  // 0x20 underline. So '#' (0x23) gives low, blink and underline, and '@' (0x40) none.
  h.feed("\x1b" "0P" "a" "\x1b" "0#" "b" "\x1b" "0@" "c");
  EXPECT_EQ(h.attr(1, 1), kAttrInverse);
  EXPECT_EQ(h.attr(1, 2), kAttrLow | kAttrBlink | kAttrUnderline);
  EXPECT_EQ(h.attr(1, 3), 0);
  // SI gives the alternate attribute; ESC 0 under SI sets both; SO gives back the saved one.
  h.feed("\r\x1b" "0P\x0f" "d" "\x1b" "0A" "e\x0e" "f\x0f" "g");
  EXPECT_EQ(h.row(1), "defg");
  EXPECT_EQ(h.attr(1, 1), 0);
  EXPECT_EQ(h.attr(1, 2), kAttrLow);
  EXPECT_EQ(h.attr(1, 3), kAttrInverse);
  EXPECT_EQ(h.attr(1, 4), kAttrLow);
  // Graphics: "@".."k" are glyphs, their two low bits the attribute; others as they are.
  h.feed("\x0e\x1b" "0@\x0c\x1b" "1@Chk0\x1b" "2@");
  // Characters that differ only in their two low bits share a glyph: '@' (0x40) and 'C' (0x43)
  // both give 139, with attribute bits 0 and 3. '0' lies outside the range and the last '@' comes
  // after ESC 2, so both stay plain.
  const std::vector<std::pair<uint8_t, uint8_t>> want = {
      {139, 0}, {139, kAttrLow | kAttrBlink}, {137, 0}, {137, kAttrLow | kAttrBlink}, {'0', 0}, {'@', 0}};
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(h.context->cell_at(1, static_cast<int>(i) + 1).ch, want[i].first);
    EXPECT_EQ(h.attr(1, static_cast<int>(i) + 1), want[i].second);
  }
}

TEST(Viewpoint, SendModesAndStatusTexts) {
  Harness h(kTypeViewpoint);
  h.feed("\x1bU");
  EXPECT_EQ(h.status_text(2, 6), "Page  ");
  EXPECT_EQ(h.context->local_echo, 1);
  // In page mode typing goes to the screen and not to the host. After ESC V the 'y' below is sent,
  // and row 1 stays as it was because local echo is off.
  h.hooks->keyboard_char(*h.context, 'x');
  EXPECT_EQ(h.sent_text(), "");
  EXPECT_EQ(h.row(1), "x");
  h.feed("\x1bV");
  EXPECT_EQ(h.status_text(2, 6), "Conv  ");
  EXPECT_EQ(h.context->local_echo, 0);
  h.hooks->keyboard_char(*h.context, 'y');
  EXPECT_EQ(h.sent_text(), "y");
  EXPECT_EQ(h.row(1), "x");

  h.feed("\x1b" "5");
  EXPECT_EQ(h.status_text(31, 13), "keyboard lock");
  h.feed("\x1b" "6\x1b" "B\x1bu");
  EXPECT_EQ(h.status_text(1, 20), std::string(20, ' '));
  h.feed("\x1b" "b\x1b" "C");
  EXPECT_EQ(h.status_text(2, 6), "Modify");
}

TEST(Viewpoint, StatusReport) {
  Harness h(kTypeViewpoint);
  h.context->line_term = 1;
  // The report ends with the cursor row and column plus 31, the character under the cursor and the
  // terminator, so a fresh screen gives three spaces and CR.
  h.feed("\x1b\x05");
  EXPECT_EQ(h.sent_text(), std::string("\x02@Ca{@@  ") + " \r");
  h.sent.clear();
  h.context->line_term = 2;
  h.context->auto_lf = 1;
  // BS puts the cursor back on the X at row 3, column 4, hence '"', '#' and X in this report;
  // line_term 2 ends it with CR and ETX.
  h.feed("\x1bY\"#X\x08\x1b" "5\x1b" "1\x12\x1b\x05");
  EXPECT_EQ(h.sent_text(), "\x02OCr{@@\"#X\r\x03");
}

TEST(Viewpoint, PrintOnlyMode) {
  for (uint8_t pass : {uint8_t{0}, uint8_t{1}}) {
    for (Split split : {Split::Whole, Split::ByteByByte}) {
      SCOPED_TRACE(std::to_string(pass) + split_name(split));
      Harness h(kTypeViewpoint);
      h.context->print_pass_through = pass;
      h.feed("\x1b" "3ab\x1bxc\x1b" "4d", split);
      // Read after ESC 4 has ended the mode: the text stays on the status row.
      EXPECT_EQ(h.status_text(31, 10), "Print Only");
      EXPECT_EQ(h.row(1), "d");
      // With pass-through the ESC pair reaches the printer unchanged; without it ESC x is taken
      // out.
      EXPECT_EQ(h.printed, pass != 0 ? "ab\x1bxc" : "abc");
      EXPECT_EQ(h.print_only_events, (std::vector<bool>{true, false}));
      EXPECT_TRUE(h.print_log_events.empty()) << "the host's print log is another document";
    }
  }
}

TEST(Viewpoint, Keys) {
  // Function keys send STX, a character and CR. The character is '1' plus the key's distance from
  // F1, so F12 gives 0x31 + 11 = 0x3C, '<'. Shift takes 16 off, turning '1' into '!' and '<' into
  // ','. An empty string means that the key must send nothing.
  const std::vector<KeyCase> cases = {
      {kVkEscape, "", "\x1b"}, {kVkBack, "", "\b"}, {kVkBack, "S", "\b"}, {kVkBack, "B", "\x7f"},
      {kVkTab, "", "\t"}, {kVkTab, "S", "\x1b" "0"}, {kVkReturn, "", "\r"}, {kVkReturn, "S", "\r"},
      {kVkPause, "A", "\x0c"}, {kVkPause, "", ""},
      {kVkEnd, "", "\x1bK"}, {kVkEnd, "S", "\x1bk"}, {kVkEnd, "C", ""},
      {kVkHome, "", "\x01"}, {kVkHome, "S", "\x01"}, {kVkHome, "C", ""},
      {kVkLeft, "", "\x15"}, {kVkUp, "", "\x1a"}, {kVkRight, "", "\x06"}, {kVkDown, "", "\n"},
      {kVkLeft, "C", ""}, {kVkUp, "C", ""}, {kVkRight, "C", ""}, {kVkDown, "C", ""}, {kVkPrior, "C", ""}, {kVkNext, "C", ""},
      {kVkInsert, "", "\x1b" "F"}, {kVkInsert, "S", "\x1bM"},
      {kVkDelete, "", "\x1b" "E"}, {kVkDelete, "C", "\x1b" "E"}, {kVkDelete, "S", "\x1bl"}, {kVkDelete, "A", "\b"},
      {kVkDelete, "B", "\x7f"}, {kVkSnapshot, "", ""}, {kVkSnapshot, "C", ""}, {kVkPrint, "", ""},
      {kVkF1, "", "\x02" "1\r"}, {kVkF1 + 8, "", "\x02" "9\r"}, {kVkF1 + 11, "", "\x02<\r"},
      {kVkF1, "S", "\x02!\r"}, {kVkF1 + 11, "S", "\x02,\r"}, {kVkF1, "C", "\x02" "1\r"}, {kVkF13, "", ""},
  };
  run_key_cases(kTypeViewpoint, cases);
}

TEST(Viewpoint, KeysActLocallyOnlyWithLocalEchoAndSendOnlyInConversation) {
  Harness echo(kTypeViewpoint, kDefaultFeatures | kFeatureLocalEcho);
  Harness quiet(kTypeViewpoint);
  for (Harness* h : {&echo, &quiet}) {
    h->feed("ABC");
    key_sends(*h, kVkLeft, "");
    key_sends(*h, kVkDelete, "");
  }
  // Left and Delete act on the screen only with local echo: the cursor goes from column 4 to 3 and
  // C is removed. Without it the screen stays as the host left it.
  EXPECT_EQ(echo.row(1), "AB");
  EXPECT_EQ(echo.context->cursor_col, 3);
  EXPECT_EQ(quiet.row(1), "ABC");
  EXPECT_EQ(quiet.context->cursor_col, 4);

  Harness h(kTypeViewpoint);
  h.feed("\x1bu");
  EXPECT_EQ(key_sends(h, kVkF1, ""), "");
  EXPECT_EQ(key_sends(h, kVkHome, ""), "");
  EXPECT_EQ(h.context->cursor_col, 1);
  // Local mode: nothing is sent and typing shows; leaving it gives the send mode back.
  h.feed("\x1bV");
  // Ctrl+Alt+L switches local mode on, and the same keys below switch it off again, back to the
  // conversation mode set by ESC V.
  key_sends(h, kVkL, "B");
  EXPECT_EQ(key_sends(h, 'Q', "", 'q'), "");
  EXPECT_EQ(h.row(1), "q");
  key_sends(h, kVkL, "B");
  EXPECT_EQ(key_sends(h, 'Q', "", 'q'), "q");
  EXPECT_EQ(h.context->local_echo, 0);
}

TEST(Viewpoint, KeypadPlusPrintKeysDropTheirCharacter) {
  Harness h(kTypeViewpoint);
  key_sends(h, kVkSnapshot, "");
  key_sends(h, kVkPrint, "");
  EXPECT_EQ(h.pages_printed, 2);
  h.pages_printed = 0;
  EXPECT_EQ(key_sends(h, kVkAdd, "A", '+'), "");
  EXPECT_EQ(h.pages_printed, 1);
  // The Alt press above leaves one '+' to be dropped, and this call uses that up, so the next '+'
  // is sent.
  EXPECT_EQ(key_sends(h, 0, "", '+'), "");
  EXPECT_EQ(key_sends(h, 0, "", '+'), "+");
  EXPECT_EQ(key_sends(h, kVkAdd, "", '+'), "+");
}

}  // namespace
}  // namespace kivra::testing
