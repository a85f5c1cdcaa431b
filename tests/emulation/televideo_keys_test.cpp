// The Televideo group's keyboard: what each key sends per member, the function keys, block,
// local and insert mode, local echo and the keys that act without sending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/emulation/televideo_keyboard.h"
#include "tests/support/emulation_harness.h"

namespace kivra::testing {
namespace {

using namespace tvk;

// Zero stands for a press that types no character, and press() then makes just the key call. Rows
// in the case tables also write it as a plain 0.
constexpr int kNoChar = 0;

// The members keep the order shift, ctrl, alt because designated initializers must name them in
// declaration order; reordering them breaks constants such as kCtrlShift.
struct Held {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};
constexpr Held kNone{};
constexpr Held kShift{.shift = true};
constexpr Held kCtrl{.ctrl = true};
constexpr Held kAlt{.alt = true};
constexpr Held kCtrlShift{.shift = true, .ctrl = true};
constexpr Held kCtrlAlt{.ctrl = true, .alt = true};

// A key press the way the terminal window delivers it: the key, then its character, unless it
// is one of those whose keys act on the key press (BS, HT, CR, ESC).
void press(Harness& h, int vk, Held held = kNone, int ch = kNoChar) {
  // Ctrl and Alt together go to the hook as a flag of their own, next to the two separate flags,
  // so a combined press arrives with all three set.
  const bool both = held.ctrl && held.alt;
  h.hooks->process_key(*h.context, vk, 0, held.shift, held.ctrl, held.alt, both);
  // An 'A' press with character 'a' makes two calls, first the key with character 0, then key -1
  // with 'a'. Return with 13 makes one call. Ctrl+A with character 1 is not in the filter, so it
  // still makes both calls and must send its byte once.
  const bool passed_on = ch != kNoChar && ch != 8 && ch != 9 && ch != 13 && ch != 27;
  if (passed_on) h.hooks->process_key(*h.context, -1, ch, held.shift, held.ctrl, held.alt, both);
}

// Builds text from numeric codes, so control bytes can be listed next to a character such as '~'
// without escape sequences running into the letters after them.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// One press and the complete output expected from it. An empty sent means the key must send
// nothing, and what is printed when the row fails.
struct KeyCase {
  uint32_t type;
  int vk;
  Held held;
  int ch;
  std::string sent;
  const char* what;
};

TEST(TelevideoKeys, CodesPerMember) {
  // Some strings are split, as in "\x1b" "E", because a hex escape swallows every hex digit that
  // follows it. Written in one piece, "\x1bE" would be read as a single number. "\x1bR" needs no
  // split, since R is not a hex digit.
  const std::vector<KeyCase> cases = {
      // Televideo 925
      {kType925, kVkReturn, kNone, 13, "\r", "Return"},
      {kType925, kVkLeft, kNone, 0, "\b", "Left"},
      {kType925, kVkRight, kNone, 0, "\f", "Right"},
      {kType925, kVkUp, kNone, 0, "\v", "Up"},
      {kType925, kVkDown, kNone, 0, "\n", "Down"},
      {kType925, kVkHome, kNone, 0, bytes({30}), "Home"},
      {kType925, kVkBack, kNone, 8, "\b", "Backspace"},
      {kType925, kVkBack, kShift, 8, "\x1bR", "Shift+Backspace"},
      {kType925, kVkBack, kCtrlAlt, 0, bytes({127}), "Ctrl+Alt+Backspace"},
      {kType925, kVkDelete, kNone, 0, "\x1bW", "Delete"},
      {kType925, kVkDelete, kShift, 0, "\x1bR", "Shift+Delete"},
      {kType925, kVkDelete, kAlt, 0, "\b", "Alt+Delete"},
      {kType925, kVkDelete, kCtrlAlt, 0, bytes({127}), "Ctrl+Alt+Delete"},
      {kType925, kVkTab, kNone, 9, "\t", "Tab"},
      {kType925, kVkTab, kShift, 9, "\x1bI", "Shift+Tab"},
      {kType925, kVkEnd, kNone, 0, "\x1bT", "End"},
      {kType925, kVkEnd, kShift, 0, "\x1bY", "Shift+End"},
      {kType925, kVkInsert, kNone, 0, "\x1bQ", "Insert"},
      {kType925, kVkInsert, kShift, 0, "\x1b" "E", "Shift+Insert"},
      {kType925, kVkInsert, kAlt, 0, "\x1bq", "Alt+Insert"},
      {kType925, kVkInsert, Held{.shift = true, .alt = true}, 0, "\x1br", "Alt+Shift+Insert"},
      {kType925, kVkPause, kAlt, 0, bytes({26}), "Alt+Pause"},
      {kType925, kVkPause, kNone, 0, "", "Pause"},
      {kType925, kVkReturn, kAlt, 13, "\x1b" "7", "Alt+Enter"},
      {kType925, kVkPrior, kNone, 0, "", "Page Up"},
      {kType925, 'A', kNone, 'a', "a", "a"},
      {kType925, 'A', kCtrl, 1, bytes({1}), "Ctrl+A"},
      {kType925, 'Z', kCtrlShift, 26, bytes({26}), "Ctrl+Shift+Z"},
      {kType925, kVkEscape, kNone, 0, "\x1b", "Esc"},
      {kType925, kVkUp, kCtrl, 0, "", "Ctrl+Up moves the view"},
      {kType925, kVkHome, kCtrl, 0, "", "Ctrl+Home moves the view"},
      // Televideo 950: paging keys and the cursor-down code
      {kType950, kVkPrior, kNone, 0, "\x1bJ", "Page Up"},
      {kType950, kVkNext, kNone, 0, "\x1bK", "Page Down"},
      {kType950, kVkDown, kNone, 0, bytes({22}), "Down"},
      {kType950, kVkDown, kShift, 0, "\n", "Shift+Down"},
      // Wyse 50
      {kTypeWyse, kVkReturn, kNone, 13, "\r", "Return"},
      {kTypeWyse, kVkLeft, kNone, 0, "\b", "Left"},
      {kTypeWyse, kVkRight, kNone, 0, "\f", "Right"},
      {kTypeWyse, kVkUp, kNone, 0, "\v", "Up"},
      {kTypeWyse, kVkDown, kNone, 0, "\n", "Down"},
      {kTypeWyse, kVkBack, kNone, 8, "\b", "Backspace"},
      {kTypeWyse, kVkDelete, kNone, 0, "\x1bW", "Delete"},
      {kTypeWyse, 'C', kCtrl, 3, bytes({3}), "Ctrl+C"},
      {kTypeWyse, kVkPrior, kNone, 0, "\x1bJ", "Page Up"},
      {kTypeWyse, kVkNext, kNone, 0, "\x1bK", "Page Down"},
      {kTypePcTerm, kVkNext, kNone, 0, "", "Page Down"},
      {kTypeHazeltine, kVkPrior, kNone, 0, "", "Page Up"},
      // Alt+Esc and Alt+Tab send nothing in every member
      {kType925, kVkEscape, kAlt, 0, "", "Alt+Esc"},
      {kType925, kVkTab, kAlt, 9, "", "Alt+Tab"},
      {kType955, kVkTab, Held{.shift = true, .alt = true}, 9, "", "Alt+Shift+Tab"},
      {kTypeWyse, kVkEscape, kAlt, 0, "", "Alt+Esc"},
      {kTypeHazeltine, kVkTab, kAlt, 9, "", "Alt+Tab"},
      {kTypePcTerm, kVkEscape, kAlt, 0, "", "Alt+Esc"},
      // Hazeltine 1500: the tilde lead-in
      {kTypeHazeltine, kVkReturn, kNone, 13, "\r", "Return"},
      {kTypeHazeltine, kVkReturn, kAlt, 13, "\r", "Alt+Return"},
      {kTypeHazeltine, kVkLeft, kNone, 0, "\b", "Left"},
      {kTypeHazeltine, kVkRight, kNone, 0, bytes({16}), "Right"},
      {kTypeHazeltine, kVkUp, kNone, 0, bytes({'~', 12}), "Up"},
      {kTypeHazeltine, kVkDown, kNone, 0, bytes({'~', 11}), "Down"},
      {kTypeHazeltine, kVkHome, kNone, 0, bytes({'~', 18}), "Home"},
      {kTypeHazeltine, kVkBack, kNone, 8, "\b", "Backspace"},
      {kTypeHazeltine, kVkBack, kShift, 8, bytes({'~', 19}), "Shift+Backspace"},
      {kTypeHazeltine, kVkDelete, kNone, 0, bytes({127}), "Delete"},
      {kTypeHazeltine, kVkDelete, kShift, 0, bytes({'~', 19}), "Shift+Delete"},
      {kTypeHazeltine, kVkEnd, kNone, 0, bytes({'~', 15}), "End"},
      {kTypeHazeltine, kVkEnd, kShift, 0, bytes({'~', 24}), "Shift+End"},
      {kTypeHazeltine, kVkInsert, kAlt, 0, "\x1bQ", "Alt+Insert"},
      {kTypeHazeltine, kVkInsert, kShift, 0, bytes({'~', 26}), "Shift+Insert"},
      {kTypeHazeltine, kVkPause, kAlt, 0, bytes({'~', 28}), "Alt+Pause"},
      {kTypeHazeltine, 'K', kCtrl, 11, bytes({11}), "Ctrl+K"},
  };
  for (const KeyCase& c : cases) {
    // Each row gets its own harness, so a mode switched on by one key, such as insert mode from
    // Alt+Insert, cannot change what the next row sends.
    Harness h(c.type);
    press(h, c.vk, c.held, c.ch);
    EXPECT_EQ(h.sent_text(), c.sent) << "type " << c.type << ": " << c.what;
  }
}

// The extra feature bit swaps the lead-in byte and leaves the second byte alone: Up changes from
// '~', 12 to 27, 12, and Shift+End from '~', 24 to 27, 24.
TEST(TelevideoKeys, HazeltineLeadInIsEscWithHzltnEsc) {
  Harness h(kTypeHazeltine, kDefaultFeatures | kFeatureHazeltineEsc);
  press(h, kVkUp);
  press(h, kVkEnd, kShift);
  EXPECT_EQ(h.sent_text(), bytes({27, 12, 27, 24}));
}

// Frames a function key code as byte 1, the code and CR, so soh('@') is 1, 64, 13. The code is an
// int so that callers can pass sums such as '@' + 16.
std::string soh(int code) { return bytes({1, code, 13}); }

TEST(TelevideoKeys, FunctionKeysWithAndWithoutShift) {
  // Position m - 1 holds the code of key m, so F1 is '@' and F16 is 'O'. The shifted codes lie 32
  // higher: '@' is 64 and '`' is 96.
  const std::string unshifted = "@ABCDEFGHIJKLMNO";
  const std::string shifted = "`abcdefghijklmno";
  for (uint32_t type : {kType925, kTypeWyse, kTypeHazeltine, kTypePcTerm}) {
    for (int m = 1; m <= 16; ++m) {
      SCOPED_TRACE("type " + std::to_string(type) + " F" + std::to_string(m));
      // F1 to F12 count up from kVkF1 and F13 to F16 from kVkF13. With m = 13 the result is kVkF13
      // itself, so the test does not assume that the two ranges join.
      const int vk = m <= 12 ? kVkF1 + m - 1 : kVkF13 + m - 13;
      Harness h(type);
      press(h, vk);
      EXPECT_EQ(h.sent_text(), soh(unshifted[static_cast<size_t>(m - 1)]));
      // The sent bytes pile up across presses, so they are emptied here to let the next check see
      // the shifted press alone.
      h.sent.clear();
      press(h, vk, kShift);
      EXPECT_EQ(h.sent_text(), soh(shifted[static_cast<size_t>(m - 1)]));
    }
  }
}

TEST(TelevideoKeys, FunctionKeys13To16FromAltWithF3ToF6AndKeypad3To6) {
  Harness h(kType925);
  for (int i = 0; i < 4; ++i) {
    // With i = 0 this is Alt+F3, and the line below it is Alt+keypad 3. Both must send 'L', the
    // code of F13. With i = 3 the pair is F6 and keypad 6, both giving 'O' for F16.
    press(h, kVkF1 + 2 + i, kAlt);
    press(h, kVkNumpad3 + i, kAlt);
  }
  EXPECT_EQ(h.sent_text(), soh('L') + soh('L') + soh('M') + soh('M') + soh('N') + soh('N') + soh('O') + soh('O'));
  h.sent.clear();
  press(h, kVkNumpad3, kNone, '3');  // without Alt: the digit
  EXPECT_EQ(h.sent_text(), "3");
}

TEST(TelevideoKeys, FunctionKeyCtrlProgrammedOffsetAndZentec) {
  Harness h(kType925);
  // Shift adds 16 to the key number, so F3 becomes key 19 and sends 'b', two places after the '`'
  // of key 17.
  press(h, kVkF1 + 2, kShift);
  EXPECT_EQ(h.sent_text(), soh('b'));
  h.sent.clear();
  // With Ctrl held the key sends one byte, its number plus 127, instead of the three-byte frame.
  // Shift still counts towards the number, so this is 19 + 127, while Ctrl+F1 gives 1 + 127 = 128.
  press(h, kVkF1 + 2, kCtrlShift);
  EXPECT_EQ(h.sent, std::vector<uint8_t>{146});  // m 19 + 127
  h.sent.clear();
  press(h, kVkF1, kCtrl);
  EXPECT_EQ(h.sent, std::vector<uint8_t>{128});

  // A key the host programmed sends exactly its bytes, without CR.
  const std::string programmed = "LOGIN\x1b";
  // The slot index is the key number itself, so F2 reads slot 2. The copy writes no terminating
  // zero, and the exact match below relies on the rest of the slot being unset.
  std::copy(programmed.begin(), programmed.end(), h.group->state().program_keys[2].begin());
  h.sent.clear();
  press(h, kVkF1 + 1);
  EXPECT_EQ(h.sent_text(), programmed);

  // The offset is added to the code inside the frame: F1 moves from '@' (64) to 80. F1 is pressed
  // here because F2 now holds programmed text, which would hide the offset.
  h.group->state().function_key_offset = 16;
  h.sent.clear();
  press(h, kVkF1);
  EXPECT_EQ(h.sent_text(), soh('@' + 16));

  Harness zentec(kTypeZentec);
  // F5 on this member sends 26 and CR whatever modifier is held. Nothing is cleared between the
  // three presses, so the pair must appear three times in a row.
  press(zentec, kVkF1 + 4);
  press(zentec, kVkF1 + 4, kShift);
  press(zentec, kVkF1 + 4, kCtrl);
  EXPECT_EQ(zentec.sent_text(), bytes({26, 13, 26, 13, 26, 13}));
}

// The 955's host command "send function key n" (CSI n |) sends what the key would, whether
// the command arrives whole, a byte at a time or in two halves.
TEST(TelevideoKeys, HostSendFunctionKeySendsTheKeysCode) {
  struct HostKey {
    std::string input;
    std::string sent;
  };
  // An octal escape ends after three digits, so "\2333|" is the byte 0233 followed by '3' and '|'.
  // Key 12 gives '@' + 11 = 'K', and key 17 starts the shifted row at '`'.
  const std::vector<HostKey> cases = {
      {"\033[1|", soh('@')},
      {"\033[12|", soh('K')},
      {"\033[16|", soh('O')},
      {"\033[17|", soh('`')},  // above 16: the shifted key n - 16
      {"\033[32|", soh('o')},
      {"\033[0|", soh('@')},  // outside 1..32: key 1
      {"\033[40|", soh('@')},
      {"\2333|", soh('B')},  // the C1 form of CSI
      {"\033[7;1v\033[1|", soh('@' + 16)},  // the host's function-key offset applies
  };
  for (const HostKey& c : cases) {
    for (uint32_t type : {kType955, kTypeStratus}) {
      for (Split split : {Split::Whole, Split::ByteByByte, Split::Halves}) {
        SCOPED_TRACE(c.input + ", type " + std::to_string(type) + ", " + split_name(split));
        Harness h(type);
        // The trailing "Z" shows that the command ended at its '|'. If the parser were still
        // inside the sequence, or had let some of it through as text, row 1 would not read exactly
        // "Z".
        h.feed(c.input + "Z", split);
        EXPECT_EQ(h.sent_text(), c.sent);
        EXPECT_EQ(h.row(1), "Z");
      }
    }
  }
  // A key the host programmed sends its bytes, as the key would.
  Harness h(kType955);
  const std::string programmed = "RUN\r";
  // Slot 3 belongs to key 3. The host command must take the same route as the key press, so the
  // text goes out as stored, without the byte 1 and CR frame.
  std::copy(programmed.begin(), programmed.end(), h.group->state().program_keys[3].begin());
  h.feed("\033[3|");
  EXPECT_EQ(h.sent_text(), programmed);
}

// The same Left press runs on two harnesses that differ in the local echo feature. Both send "\b",
// but the cursor moves from column 5 to 4 in the second one alone.
TEST(TelevideoKeys, EditingKeysActLocallyOnlyWithLocalEcho) {
  Harness quiet(kType925);
  quiet.context->cursor_col = 5;
  press(quiet, kVkLeft);
  EXPECT_EQ(quiet.context->cursor_col, 5);
  EXPECT_EQ(quiet.sent_text(), "\b");

  Harness echo(kType925, kDefaultFeatures | kFeatureLocalEcho);
  echo.context->cursor_col = 5;
  press(echo, kVkLeft);
  EXPECT_EQ(echo.context->cursor_col, 4);
  EXPECT_EQ(echo.sent_text(), "\b");
  press(echo, 'A', kNone, 'a');
  // Three blanks come before the 'a' because the Left press left the cursor in column 4. The sent
  // text below still includes that press's "\b", as nothing was cleared.
  EXPECT_EQ(echo.row(1), "   a");
  EXPECT_EQ(echo.sent_text(), "\ba");
}

TEST(TelevideoKeys, EnterWithCrToCrLfAndLocalEcho) {
  Harness h(kTypeWyse, kDefaultFeatures | kFeatureLocalEcho | kFeatureCrToCrLf);
  // Starting at row 3, column 7 makes both halves of the echoed CR LF visible: CR brings the
  // cursor to column 1 and LF to row 4.
  h.context->cursor_row = 3;
  h.context->cursor_col = 7;
  press(h, kVkReturn, kNone, 13);
  EXPECT_EQ(h.sent_text(), "\r\n");
  EXPECT_EQ(h.context->cursor_row, 4);
  EXPECT_EQ(h.context->cursor_col, 1);
}

TEST(TelevideoKeys, BlockModeKeepsEditingKeysLocalButHazeltineHomeSends) {
  Harness hz(kTypeHazeltine);
  hz.feed("\x1b" "B");  // block mode; local echo comes on with it
  hz.context->cursor_row = 5;
  hz.context->cursor_col = 9;
  press(hz, kVkLeft);
  press(hz, 'X', kNone, 'x');
  EXPECT_EQ(hz.sent_text(), "");
  EXPECT_EQ(hz.row(5), "       x");  // the Left moved it to column 8
  // Home is the exception in block mode on this member. It sends its usual '~', 18 and also moves
  // the cursor to row 1, column 1, whereas the Left and the 'x' before it stayed local.
  press(hz, kVkHome);
  EXPECT_EQ(hz.sent_text(), bytes({'~', 18}));
  EXPECT_EQ(hz.context->cursor_row, 1);
  EXPECT_EQ(hz.context->cursor_col, 1);

  Harness tv(kType925);
  tv.feed("\x1b" "B");
  // On the 925 neither Home nor Return sends in block mode, although outside it they send 30 and
  // CR.
  press(tv, kVkHome);
  press(tv, kVkReturn, kNone, 13);
  EXPECT_EQ(tv.sent_text(), "");
}

TEST(TelevideoKeys, LocalModeShowsTypedTextAndSendsNothing) {
  Harness h(kType925);
  std::vector<std::string> shown;
  // The callback receives a view, so the text is copied into a string to stay valid for the
  // comparison at the end.
  h.group->state().services.status_indication = [&](std::string_view text) { shown.emplace_back(text); };
  h.feed("\x1b" "B");
  // Local mode has to put back the state it found. Block mode is on and echo is forced to 0, a mix
  // that entering block mode does not produce itself, so restoring fixed defaults would fail the
  // checks below.
  const uint8_t block_before = h.context->block_mode;
  h.context->local_echo = 0;  // as the host left it

  press(h, 'L', kCtrlAlt);
  EXPECT_EQ(h.context->local_mode, 1);
  press(h, 'H', kNone, 'h');
  press(h, 'I', kNone, 'i');
  press(h, kVkF1);
  press(h, kVkReturn, kNone, 13);
  // The typed letters appear even though local_echo was 0 when local mode began, and neither F1
  // nor Return leaves visible text in the row.
  EXPECT_EQ(h.row(1), "hi");
  EXPECT_EQ(h.sent_text(), "");

  press(h, 'L', kCtrlAlt);
  EXPECT_EQ(h.context->local_mode, 0);
  EXPECT_EQ(h.context->block_mode, block_before);
  EXPECT_EQ(h.context->local_echo, 0);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(shown, (std::vector<std::string>{"Local", "Done"}));
}

TEST(TelevideoKeys, LocalEchoSendsAndShowsTypedCharacters) {
  Harness h(kTypePcTerm, kDefaultFeatures | kFeatureLocalEcho);
  // Key code 0 serves for the key call, so the text sent can come from the character call alone.
  for (char c : std::string("ok!")) press(h, 0, kNone, c);
  press(h, 'G', kCtrl, 7);  // a control character is sent, not shown
  EXPECT_EQ(h.sent_text(), "ok!\a");
  EXPECT_EQ(h.row(1), "ok!");
}

TEST(TelevideoKeys, InsertModeFromAltInsert) {
  Harness h(kType955, kDefaultFeatures | kFeatureLocalEcho);
  // The CR takes the cursor back to column 1, so the 'x' typed later has "abc" to push right. In
  // overwrite mode the row would read "xbc".
  h.feed("abc\r");
  press(h, kVkInsert, kAlt);
  EXPECT_EQ(h.context->insert_mode, 1);
  EXPECT_EQ(h.status_text(21, 7), "Insert ");
  press(h, 'X', kNone, 'x');
  EXPECT_EQ(h.row(1), "xabc");
  press(h, kVkInsert, Held{.shift = true, .alt = true});
  EXPECT_EQ(h.context->insert_mode, 0);
  EXPECT_EQ(h.sent_text(), "\x1bqx\x1br");
}

// Three modified presses and three counters, each of which must end at one. The totals do not tell
// which combination raised which counter.
TEST(TelevideoKeys, KeypadPlusTypesOnePlusOrPrintsAndDropsItsCharacter) {
  Harness h(kType925);
  int log_toggles = 0;
  int captures = 0;
  h.group->state().services.toggle_print_log = [&] { ++log_toggles; };
  h.group->state().services.print_capture = [&] { ++captures; };
  press(h, kVkAdd, kNone, '+');
  EXPECT_EQ(h.sent_text(), "+");
  // press() also delivers the '+' character after each modified key. That character must be
  // swallowed, so the sent text stays at the single "+" of the plain press.
  press(h, kVkAdd, kCtrl, '+');
  press(h, kVkAdd, kAlt, '+');
  press(h, kVkAdd, kCtrlAlt, '+');
  EXPECT_EQ(h.sent_text(), "+");
  EXPECT_EQ(log_toggles, 1);
  EXPECT_EQ(h.pages_printed, 1);
  EXPECT_EQ(captures, 1);
  // An ordinary letter afterwards must get through, which shows that dropping the '+' leaves
  // nothing pending for the next character.
  press(h, 'Q', kNone, 'q');
  EXPECT_EQ(h.sent_text(), "+q");
}

TEST(TelevideoKeys, KeysThatActWithoutSending) {
  Harness h(kTypeWyse);
  int breaks = 0;
  int log_toggles = 0;
  h.group->state().services.send_break = [&] { ++breaks; };
  h.group->state().services.toggle_print_log = [&] { ++log_toggles; };
  press(h, kVkScroll);
  press(h, kVkSnapshot);
  press(h, kVkPrint, kCtrl);
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(h.pages_printed, 1);
  EXPECT_EQ(log_toggles, 1);
  EXPECT_EQ(h.sent_text(), "");
}

TEST(TelevideoKeys, EnterReopensALineTheHostClosed) {
  Harness h(kType925);
  bool closed = true;
  int reopened = 0;
  h.group->state().services.connection_closed_by_host = [&] { return closed; };
  // The callback clears closed, so the first Enter is used up by reopening and sends nothing,
  // while the second finds the line open and sends its CR.
  h.group->state().services.reopen_connection = [&] {
    ++reopened;
    closed = false;
  };
  press(h, kVkReturn, kNone, 13);
  EXPECT_EQ(reopened, 1);
  EXPECT_EQ(h.sent_text(), "");
  press(h, kVkReturn, kNone, 13);
  EXPECT_EQ(reopened, 1);
  EXPECT_EQ(h.sent_text(), "\r");
}

TEST(TelevideoKeys, SuppressedCharacterIsDroppedOnce) {
  Harness h(kType925);
  uint8_t shared = 0;
  // The service holds a pointer to the flag, so the keyboard code clears the test's own variable.
  // That is how the checks below see the suppression being used up.
  h.group->state().services.suppress_next_char = &shared;
  shared = 1;  // a hot key fired for a key that also types
  // The hook is called directly with key -1 because press() would make a key call first, and a key
  // call can use up the flag too, as the last part of this test shows.
  h.hooks->process_key(*h.context, -1, 'a', false, false, false, false);
  EXPECT_EQ(shared, 0);
  h.hooks->process_key(*h.context, -1, 'b', false, false, false, false);
  EXPECT_EQ(h.sent_text(), "b");

  shared = 1;
  press(h, 'L', kCtrlAlt);  // Ctrl+Alt+L is dropped too
  EXPECT_EQ(h.context->local_mode, 0);
  EXPECT_EQ(shared, 0);
}

TEST(TelevideoKeys, WyseShowsTheShiftedLabelsWhileShiftIsHeld) {
  Harness h(kTypeWyse);
  // The label lines end at a zero byte, so four letters and a zero at index 4 make a complete
  // label.
  std::fill_n(h.group->state().label_line_unshifted.begin(), 4, uint8_t{'u'});
  h.group->state().label_line_unshifted[4] = 0;
  std::fill_n(h.group->state().label_line_shifted.begin(), 4, uint8_t{'s'});
  h.group->state().label_line_shifted[4] = 0;
  h.group->state().shifted_labels_present = true;
  // Key 16 is Shift itself going down. No release is delivered, so the unshifted line comes back
  // with the next key that arrives without the shift flag.
  press(h, 16, kShift);
  EXPECT_EQ(h.status_text(1, 4), "ssss");
  press(h, 'A', kNone, 'a');
  EXPECT_EQ(h.status_text(1, 4), "uuuu");
}

TEST(TelevideoKeys, PastedCharactersThroughKeyboardChar) {
  Harness h(kType925, kDefaultFeatures | kFeatureLocalEcho);
  h.hooks->keyboard_char(*h.context, 'p');
  h.hooks->keyboard_char(*h.context, 0);
  // Cut down to a byte, 300 would become 44 and type a comma. The exact "p" below rules that out,
  // and also shows that the 0 before it sent nothing.
  h.hooks->keyboard_char(*h.context, 300);  // not a byte: ignored
  EXPECT_EQ(h.sent_text(), "p");
  EXPECT_EQ(h.row(1), "p");
}

}  // namespace
}  // namespace kivra::testing
