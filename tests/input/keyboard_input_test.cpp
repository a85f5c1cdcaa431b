// Keyboard input: the order of clipboard keys, selection, hot keys, paste and the emulation,
// the hot-key actions, the swallowed character and the user buttons, against the real
// Televideo-group keyboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/app/input/keyboard_input.h"
#include "tests/support/emulation_harness.h"
#include "tests/support/test_support.h"

namespace kivra::input {
namespace {

using kivra::testing::Harness;

constexpr KeyStates kPlain{};
constexpr KeyStates kShift{.shift = true};
constexpr KeyStates kCtrl{.ctrl = true};
constexpr KeyStates kCtrlShift{.shift = true, .ctrl = true};

class InputKeyboard : public ::testing::Test {
 protected:
  InputKeyboard() : keyboard(*h.context, seams()) { keyboard.share_with(h.group->state().services); }

  KeyboardSeams seams() {
    KeyboardSeams s;
    s.send = [this](std::span<const uint8_t> bytes) { transmitted.append(bytes.begin(), bytes.end()); };
    s.run_script = [this](const std::string& path) { scripts.push_back(path); };
    s.copy_selection = [this] { ++copies; };
    s.paste = [this] { ++pastes; };
    s.selection_shown = [this] { return selection; };
    s.remove_selection = [this] {
      selection = false;
      ++removals;
    };
    return s;
  }
  void bind(std::string_view file) { load_hot_key_lines(keyboard.hot_keys(), file); }
  // A key press as the terminal window delivers it.
  void press(int vk, KeyStates states = kPlain, int ch = 0) {
    keyboard.keyboard_input(vk, 0, states);
    if (ch != 0) keyboard.keyboard_input(kNoVirtualKey, ch, states);
  }
  std::string emulation_sent() const { return h.sent_text(); }

  Harness h{kivra::testing::kType925};
  std::string transmitted;
  std::vector<std::string> scripts;
  int copies = 0, pastes = 0, removals = 0;
  bool selection = false;
  KeyboardInput keyboard;
};

TEST_F(InputKeyboard, TransmitHotKeyAndTheSameKeyWithOtherModifiers) {
  bind("ctrl-shift-F1=transmit=ATZ^M\n");
  press(112, kCtrlShift);
  EXPECT_EQ(transmitted, "ATZ\r");
  EXPECT_EQ(emulation_sent(), "");
  press(112);
  press(112, kShift);
  press(112, kCtrl);
  EXPECT_EQ(emulation_sent(), "\x01@\r\x01`\r\x80");
  EXPECT_EQ(transmitted, "ATZ\r");
}

TEST_F(InputKeyboard, HexEscapeAndSendKey) {
  bind("alt-A=transmit=`1b[H\nF2=sendkey=shift-F5\n");
  press('A', KeyStates{.alt = true}, 'a');
  EXPECT_EQ(transmitted, "\x1b[H");
  press(113);
  EXPECT_EQ(emulation_sent(), "\x01" "d\r");  // Shift+F5 in the emulation
  EXPECT_EQ(h.context->cursor_col, 1);        // the alt-A character did not reach the screen
}

TEST_F(InputKeyboard, ActionNoneLetsTheKeyThroughAndItsButtonDoesNothing) {
  bind("F3=print=x\n");
  ASSERT_EQ(keyboard.hot_keys().entries().size(), 1u);
  press(114);
  EXPECT_EQ(emulation_sent(), "\x01" "B\r");
  h.sent.clear();
  EXPECT_FALSE(keyboard.run_entry(size_t{0}));
  EXPECT_EQ(emulation_sent(), "");
  EXPECT_EQ(transmitted, "");
}

TEST_F(InputKeyboard, TheCharacterOfAFiredKeyIsSwallowed) {
  bind("Enter=transmit=E\nQ=transmit=K\n");
  press(13);
  EXPECT_EQ(transmitted, "E");
  EXPECT_EQ(keyboard.suppress_next_char(), 1);
  keyboard.keyboard_input(kNoVirtualKey, 13, kPlain);  // the CR the key also produced
  EXPECT_EQ(emulation_sent(), "");
  press('Q', kPlain, 'q');
  press('W', kPlain, 'w');
  EXPECT_EQ(transmitted, "EK");
  EXPECT_EQ(emulation_sent(), "w");
  EXPECT_EQ(keyboard.suppress_next_char(), 0);

  // A fired key whose character never arrives (the window drops CR): the next key press
  // clears the flag without losing the character it types.
  press(13);
  press('R', kPlain, 'r');
  EXPECT_EQ(emulation_sent(), "wr");
}

TEST_F(InputKeyboard, ClipboardKeysAndTheSelectionComeFirst) {
  bind("ctrl-shift-C=transmit=no\n");  // the copy key comes before the hot keys
  press('C', kCtrlShift, 3);
  EXPECT_EQ(copies, 2);  // the key and its character
  selection = true;
  press(16, kShift);
  press(17, kCtrlShift);
  EXPECT_TRUE(selection);
  keyboard.keyboard_input(kNoVirtualKey, 22, kCtrlShift);
  EXPECT_EQ(pastes, 1);
  EXPECT_FALSE(selection);
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(transmitted, "");
  EXPECT_EQ(emulation_sent(), "");
}

TEST_F(InputKeyboard, NothingGoesOutWhileATransferRuns) {
  bind("F1=transmit=x\n");
  h.context->transfer_running = 1;
  press(112);
  press('A', kPlain, 'a');
  EXPECT_FALSE(keyboard.run_entry(size_t{0}));
  keyboard.process_key(113, 0, false, false, false, false);
  EXPECT_EQ(transmitted, "");
  EXPECT_EQ(emulation_sent(), "");
}

TEST_F(InputKeyboard, ApplicationButtonKeyAndUserButtons) {
  test::TempDir dir;
  test::ScopedEnv home("HOME", dir.path());
  bind("A1=script=\\Scripts\\logon.txt\nF9=transmit=second\nF10=sendkey=Home\nF11=transmit=fourth\n"
       "F12=transmit=fifth\n");
  press(193);  // "A1" while Kivra has the focus
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], dir / "Scripts/logon.txt");
  EXPECT_TRUE(keyboard.run_entry(size_t{1}));
  EXPECT_TRUE(keyboard.run_entry(size_t{2}));
  EXPECT_TRUE(keyboard.run_entry(size_t{3}));
  EXPECT_FALSE(keyboard.run_entry(size_t{5}));
  EXPECT_EQ(transmitted, "secondfourth");
  EXPECT_EQ(emulation_sent(), "\x1e");
}

}  // namespace
}  // namespace kivra::input
