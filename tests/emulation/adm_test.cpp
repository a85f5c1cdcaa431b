// The Lear Siegler ADM family: every host sequence as a byte fixture, its attributes, status
// texts, print-only mode and the keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/emulation/key_table.h"
#include "tests/emulation/viewpoint_adm_cases.h"

namespace kivra::testing {
namespace {

// Feeds host bytes to the Lear Siegler emulation and checks the screen, cursor, attributes, status
// texts, printed bytes and key output. The plain screen and key fixtures go as tables to
// run_screen_cases() and run_key_cases(). The other tests keep one Harness over several feeds,
// because what they check is state carried from one sequence to the next, such as a loaded
// attribute, print-only mode or local mode. pad() builds an expected row whose text starts after
// the given number of blanks.
std::string pad(int spaces, std::string text) { return std::string(static_cast<size_t>(spaces), ' ') + text; }

TEST(Adm, HostSequences) {
  const uint32_t kAutoLf = kDefaultFeatures | kFeatureAutoLf;
  // X is written at row 24, column 1; LF scrolls it up to row 23 and keeps the column, so Y lands
  // in column 2 of row 24.
  std::vector<std::string> scrolled(kPageRows - 2);
  scrolled.push_back("X");
  scrolled.push_back(" Y");
  // Address bytes are the position plus 31: in ESC = 7 o, '7' is 55 for row 24 and 'o' is 111 for
  // column 80. Literals are split after a hex escape when the next character is itself a hex
  // digit, since \x0bB would be read as a single escape.
  run_screen_cases(kTypeLear, {
      {"text wraps past column 80", std::string(80, 'A') + "B", {std::string(80, 'A'), "B"}, 2, 2},
      {"ESC = addresses row 24, column 80", "\x1b=7oX", [] {
         std::vector<std::string> rows(kPageRows - 1);
         rows.push_back(pad(79, "X"));
         return rows;
       }(), 24, 1, kFeatureAutoWrap},
      {"ESC = with column 81 is ignored", "\x1b=7pX", {"X"}, 1, 2},
      {"ESC = with row byte 31 is ignored", "\x1b=\x1f#X", {"X"}, 1, 2},
      {"LF on row 24 scrolls with Scroll", "\x1b=7 X\nY", scrolled, 24, 3},
      {"BS from home wraps to row 24, column 80", "\x08\x0b\x08X", [] {
         // The first BS goes to row 24, column 80, VT climbs to row 23 and the second BS steps to
         // column 79, so X has 78 blanks before it.
         std::vector<std::string> rows(kPageRows - 2);
         rows.push_back(pad(78, "X"));
         return rows;
       }(), 23, 80},
      {"VT stops at row 1", "A\x0b\x0b" "B", {"AB"}, 1, 3},
      {"VT moves up", "\x1b=\"#\x0bX", {"", pad(3, "X")}, 2, 5},
      {"FF moves right and stops at column 80", "\x1b= o\x0cX", {pad(79, "X")}, 2, 1},
      {"FF in column 80 with Auto LF goes to the next row", "\x1b= o\x0cX", {"", "X"}, 2, 2, kAutoLf},
      {"CR without Auto LF only returns", "AB\rC", {"CB"}, 1, 2},
      {"CR with Auto LF is a new line", "AB\rC", {"AB", "C"}, 2, 2, kAutoLf},
      {"RS homes", "AB\x1e" "C", {"CB"}, 1, 2},
      {"SUB clears and homes", "AB\r\nCD\x1a" "E", {"E"}, 1, 2},
      {"ESC T erases to the line end", "ABCD\x08\x08\x1bT", {"AB"}, 1, 3},
      {"ESC Y erases to the page end", "ABCD\r\nEFGH\x1e\x0c\x1bY", {"A"}, 1, 2},
      {"other control bytes and DEL do nothing", "A\x01\t\x7f\x10" "B", {"AB"}, 1, 3},
      {"lock, unlock, print log and status commands leave the screen", "\x1b#\x1b\"\x0f\x0e\x1bo\x1b" "A\x1bn\x1bN\x1b(\x1b)X", {"X"}, 1, 2,
       kDefaultFeatures, 0, {.print_log = {true, false}}},
      {"an unknown ESC pair is ignored", "\x1bK" "A", {"A"}, 1, 2, kDefaultFeatures, 1},
  });
}

TEST(Adm, WritesWithin80ColumnsIn132ColumnMode) {
  Harness h(kTypeLear, kDefaultFeatures, 132);
  ASSERT_EQ(h.context->columns, 132);
  // The 81st character must go to row 2 although the row has 132 columns.
  h.feed(std::string(80, 'A') + "B");
  EXPECT_EQ(h.row(2), "B");
  // RS homes the cursor, and BS then wraps back to column 80 and not to 132.
  h.feed("\x1e\x08");
  EXPECT_EQ(h.context->cursor_col, 80);
}

TEST(Adm, Attributes) {
  Harness h(kTypeLear);
  // ESC 0 only loads the attribute; ESC ) gives it to the text, ESC ( ends it.
  h.feed("a\x1b" "0Pb\x1b)c\x1b(d\x1b)\x1b" "0#e\x1b)f");
  // One entry for each of a to f. The second ESC 0 loads a new value while inverse is active, so e
  // is still inverse and only f, after another ESC ), shows the new combination.
  const std::vector<uint8_t> want = {0, 0, kAttrInverse, 0, kAttrInverse, kAttrLow | kAttrBlink | kAttrUnderline};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(h.attr(1, static_cast<int>(i) + 1), want[i]) << i;
  // SUB clears the screen first; the ESC ) after it finds nothing loaded, so h is as plain as g.
  h.feed("\x1a" "g\x1b)h");
  EXPECT_EQ(h.row(1), "gh");
  EXPECT_EQ(h.attr(1, 1), 0);
  EXPECT_EQ(h.attr(1, 2), 0);  // the clear also forgot the loaded attribute
}

TEST(Adm, StatusTextsAndPrintOnly) {
  Harness h(kTypeLear);
  h.feed("\x0f");
  EXPECT_EQ(h.status_text(31, 13), "keyboard lock");
  h.feed("\x1b\"");
  EXPECT_EQ(h.status_text(31, 13), std::string(13, ' '));
  // After ESC n the lock command leaves the status field blank. ESC N in the next feed comes
  // before print-only mode, whose text does appear.
  h.feed("\x1bn\x1b#");
  EXPECT_EQ(h.status_text(31, 13), std::string(13, ' '));
  // Only d reaches the screen. The ESC x inside print-only mode is swallowed as a pair, which is
  // why the copied bytes are abcd without a gap.
  h.feed("\x1bN\x1b" "3ab\x1bxc\x1b" "4d");
  EXPECT_EQ(h.status_text(31, 10), "Print Only");
  EXPECT_EQ(h.row(1), "d");
  // The bytes join the running print log; the mode begins no document of its own.
  EXPECT_EQ(std::string(h.copied.begin(), h.copied.end()), "abcd");
  EXPECT_TRUE(h.print_only_events.empty());
  h.feed("\x1bo\x1b" "A\x1bX");
  EXPECT_EQ(h.print_log_events, (std::vector<bool>{true, false}));
  EXPECT_EQ(h.pages_printed, 1);
}

// A print-only ESC whose next byte comes too late is dropped; the byte is printed.
TEST(Adm, PrintOnlyEscapeIsDroppedWhenItsNextByteIsOverdue) {
  Harness h(kTypeLear);
  h.feed("\x1b" "3\x1b");
  // The harness clock moves only when the test moves it; one millisecond past the limit makes the
  // pending ESC overdue.
  h.now += kWaitByteTimeoutMs + 1;
  h.feed("4");
  EXPECT_EQ(h.log().abandoned_count, 1u);
  EXPECT_EQ(std::string(h.copied.begin(), h.copied.end()), "4");
  // Sent in one piece, ESC 4 is recognised and ends the mode, so X is shown again.
  h.feed("\x1b" "4X");
  EXPECT_EQ(h.row(1), "X");
}

TEST(Adm, Keys) {
  // Function keys send SOH, a letter and CR. The letter counts up from '@', or from '`' with
  // Shift: kVkF1 + 5 gives '@' + 5 = 'E' and '`' + 5 = 'e'. From kVkF1 + 6 on, nothing is sent. An
  // empty string in the last field means the key must stay silent.
  const std::vector<KeyCase> cases = {
      {kVkEscape, "", "\x1b"}, {kVkBack, "", "\b"}, {kVkBack, "S", "\b"}, {kVkBack, "B", "\x7f"},
      {kVkTab, "", "\t"}, {kVkTab, "S", "\t"}, {kVkReturn, "", "\r"},
      {kVkPause, "A", "\x1a"}, {kVkPause, "", ""},
      {kVkEnd, "", "\x1bT"}, {kVkEnd, "S", "\x1bY"}, {kVkEnd, "C", ""},
      {kVkHome, "", "\x1e"}, {kVkHome, "C", ""},
      {kVkLeft, "", "\b"}, {kVkUp, "", "\x0b"}, {kVkRight, "", "\x0c"}, {kVkDown, "", "\n"}, {kVkDown, "C", ""},
      {kVkInsert, "", ""}, {kVkInsert, "S", ""},
      {kVkDelete, "", "\x7f"}, {kVkDelete, "S", "\x7f"}, {kVkDelete, "A", "\b"}, {kVkDelete, "B", "\x7f"},
      {kVkF1, "", "\x01@\r"}, {kVkF1 + 1, "", "\x01" "A\r"}, {kVkF1 + 5, "", "\x01" "E\r"},
      {kVkF1, "S", "\x01`\r"}, {kVkF1 + 1, "S", "\x01" "a\r"}, {kVkF1 + 5, "S", "\x01" "e\r"},
      {kVkF1 + 1, "C", "\x01" "A\r"}, {kVkF1 + 6, "", ""}, {kVkF1 + 11, "S", ""},
  };
  run_key_cases(kTypeLear, cases);
}

TEST(Adm, PauseKeyAndLocalMode) {
  Harness h(kTypeLear, kDefaultFeatures | kFeatureLocalEcho);
  // Inverse is loaded and made active, so a character typed now would be inverse unless the Pause
  // key resets it.
  h.feed("\x1b" "0P\x1b)");
  key_sends(h, kVkPause, "");
  h.hooks->keyboard_char(*h.context, 'n');
  EXPECT_EQ(h.attr(1, 1), 0);
  key_sends(h, kVkL, "B");
  EXPECT_EQ(key_sends(h, kVkF1, ""), "");
  EXPECT_EQ(key_sends(h, kVkHome, ""), "");
  // Home sent nothing to the host in local mode but still acts on the screen, bringing the cursor
  // back to column 1.
  EXPECT_EQ(h.context->cursor_col, 1);
  key_sends(h, kVkL, "B");
  EXPECT_EQ(key_sends(h, kVkHome, ""), "\x1e");
}

}  // namespace
}  // namespace kivra::testing
