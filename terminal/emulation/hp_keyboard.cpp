// The HP keyboard: in character mode each editing key sends the terminal's own escape and,
// with local echo, performs it on the screen as the host's bytes would; in block, line-modify,
// modify-all and local mode the keys act on the screen only and Enter transmits. Soft keys
// f1..f8 send their programmed strings in every mode. The HP menu's "&Mode" commands, its
// check marks, greying and soft-key labels are here too.
#include <algorithm>
#include <string>
#include <string_view>

#include "terminal/emulation/hp_family.h"
#include "terminal/emulation/key_commands.h"
#include "terminal/emulation/key_table.h"
#include "terminal/screen/renderer.h"

namespace kivra {
namespace {

constexpr int kVkClear = 12;
constexpr int kVkF5 = kVkF1 + 4, kVkF6 = kVkF1 + 5, kVkF7 = kVkF1 + 6, kVkF12 = kVkF1 + 11;
// Kept in block_mode beside the header's values 0 to 3. Because it equals none of them, the Enter
// branches that transmit are passed over and the tests for kHpCharacterMode keep typed keys from
// the host.
constexpr uint8_t kLocalMode = 5;

// What a row does besides sending: perform its bytes locally when echo is on, and whether it
// sends in every mode (DEL) rather than in character mode only.
enum HpKeyFlags : uint8_t { kPerform = 1, kAlwaysSends = 2 };
// The shared row type wants a condition for each row. This family has only one, and process_key
// passes a test that accepts it.
enum class HpWhen : uint8_t { Always };
using HpKey = KeyTableRow<HpState, uint8_t, HpWhen, std::string_view>;
constexpr Mod D = Mod::Down, U = Mod::Up;
// The bytes of a row can serve twice: process_key hands them to hp_perform for the screen and to
// hp_send for the host. A kPerform row therefore needs bytes that the family's own parser
// understands. An octal escape ends after three digits, so "\0332" is ESC followed by the
// character 2.
constexpr HpKey kKeys[] = {
    {kVkBack, 1, Mods{.ctrl_alt = D}, HpWhen::Always, nullptr, "\177", kAlwaysSends, 0, "Ctrl+Alt+Backspace: DEL"},
    {kVkBack, 1, Mods{}, HpWhen::Always, nullptr, "\b", kPerform, 0, "Backspace"},
    {kVkTab, 1, Mods{.shift = U, .alt = U}, HpWhen::Always, nullptr, "\033I", kPerform, 0, "Tab"},
    {kVkTab, 1, Mods{.shift = D, .alt = U}, HpWhen::Always, nullptr, "\033i", kPerform, 0, "Shift+Tab: back tab"},
    {kVkTab, 1, Mods{.shift = D, .alt = D}, HpWhen::Always, nullptr, "\0332", kPerform, 0, "Alt+Shift+Tab: clear tab"},
    {kVkTab, 1, Mods{.shift = U, .ctrl = U, .alt = D}, HpWhen::Always, nullptr, "\0331", kPerform, 0, "Alt+Tab: set tab"},
    {kVkTab, 1, Mods{.shift = U, .ctrl = D, .alt = D}, HpWhen::Always, nullptr, "\0333", kPerform, 0, "Ctrl+Alt+Tab: clear all tabs"},
    {kVkClear, 1, Mods{.shift = U}, HpWhen::Always, nullptr, "\033g", kPerform, 0, "Clear: soft reset"},
    {kVkClear, 1, Mods{.shift = D}, HpWhen::Always, nullptr, "\033E", kPerform, 0, "Shift+Clear: hard reset"},
    {kVkPause, 1, Mods{.shift = U}, HpWhen::Always, nullptr, "\033g", kPerform, 0, "Pause: soft reset"},
    {kVkPause, 1, Mods{.shift = D}, HpWhen::Always, nullptr, "\033E", kPerform, 0, "Shift+Pause: hard reset"},
    {kVkPrior, 1, Mods{}, HpWhen::Always, nullptr, "\033V", kPerform, 0, "Page Up: previous page"},
    {kVkNext, 1, Mods{}, HpWhen::Always, nullptr, "\033U", kPerform, 0, "Page Down: next page"},
    {kVkEnd, 1, Mods{.shift = U}, HpWhen::Always, nullptr, "\033K", kPerform, 0, "End: clear line"},
    {kVkEnd, 1, Mods{.shift = D}, HpWhen::Always, nullptr, "\033J", kPerform, 0, "Shift+End: clear memory"},
    {kVkHome, 1, Mods{.shift = U}, HpWhen::Always, nullptr, "\033H", kPerform, 0, "Home: home up"},
    {kVkHome, 1, Mods{.shift = D}, HpWhen::Always, nullptr, "\033F", kPerform, 0, "Shift+Home: home down"},
    {kVkLeft, 1, Mods{}, HpWhen::Always, nullptr, "\033D", kPerform, 0, "Left"},
    {kVkUp, 1, Mods{.shift = U}, HpWhen::Always, nullptr, "\033A", kPerform, 0, "Up"},
    {kVkUp, 1, Mods{.shift = D}, HpWhen::Always, nullptr, "\033S", kPerform, 0, "Shift+Up: roll up"},
    {kVkRight, 1, Mods{}, HpWhen::Always, nullptr, "\033C", kPerform, 0, "Right"},
    {kVkDown, 1, Mods{.shift = U}, HpWhen::Always, nullptr, "\033B", kPerform, 0, "Down"},
    {kVkDown, 1, Mods{.shift = D}, HpWhen::Always, nullptr, "\033T", kPerform, 0, "Shift+Down: roll down"},
    {kVkInsert, 1, Mods{.shift = U, .ctrl = U}, HpWhen::Always, nullptr, "\033Q", kPerform, 0, "Insert: insert mode on"},
    {kVkInsert, 1, Mods{.shift = U, .ctrl = D}, HpWhen::Always, nullptr, "\033R", kPerform, 0, "Ctrl+Insert: insert mode off"},
    {kVkInsert, 1, Mods{.shift = D}, HpWhen::Always, nullptr, "\033L", kPerform, 0, "Shift+Insert: insert line"},
    {kVkDelete, 1, Mods{.ctrl_alt = D}, HpWhen::Always, nullptr, "\177", kAlwaysSends, 0, "Ctrl+Alt+Delete: DEL"},
    {kVkDelete, 1, Mods{.shift = U}, HpWhen::Always, nullptr, "\033P", kPerform, 0, "Delete: delete character"},
    {kVkDelete, 1, Mods{.shift = D}, HpWhen::Always, nullptr, "\033M", kPerform, 0, "Shift+Delete: delete line"},
    {kVkF5, 1, Mods{.alt = D}, HpWhen::Always, nullptr, "\0334", kPerform, 0, "Alt+F5: left margin"},
    {kVkF6, 1, Mods{.alt = D}, HpWhen::Always, nullptr, "\0335", kPerform, 0, "Alt+F6: right margin"},
    {kVkF7, 1, Mods{.alt = D}, HpWhen::Always, nullptr, "\0339", kPerform, 0, "Alt+F7: clear margins"},
};

void indicate(const EmulationServices& services, std::string_view text) {
  if (services.status_indication) services.status_indication(text);
}

// Echo forced on for a mode, and given back when it is left.
void force_echo(TerminalContext& c, HpState& s) {
  // The old value must be saved before the next line overwrites it, since restore_echo puts back
  // exactly this copy.
  s.local_echo_saved = c.local_echo;
  c.local_echo = 1;
}
void restore_echo(TerminalContext& c, const HpState& s) { c.local_echo = s.local_echo_saved; }

// Line modify ends with its transmission: Enter and the keypad plus key call this right after
// hp_transmit. It must not run earlier, because hp_transmit chooses its action by the current
// mode.
void leave_line_modify(TerminalContext& c, HpState& s) {
  restore_echo(c, s);
  c.block_mode = kHpCharacterMode;
}

void toggle_local_mode(TerminalContext& c, HpState& s, const EmulationServices& services) {
  if (c.local_mode == 0) {
    c.local_mode = 1;
    // Saved before the mode is replaced, so that leaving local mode can return to it: from
    // kHpBlockMode (1) to kLocalMode (5) and back to 1. Echo is forced on because the screen is
    // then the only place where keys act.
    s.block_mode_saved = c.block_mode;
    c.block_mode = kLocalMode;
    force_echo(c, s);
    indicate(services, "Local");
    return;
  }
  c.local_mode = 0;
  c.block_mode = s.block_mode_saved;
  restore_echo(c, s);
  indicate(services, "Done");
}

// Ctrl with a cursor key moves the view and sends nothing.
bool scroll_view(TerminalContext& c, int vk) {
  // A page step is one less than the view, so one old row or column stays in sight: a 24-row view
  // moves by 23. The lower limit of 1 keeps a tiny view moving.
  const int rows = std::max(c.draw.view_rows - 1, 1), cols = std::max(c.draw.view_columns - 1, 1);
  switch (vk) {
    case kVkUp: scroll_view_rows(c, -1); return true;
    case kVkDown: scroll_view_rows(c, 1); return true;
    case kVkPrior: scroll_view_rows(c, -rows); return true;
    case kVkNext: scroll_view_rows(c, rows); return true;
    case kVkLeft: scroll_view_columns(c, -1); return true;
    case kVkRight: scroll_view_columns(c, 1); return true;
    case kVkHome: scroll_view_columns(c, -cols); return true;
    case kVkEnd: scroll_view_columns(c, cols); return true;
    // False lets process_key go on with the key, which is how Ctrl+Insert still reaches its row in
    // kKeys.
    default: return false;
  }
}

}  // namespace

void hp_press_softkey(HpState& state, int key, bool shift) {
  if (key < 1 || key > kHpSoftKeys) return;
  // Recorded before the attribute test, so the key number is kept even when an attribute of 1
  // means that nothing is sent here.
  state.key_executed = key;
  if (state.softkey_attribute == 1) return;
  // The shifted keys send ESC and a letter counted up from 'o': key 1 gives 'p' and key 8 gives
  // 'w'. The programmed string is not used.
  if (shift) return hp_send(state, std::string{'\033', static_cast<char>('o' + key)});
  hp_send(state, state.softkey_strings[static_cast<size_t>(key - 1)]);
}

// Each special key returns from its own branch, then the kKeys table is tried, then the soft keys,
// and what is left is treated as a character. The order of the tests decides which meaning a key
// gets.
void HpFamily::process_key(TerminalContext& context, int vk, int ch, bool shift, bool ctrl, bool alt, bool ctrl_alt) {
  HpState& s = state_;
  const KeyPress key{vk, ch, shift, ctrl, alt, ctrl_alt};
  // Tested before everything else, so Ctrl+Home scrolls sideways and does not perform the Home row
  // of kKeys.
  if (ctrl && !ctrl_alt && scroll_view(context, vk)) return;
  if (vk == kVkReturn) {
    // Comes before the mode tests, so Enter on a closed line transmits nothing in block or modify
    // mode either. The key is used up even when reopen_connection is empty.
    if (services_.connection_closed_by_host && services_.connection_closed_by_host()) {
      if (services_.reopen_connection) services_.reopen_connection();
      return;
    }
    if (context.block_mode == kHpLineModify) return hp_transmit(context, s), leave_line_modify(context, s);
    // Shift+Enter in block mode passes this test and goes on to the echo branch, which moves the
    // cursor if local echo is on. The character-mode test after it keeps the return from the host.
    if (context.block_mode == kHpModifyAll || (context.block_mode == kHpBlockMode && !shift)) return hp_transmit(context, s);
    // The screen and the host follow the same cr_to_crlf setting: when it is on, the echo adds a
    // line feed and the host gets CR LF; when it is off, both get the carriage return alone.
    if (context.local_echo != 0) {
      hp_carriage_return(context, s);
      if (context.cr_to_crlf != 0) hp_line_feed(context, s);
    }
    if (context.block_mode == kHpCharacterMode) hp_send(s, context.cr_to_crlf != 0 ? "\r\n" : "\r");
    return;
  }
  if (vk == kVkAdd) {
    // The plus sign can arrive as a later call of its own. This flag makes the test near the end
    // of the method drop it, so it is neither sent nor drawn. Unlike Enter, this key calls
    // hp_transmit in every mode.
    s.skip_next_char = 1;
    hp_transmit(context, s);
    if (context.block_mode == kHpLineModify) leave_line_modify(context, s);
    return;
  }
  if (vk == kVkL && ctrl_alt) return toggle_local_mode(context, s, services_);
  if (vk == kVkPrint || vk == kVkSnapshot) {
    // Ctrl alone picks the branch, so Ctrl+Print without a print-log seam does nothing instead of
    // printing the page.
    if (ctrl) {
      if (services_.toggle_print_log) services_.toggle_print_log();
    } else if (services_.print_page) {
      services_.print_page();
    }
    return;
  }
  if (vk == kVkScroll) {
    if (services_.send_break) services_.send_break();
    return;
  }
  if (vk == kVkF12) {
    // F12 ends here whether or not the sequence goes out, so it has no second meaning further
    // down.
    if (s.select_key_enabled != 0 && context.block_mode == kHpCharacterMode) hp_send(s, "\033&P");
    return;
  }
  // The table has to come before the soft-key test: Alt with F5, F6 or F7 works on the margins,
  // and looked up later those keys would be sent as soft keys 5 to 7.
  if (const HpKey* row = find_key_row(std::span<const HpKey>(kKeys), key, uint8_t{1}, [](HpWhen) { return true; })) {
    // Acting on the screen and sending are decided apart. In character mode without echo a key is
    // only sent; in block mode with echo it only acts on the screen. The DEL rows carry
    // kAlwaysSends without kPerform, so they are sent in every mode and change nothing locally.
    if ((row->flags & kPerform) != 0 && context.local_echo != 0) hp_perform(context, s, row->sends);
    if (context.block_mode == kHpCharacterMode || (row->flags & kAlwaysSends) != 0) hp_send(s, row->sends);
    return;
  }
  if (vk >= kVkF1 && vk < kVkF1 + kHpSoftKeys) return hp_press_softkey(s, vk - kVkF1 + 1, shift);
  // F1 to F8 and F12 have already returned, so this catches the rest. Without it, those keys could
  // use up skip_next_char below.
  if (vk >= kVkF1 && vk <= kVkF1 + 11) return;  // F9..F11
  // Calls that returned earlier leave the flag set; it waits for the first one that gets this far.
  if (s.skip_next_char != 0) {
    s.skip_next_char = 0;
    return;
  }
  if (ch > 0) keyboard_char(context, ch);
}

void HpFamily::keyboard_char(TerminalContext& context, int ch) {
  // The value must fit in one byte, or the casts below would cut it down to a different character.
  if (ch <= 0 || ch > 255) return;
  // Sent before the drawing tests, so control characters and DEL reach the host in character mode
  // although they are not drawn here.
  if (context.block_mode == kHpCharacterMode) send_byte_to_host(services_, static_cast<uint8_t>(ch));
  if ((context.local_mode == 0 && context.local_echo == 0) || ch < 32 || ch == 127) return;
  // Notes where the first typed character of a line modify goes, before hp_display_char can move
  // the cursor. Zero stands for not set yet: a first character at column 12 stores 12, and the
  // next one leaves it alone.
  if (context.block_mode == kHpLineModify && state_.line_modify_column == 0) state_.line_modify_column = context.cursor_col;
  hp_display_char(context, state_, static_cast<uint8_t>(ch));
}

namespace {

// The "&Mode" pop-up: 320 Block, 321 Char, 322 Forms, 323 Line Modify, 324 Modify All, 325 Insert.
void run_mode_command(HpFamily& family, TerminalContext& context, int command, bool shift, bool) {
  HpState& s = family.state();
  switch (command) {
    case 320:
      // Block mode is entered from character mode only; in any other mode the command does nothing
      // and the saved echo setting stays untouched.
      if (context.block_mode == kHpCharacterMode) force_echo(context, s), context.block_mode = kHpBlockMode;
      return;
    case 321:
      if (context.block_mode == kHpBlockMode) restore_echo(context, s), context.block_mode = kHpCharacterMode;
      return;
    // Goes through hp_perform, so the menu item and the host's own sequence switch format mode by
    // the same path.
    case 322: return hp_perform(context, s, s.format_mode != 0 ? "\033X" : "\033W");
    case 323:
    case 324:
      // Both items work as a switch that goes back to character mode when another mode is on.
      // Choosing 324 during line modify therefore ends line modify and does not start modify all.
      if (context.block_mode == kHpCharacterMode) {
        force_echo(context, s);
        context.block_mode = command == 323 ? kHpLineModify : kHpModifyAll;
      } else {
        context.block_mode = kHpCharacterMode;
        restore_echo(context, s);
      }
      return;
    default:  // 325: the Insert key; without Shift, Ctrl while insert mode is on, so it toggles
      // Using process_key gives the item the echo and sending rules of the real key. Without Shift
      // it yields ESC Q while insert mode is off and ESC R while it is on; with Shift it yields
      // ESC L, insert line.
      family.process_key(context, kVkInsert, 0, shift, !shift && context.insert_mode != 0, false, false);
  }
}

MenuItemState mark(bool checked, bool greyed = false) { return {true, checked, !greyed, {}}; }

MenuItemState look_of(const HpFamily& family, const TerminalContext& context, int command) {
  const HpMenuState m = hp_menu_state(context, family.state());
  switch (command) {
    case 307:
    case 308: return {false, false, !m.pages_greyed, {}};
    case 311: return {false, false, !m.select_greyed, {}};
    case 320: return mark(m.block, m.block_char_greyed);
    case 321: return mark(m.character, m.block_char_greyed);
    case 322: return mark(m.forms);
    case 323: return mark(m.line_modify, m.modify_greyed);
    case 324: return mark(m.modify_all, m.modify_greyed);
    case 325: return mark(m.insert);
    // Given the ranges in kMenuItems, 401 to 408 are what remains here: 403 becomes index 2, the
    // item of F3.
    default: return {false, false, true, hp_softkey_item_text(family.state(), command - 401)};
  }
}

// Rows with a null function supply only the look of their items; run_mode_command acts for 320 to
// 325. A new item needs a case in look_of too, or it would be taken for a soft key.
constexpr FamilyMenuItem<HpFamily> kMenuItems[] = {
    {307, 308, nullptr, look_of},
    {311, 311, nullptr, look_of},
    {320, 325, run_mode_command, look_of},
    {401, 400 + kHpSoftKeys, nullptr, look_of},  // F1..F8 stay function keys, with the labels
};

}  // namespace

bool HpFamily::menu_command(TerminalContext& context, int command, bool shift, bool ctrl) {
  return run_family_menu_item<HpFamily>(kMenuItems, *this, context, command, shift, ctrl);
}

std::optional<MenuItemState> HpFamily::menu_item_state(const TerminalContext& context, int command) const {
  return family_menu_item_state<HpFamily>(kMenuItems, *this, context, command);
}

// Worked out from the live state on each call, so no mode change has to update the menu. In local
// mode block_mode is 5, and none of the four mode marks is set.
HpMenuState hp_menu_state(const TerminalContext& context, const HpState& state) {
  HpMenuState m;
  m.insert = context.insert_mode != 0;
  m.character = context.block_mode == kHpCharacterMode;
  m.block = context.block_mode == kHpBlockMode;
  m.line_modify = context.block_mode == kHpLineModify;
  m.modify_all = context.block_mode == kHpModifyAll;
  m.forms = state.format_mode != 0;
  // Matches run_mode_command, where 320 and 321 change nothing during line modify or modify all.
  m.block_char_greyed = m.line_modify || m.modify_all;
  m.modify_greyed = m.block || m.forms;
  m.select_greyed = state.select_key_enabled == 0;
  m.pages_greyed = state.memory_72 == 0;
  return m;
}

std::string hp_softkey_item_text(const HpState& state, int index) {
  // Index 0 gives "F&1". In a Windows menu text the ampersand makes the digit the access key.
  const std::string fallback = std::string("F&") + static_cast<char>('1' + index);
  if (index < 0 || index >= kHpSoftKeys) return {};
  const std::string& label = state.softkey_labels[static_cast<size_t>(index)];
  // A programmed label replaces the key name only while labels are shown, and an empty one falls
  // back to the name so that the item keeps a text.
  return state.labels_shown != 0 && !label.empty() ? label : fallback;
}

}  // namespace kivra
