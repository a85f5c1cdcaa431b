// The Data General keys: what each sends with and without Shift, Ctrl and Alt, what a key
// does locally under local echo, local mode, and the menu's C keys and compressed toggle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/emulation/dg_family.h"
#include "terminal/emulation/key_table.h"
#include "tests/support/emulation_harness.h"

namespace kivra::testing {
namespace {

// Presses keys through process_key() of the Data General emulation and compares the bytes sent to
// the host, the screen text and the cursor. The table test takes a fresh Harness for each key,
// while the later tests press several keys on one Harness, since local echo and local mode show
// only over a series. One physical key can arrive as two calls, first the key code and then its
// character with key code 0, and the second must not be sent again. The menu's actions are called
// on the family object directly.
constexpr uint32_t kTypeD410 = 1;

// The harness must run a Data General type: for another family the cast gives null, and there
// would be no object to refer to.
DataGeneralFamily& family(Harness& h) { return *dynamic_cast<DataGeneralFamily*>(h.hooks); }

struct KeyCase {
  const char* name;
  int vk;
  // The character that comes with the press, or 0 for a key that has none.
  int ch;
  // ctrl_alt is a separate argument of process_key(); the cases that set it also set ctrl and alt.
  bool shift, ctrl, alt, ctrl_alt;
  // An empty string is a check too: the key must send nothing.
  std::string sent;
};

TEST(DataGeneralKeys, BytesSentWithAndWithoutShiftAndCtrl) {
  // Function keys send RS and a code. F1 is 'q' (0x71), key 13 is '}' (0x7d) and F14 is '~'
  // (0x7e), but F15 is 'p', just below F1. Shift lowers the code by 16, Ctrl by 64 and both by 80,
  // so F1 gives 'a', '1' and '!'. Alt adds ten to the key number, which makes Alt+F3 key 13. Shift
  // with a cursor key puts RS in front of the key's usual byte.
  const std::vector<KeyCase> cases = {
      {"Backspace", kVkBack, 0, false, false, false, false, "\b"},
      {"Ctrl+Alt+Backspace", kVkBack, 0, false, true, true, true, "\x7f"},
      {"Tab", kVkTab, 0, false, false, false, false, "\t"},
      {"Enter", kVkReturn, 0, false, false, false, false, "\n"},
      {"Shift+Enter", kVkReturn, 0, true, false, false, false, "\r"},
      {"Ctrl+Enter", kVkReturn, 0, false, true, false, false, "\r"},
      {"Alt+Enter", kVkReturn, 0, false, false, true, false, "\r"},
      {"Esc", kVkEscape, 27, false, false, false, false, "\x1b"},
      {"Shift+Esc", kVkEscape, 27, true, false, false, false, "\x1e"},
      {"Alt+Pause", kVkPause, 0, false, false, true, false, "\f"},
      {"End", kVkEnd, 0, false, false, false, false, "\v"},
      {"Home", kVkHome, 0, false, false, false, false, "\b"},
      {"Shift+Home", kVkHome, 0, true, false, false, false, "\x1e\b"},
      {"Left", kVkLeft, 0, false, false, false, false, "\x19"},
      {"Shift+Left", kVkLeft, 0, true, false, false, false, "\x1e\x19"},
      {"Up", kVkUp, 0, false, false, false, false, "\x17"},
      {"Shift+Up", kVkUp, 0, true, false, false, false, "\x1e\x17"},
      {"Right", kVkRight, 0, false, false, false, false, "\x18"},
      {"Shift+Right", kVkRight, 0, true, false, false, false, "\x1e\x18"},
      {"Down", kVkDown, 0, false, false, false, false, "\x1a"},
      {"Shift+Down", kVkDown, 0, true, false, false, false, "\x1e\x1a"},
      {"Ctrl+Up moves the view only", kVkUp, 0, false, true, false, false, ""},
      {"Ctrl+Page Down moves the view only", kVkNext, 0, false, true, false, false, ""},
      {"Alt+Print Screen", kVkSnapshot, 0, false, false, true, false, "\x1e\x11"},
      {"Delete", kVkDelete, 0, false, false, false, false, "\x7f"},
      {"Alt+Delete", kVkDelete, 0, false, false, true, false, "\x19"},
      {"Ctrl+Alt+Delete", kVkDelete, 0, false, true, true, true, "\x7f"},
      {"Insert", kVkInsert, 0, false, false, false, false, ""},
      {"F1", kVkF1, 0, false, false, false, false, "\x1eq"},
      {"Shift+F1", kVkF1, 0, true, false, false, false, "\x1e" "a"},
      {"Ctrl+F1", kVkF1, 0, false, true, false, false, "\x1e" "1"},
      {"Ctrl+Shift+F1", kVkF1, 0, true, true, false, false, "\x1e!"},
      {"F14", kVkF1 + 13, 0, false, false, false, false, "\x1e~"},
      {"F15", kVkF1 + 14, 0, false, false, false, false, "\x1ep"},
      {"Shift+F15", kVkF1 + 14, 0, true, false, false, false, "\x1e`"},
      {"Alt+F3 is key 13", kVkF1 + 2, 0, false, false, true, false, "\x1e}"},
      {"Alt+F5 is key 15", kVkF1 + 4, 0, false, false, true, false, "\x1ep"},
      {"a letter", 'A', 'a', false, false, false, false, "a"},
      {"a shifted letter", 'A', 'A', true, false, false, false, "A"},
  };
  for (const KeyCase& c : cases) {
    // A new harness for each case keeps sent bytes and modes of one key from reaching the next.
    Harness h(kTypeD410);
    h.hooks->process_key(*h.context, c.vk, c.ch, c.shift, c.ctrl, c.alt, c.ctrl_alt);
    EXPECT_EQ(h.sent_text(), c.sent) << c.name;
    EXPECT_EQ(h.row(1), "") << c.name << ": nothing is written without local echo";
  }
}

TEST(DataGeneralKeys, LocalActionsUnderLocalEcho) {
  Harness h(kTypeD410, kDefaultFeatures | kFeatureLocalEcho);
  // The key code is 'A' in both presses, yet x and y are sent: for a typed letter the character
  // argument counts.
  h.hooks->process_key(*h.context, 'A', 'x', false, false, false, false);
  h.hooks->process_key(*h.context, 'A', 'y', false, false, false, false);
  // With x and y on the row the cursor is in column 3. Left moves it to column 2, End erases from
  // there and takes the y away, and Enter goes to column 1 of row 2.
  h.hooks->process_key(*h.context, kVkLeft, 0, false, false, false, false);
  h.hooks->process_key(*h.context, kVkEnd, 0, false, false, false, false);
  h.hooks->process_key(*h.context, kVkReturn, 0, false, false, false, false);
  EXPECT_EQ(h.row(1), "x");
  EXPECT_EQ(h.context->cursor_row, 2);
  EXPECT_EQ(h.context->cursor_col, 1);
  EXPECT_EQ(h.sent_text(), "xy\x19\v\n");
  // Shift+Esc sends RS as a typed character; the key press's own character is dropped.
  h.sent.clear();
  h.hooks->process_key(*h.context, kVkEscape, 27, true, false, false, false);
  // This is the second half of the same press. If it were not dropped, an ESC would follow the RS.
  h.hooks->process_key(*h.context, 0, 27, true, false, false, false);
  EXPECT_EQ(h.sent_text(), "\x1e");
}

TEST(DataGeneralKeys, LocalModeSendsNothingUntilLeft) {
  Harness h(kTypeD410);
  // Ctrl+Alt+L, then the key press's own character, which is dropped.
  const auto toggle = [&] {
    h.hooks->process_key(*h.context, kVkL, 0, false, true, true, true);
    h.hooks->process_key(*h.context, 0, 12, false, true, true, true);
  };
  toggle();
  EXPECT_EQ(family(h).state().send_inhibit, 5);
  // A letter and a function key are both tried, because the letter has a local effect while F1
  // would only send.
  h.hooks->process_key(*h.context, 'A', 'q', false, false, false, false);
  h.hooks->process_key(*h.context, kVkF1, 0, false, false, false, false);
  EXPECT_EQ(h.sent_text(), "");
  EXPECT_EQ(h.row(1), "q") << "local mode writes what is typed";
  // The same key combination leaves the mode; after it r must go out, and local echo must be off
  // again.
  toggle();
  h.hooks->process_key(*h.context, 'A', 'r', false, false, false, false);
  EXPECT_EQ(h.sent_text(), "r");
  EXPECT_EQ(h.context->local_echo, 0);
}

TEST(DataGeneralKeys, MenuCKeysAndCompressed) {
  Harness h(kTypeD410);
  // The loop goes one past each end on purpose: 0 and 5 send nothing, so the expected text begins
  // with the four codes of keys 1 to 4. The shifted keys follow as RS a to RS d.
  for (int n = 0; n <= 5; ++n) family(h).send_c_key(*h.context, n, false);
  for (int n = 1; n <= 4; ++n) family(h).send_c_key(*h.context, n, true);
  EXPECT_EQ(h.sent_text(), "\x1e\\\x1e]\x1e^\x1e_\x1e" "a\x1e" "b\x1e" "c\x1e" "d");
  EXPECT_FALSE(family(h).compressed(*h.context));
  family(h).toggle_compressed(*h.context);
  EXPECT_TRUE(family(h).compressed(*h.context));
  EXPECT_EQ(h.context->columns, 132);
  // A cell takes two bytes, so the row size must change together with the column count: 132 * 2 =
  // 264 here and 81 * 2 = 162 after the toggle back.
  EXPECT_EQ(h.context->row_bytes, 264);
  family(h).toggle_compressed(*h.context);
  EXPECT_EQ(h.context->columns, 81);
  EXPECT_EQ(h.context->row_bytes, 162);
}

}  // namespace
}  // namespace kivra::testing
