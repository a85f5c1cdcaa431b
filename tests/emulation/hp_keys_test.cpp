// The HP keyboard: what each mode sends and shows, Enter's transmissions of a line, a page
// and a form, the soft keys, local mode and the HP menu's commands and state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/emulation/hp_family.h"
#include "terminal/emulation/key_table.h"
#include "tests/support/emulation_harness.h"

namespace kivra::testing {
namespace {

// Plays the part of the person at an HP terminal's keyboard and checks what reaches the host, what
// reaches the screen, or both. Keys go in through press and characters through type, while feed
// supplies the host's commands that set modes, fields and soft keys. Whether input is sent,
// performed locally or held for Enter depends on block_mode and local_echo in the shared context,
// so the order of mode changes and key presses matters within each test. Menu commands act on that
// same state, and the menu's own appearance is derived from it.
constexpr uint32_t kTypeHp = 4;
constexpr uint32_t kRows24 = kFeatureAutoWrap;  // 24 rows of memory keep the pages short
constexpr int kVkNumPlus = 107;

// Works only on a harness built for the HP type, since the hooks must really be an HpFamily.
HpFamily& hp(Harness& h) { return *dynamic_cast<HpFamily*>(h.hooks); }
// Setting ctrl_alt also sets ctrl and alt, so the hook sees all three flags together, while ctrl
// or alt alone leaves ctrl_alt false.
void press(Harness& h, int vk, int ch = 0, bool shift = false, bool ctrl = false, bool alt = false, bool ctrl_alt = false) {
  h.hooks->process_key(*h.context, vk, ch, shift, ctrl || ctrl_alt, alt || ctrl_alt, ctrl_alt);
}
// Goes through the character hook and not process_key. The cast keeps characters above 127 from
// arriving as negative numbers.
void type(Harness& h, std::string_view text) {
  for (char ch : text) h.hooks->keyboard_char(*h.context, static_cast<uint8_t>(ch));
}
std::string blanks(size_t n) { return std::string(n, ' '); }

TEST(HpKeys, CharacterModeSendsAndEchoPerforms) {
  struct Case {
    int vk;
    bool shift, ctrl, alt, ctrl_alt;
    std::string sends;
  };
  // The flags run shift, ctrl, alt, ctrl_alt. An empty string means that the key sends nothing, as
  // with F9, F12 and Ctrl+Up. In strings such as "\0334" the octal escape ends after three digits,
  // leaving ESC and the character 4.
  const std::vector<Case> cases = {
      {kVkUp, false, false, false, false, "\033A"},      {kVkUp, true, false, false, false, "\033S"},
      {kVkDown, false, false, false, false, "\033B"},    {kVkLeft, false, false, false, false, "\033D"},
      {kVkRight, false, false, false, false, "\033C"},   {kVkHome, false, false, false, false, "\033H"},
      {kVkHome, true, false, false, false, "\033F"},     {kVkEnd, false, false, false, false, "\033K"},
      {kVkEnd, true, false, false, false, "\033J"},      {kVkInsert, false, false, false, false, "\033Q"},
      {kVkInsert, false, true, false, false, "\033R"},   {kVkInsert, true, false, false, false, "\033L"},
      {kVkDelete, false, false, false, false, "\033P"},  {kVkDelete, true, false, false, false, "\033M"},
      {kVkDelete, false, false, false, true, "\177"},    {kVkBack, false, false, false, false, "\b"},
      {kVkBack, false, false, false, true, "\177"},      {kVkTab, false, false, false, false, "\033I"},
      {kVkTab, true, false, false, false, "\033i"},      {kVkTab, false, false, true, false, "\0331"},
      {kVkTab, true, false, true, false, "\0332"},       {kVkPrior, false, false, false, false, "\033V"},
      {kVkNext, false, false, false, false, "\033U"},    {kVkPause, false, false, false, false, "\033g"},
      {kVkF1 + 4, false, false, true, false, "\0334"},   {kVkF1 + 8, false, false, false, false, ""},
      {kVkF1 + 11, false, false, false, false, ""},      {kVkUp, false, true, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.vk) + (c.shift ? " shift" : "") + (c.ctrl ? " ctrl" : "") + (c.alt ? " alt" : ""));
    // A fresh terminal for each row keeps modes set by one key from affecting the next.
    Harness h(kTypeHp);
    press(h, c.vk, 0, c.shift, c.ctrl, c.alt, c.ctrl_alt);
    EXPECT_EQ(h.sent_text(), c.sends);
  }
  Harness h(kTypeHp);
  // Addresses from the host count from 0, so this is row 6, column 6. The lower-case y lets the
  // sequence go on and the upper-case C ends it.
  h.feed("\033&a5y5C");
  press(h, kVkUp);
  EXPECT_EQ(h.context->cursor_row, 6);  // not until the host echoes
  h.context->local_echo = 1;
  press(h, kVkUp);
  EXPECT_EQ(h.context->cursor_row, 5);
  EXPECT_EQ(h.sent_text(), "\033A\033A");
  // The control character is sent like the letters but leaves nothing on the row, where the text
  // starts after the five columns skipped by the address.
  type(h, "hi\x01");
  EXPECT_EQ(h.sent_text(), "\033A\033Ahi\x01");
  EXPECT_EQ(h.row(5), "     hi");
  press(h, kVkReturn);
  EXPECT_EQ(h.sent_text().back(), '\r');
  EXPECT_EQ(h.context->cursor_col, 1);
}

TEST(HpKeys, BlockModeShowsAndEnterTransmits) {
  {
    Harness h(kTypeHp, kRows24);
    h.feed("\033&k1B");
    type(h, "abc");
    EXPECT_EQ(h.sent_text(), "");
    EXPECT_EQ(h.row(1), "abc");
    press(h, kVkLeft);
    EXPECT_EQ(h.context->cursor_col, 3);  // performed, not sent
    press(h, kVkReturn, 0, true);  // Shift: a local carriage return only
    EXPECT_EQ(h.sent_text(), "");
    EXPECT_EQ(h.context->cursor_col, 1);
    press(h, kVkReturn);
    // Every row goes out at its full 80 columns, blanks included, with CR LF after it, and one RS
    // closes the page. With 24 rows that is 24 * 82 + 1 = 1969 bytes.
    std::string page = "abc" + blanks(77) + "\r\n";
    for (int r = 2; r <= 24; ++r) page += blanks(80) + "\r\n";
    EXPECT_EQ(h.sent_text(), page + "\x1e");
  }
  {
    Harness h(kTypeHp, kRows24);
    // Strap D set to 0 makes Enter send one line and not the page. The line is padded to 80
    // columns (4 + 76) and ends in CR alone, and the cursor stays on row 2.
    h.feed("\033&k1B\033&s0D\033&a1y0C");
    type(h, "line");
    press(h, kVkReturn);
    EXPECT_EQ(h.sent_text(), "line" + blanks(76) + "\r");
    EXPECT_EQ(h.context->cursor_row, 2);
  }
}

TEST(HpKeys, BlockModeFormSendsItsFieldsInOnePiece) {
  // The counter is declared before the harness because the wrapped callback keeps a reference to
  // it.
  int sends = 0;
  Harness h(kTypeHp, kRows24, 0, u"", nullptr, [&](TerminalContext& context, EmulationServices services) {
    // The capture copies the original callback before the assignment replaces it, so inner reaches
    // the harness's recorder and not this lambda again.
    services.send_to_host = [&sends, inner = services.send_to_host](std::span<const uint8_t> bytes) {
      ++sends;
      inner(bytes);
    };
    return make_hp_family(context, std::move(services));
  });
  // The first field runs from column 10 to 14 and the second from 30 to 34: the closing address is
  // the first column after the field. ESC W then turns the form on, before block mode is entered.
  h.feed("\033&a2y9C\033[\033&a14C\033]\033&a29C\033[\033&a34C\033]\033W\033&k1B");
  // Ten digits fill two fields of five, so the cursor has to jump from the end of the first field
  // to the start of the second without a Tab.
  type(h, "1111122222");
  EXPECT_EQ(h.row(3), blanks(9) + "11111" + blanks(15) + "22222");
  press(h, kVkReturn);
  // US separates the fields and RS ends the form. The literal is split because a hex escape takes
  // every hex digit after it and would swallow the 2s.
  EXPECT_EQ(h.sent_text(), "11111\x1f" "22222\x1e");
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(h.context->cursor_row, 3);  // home up: the first field
  EXPECT_EQ(h.context->cursor_col, 10);
  h.sent.clear();
  h.feed("\033&s0D");
  press(h, kVkReturn);  // block line mode in a form: the field under the cursor
  EXPECT_EQ(h.sent_text(), "11111\r");
}

TEST(HpKeys, LineModifyAndModifyAll) {
  Harness h(kTypeHp, kRows24);
  h.feed("\033&a0y4C");
  // Line modify lasts for one Enter. The line is sent from column 5, where typing began, so the 3
  // characters are followed by 73 blanks to reach column 80; the mode then returns to character
  // mode with echo off.
  hp(h).menu_command(*h.context, 323, false, false);
  EXPECT_EQ(h.context->block_mode, kHpLineModify);
  type(h, "xyz");
  EXPECT_EQ(h.sent_text(), "");
  press(h, kVkReturn);
  EXPECT_EQ(h.sent_text(), "xyz" + blanks(73) + "\r");
  EXPECT_EQ(h.context->block_mode, kHpCharacterMode);
  EXPECT_EQ(h.context->local_echo, 0);
  h.sent.clear();
  hp(h).menu_command(*h.context, 324, false, false);
  h.feed("\033&a1y0C");
  // In modify all, the numeric plus key transmits as Enter does. Its character arrives as a second
  // call, which must be swallowed or a plus would appear on row 2. Unlike line modify, the mode
  // stays on until the menu command is given again.
  press(h, kVkNumPlus, '+');
  press(h, 0, '+');  // the key's character is not typed
  EXPECT_EQ(h.sent_text(), blanks(80) + "\r");
  EXPECT_EQ(h.row(2), "");
  EXPECT_EQ(h.context->block_mode, kHpModifyAll);
  hp(h).menu_command(*h.context, 324, false, false);
  EXPECT_EQ(h.context->block_mode, kHpCharacterMode);
}

TEST(HpKeys, SoftKeysSendInEveryMode) {
  Harness h(kTypeHp);
  // Key 3 gets the two-byte string ab. Shift+F3 ignores the definition and sends the key's
  // default, ESC r; the defaults run from ESC p for F1 to ESC w for F8.
  h.feed("\033&f3k2Lab");
  press(h, kVkF1 + 2);
  press(h, kVkF1 + 2, 0, true);
  press(h, kVkF1 + 7);
  EXPECT_EQ(h.sent_text(), "ab\033r\033w");
  h.feed("\033&k1B");
  h.sent.clear();
  press(h, kVkF1 + 2);
  EXPECT_EQ(h.sent_text(), "ab");
  // Attribute 1 is given with key 1 but silences Shift+F3 too, and attribute 0 brings the keys
  // back. The zero string length leaves F1's default string in place, so it sends ESC p
  // afterwards.
  h.feed("\033&f1a1k0L");
  h.sent.clear();
  press(h, kVkF1);
  press(h, kVkF1 + 2, 0, true);
  EXPECT_EQ(h.sent_text(), "");
  h.feed("\033&f0a1k0L");
  press(h, kVkF1);
  EXPECT_EQ(h.sent_text(), "\033p");
}

TEST(HpKeys, LocalModeAndTheMenu) {
  Harness h(kTypeHp, kRows24);
  std::vector<std::string> shown;
  // Ctrl+Alt+L switches local mode on and the same key switches it off. In between, typing reaches
  // the screen but not the host.
  press(h, kVkL, 0, false, false, false, true);
  EXPECT_EQ(h.context->block_mode, 5);
  type(h, "off");
  EXPECT_EQ(h.sent_text(), "");
  EXPECT_EQ(h.row(1), "off");
  press(h, kVkL, 0, false, false, false, true);
  EXPECT_EQ(h.context->block_mode, kHpCharacterMode);
  EXPECT_EQ(h.context->local_echo, 0);

  h.context->local_echo = 1;  // the command toggles by the insert mode it finds
  // The first call finds insert mode off and sends ESC Q; the second finds it on and sends ESC R.
  // Without local echo the host would have to echo the first sequence before the second call could
  // see the change.
  hp(h).menu_command(*h.context, 325, false, false);
  EXPECT_EQ(h.context->insert_mode, 1);
  hp(h).menu_command(*h.context, 325, false, false);
  EXPECT_EQ(h.context->insert_mode, 0);
  EXPECT_EQ(h.sent_text(), "\033Q\033R");

  // The menu state is a value computed at the moment of the call, so it has to be fetched again
  // after the commands below.
  HpMenuState m = hp_menu_state(*h.context, hp(h).state());
  EXPECT_TRUE(m.character);
  EXPECT_TRUE(m.pages_greyed);
  EXPECT_TRUE(m.select_greyed);
  hp(h).menu_command(*h.context, 320, false, false);
  hp(h).menu_command(*h.context, 322, false, false);
  m = hp_menu_state(*h.context, hp(h).state());
  EXPECT_TRUE(m.block && m.forms && m.modify_greyed && !m.block_char_greyed && !m.character);
  hp(h).menu_command(*h.context, 321, false, false);
  EXPECT_EQ(h.context->block_mode, kHpCharacterMode);

  // Key 2 gets a three-byte label and no new string. The menu index counts from 0, so this key is
  // item 1, and its label appears there only while labels are switched on.
  h.feed("\033&f2k3d0LKey");
  EXPECT_EQ(hp_softkey_item_text(hp(h).state(), 1), "F&2");
  h.feed("\033&jB");
  EXPECT_EQ(hp_softkey_item_text(hp(h).state(), 1), "Key");
  EXPECT_EQ(hp_softkey_item_text(hp(h).state(), 0), "F&1");  // an empty label keeps the default
  h.feed("\033&j@");
  EXPECT_EQ(hp_softkey_item_text(hp(h).state(), 1), "F&2");
}

}  // namespace
}  // namespace kivra::testing
