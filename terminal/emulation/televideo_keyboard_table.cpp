// The Televideo group's key table. One row per (key, members, modifiers, condition): the local
// action and the bytes sent. The first row that fits a key press is used; a key without a row
// is typed as its character.
//
// Editing rows (kEditing) act on the local screen only with local echo on (block and local mode
// turn it on) and send only outside block mode; the Hazeltine Home sends in block mode too.
// "lead" bytes go after the Hazeltine lead-in: tilde, or ESC with "Hzltn esc".
//
// Member sets: T = kTelevideo, W = kWyse, H = kHazeltine, P = kPcTerm, kNotH = T, W and P.
#include "terminal/emulation/televideo_internal.h"
#include "terminal/emulation/televideo_keyboard.h"
#include "terminal/screen/renderer.h"

namespace kivra::tvk {
namespace {

using C = TerminalContext;
using S = TelevideoState;
using K = KeyPress;
using R = KeyRow;

constexpr uint16_t kAll = kAllMembers;
constexpr uint16_t H = kHazeltine;
// The complement of H within kAllMembers, so a row for H and a row for kNotH together serve the
// whole group. A member added to kAllMembers must join one of these two sets, or paired rows such
// as those for Home leave it without a row.
constexpr uint16_t kNotH = kTelevideo | kWyse | kPcTerm;
// The members whose unshifted Down key sends 22 instead of a line feed. Joined with kWyse, they
// are also the ones whose paging keys send something.
constexpr uint16_t kT95x = kT950 | kT955;

constexpr uint8_t kEsc = 27;
constexpr uint8_t kDel = 127;

// The count of 0 makes run_row skip sending altogether. It suits rows that swallow a key and rows
// whose action does its own sending, such as the function keys.
constexpr KeyBytes none{};
// The count cuts the span in send_row_bytes to b0, so the zero in b1 is not sent.
constexpr KeyBytes one(uint8_t b) { return {1, b, 0, false}; }
constexpr KeyBytes two(uint8_t a, uint8_t b) { return {2, a, b, false}; }
// A literal ESC, whatever hazeltine_tilde_off says. A sequence that must follow the member's
// current lead-in needs lead() instead.
constexpr KeyBytes esc(uint8_t b) { return two(kEsc, b); }
// The first byte is chosen at send time from hazeltine_tilde_off: lead(18) goes out as 126 18, or
// as 27 18 when that field is set. The count must stay above 0, because run_row tests it before
// sending; b1 is not used in this form.
constexpr KeyBytes lead(uint8_t b) { return {2, b, 0, true}; }

// Lets Shift and Ctrl through as well, which the function keys rely on: their rows use it and the
// action then reads both states from the key press.
constexpr Mods any{};
constexpr Mods ctrl{.ctrl = Mod::Down};
constexpr Mods both{.ctrl_alt = Mod::Down};
constexpr Mods alt{.alt = Mod::Down};
constexpr Mods no_alt{.alt = Mod::Up};
constexpr Mods shift{.shift = Mod::Down};
constexpr Mods no_shift{.shift = Mod::Up};
// The four combinations of Alt and Shift, this one and the next three, divide the Insert key for
// kNotH without overlap. The designators must keep shift ahead of alt, since C++20 requires the
// order of declaration in Mods.
constexpr Mods no_alt_shift{.shift = Mod::Down, .alt = Mod::Up};
constexpr Mods no_alt_no_shift{.shift = Mod::Up, .alt = Mod::Up};
constexpr Mods alt_shift{.shift = Mod::Down, .alt = Mod::Down};
constexpr Mods alt_no_shift{.shift = Mod::Up, .alt = Mod::Down};

// ---- Local actions --------------------------------------------------------------------------

void cursor_left(C& c, S&, const K&, const R&) { tvg::cursor_left(c); }
void cursor_right(C& c, S& s, const K&, const R&) { tvg::cursor_right(c, s); }
void cursor_up(C& c, S&, const K&, const R&) { tvg::cursor_up(c); }
// Moves the cursor without the group's state, so unlike line_feed nothing is copied to the print
// log or capture. The 950 and 955 use it for the unshifted Down key.
void cursor_down(C& c, S&, const K&, const R&) { tvg::cursor_down(c); }
void line_feed(C& c, S& s, const K&, const R&) { tvg::line_feed(c, s); }
void home(C& c, S&, const K&, const R&) { tvg::cursor_home(c); }
void tab(C& c, S&, const K&, const R&) { tvg::tab(c); }
void back_tab(C& c, S&, const K&, const R&) { tvg::back_tab(c); }
void carriage_return(C& c, S& s, const K&, const R&) { tvg::carriage_return(c, s); }
// The local counterpart of sending 13 10, in the same order, for Enter when cr_to_crlf is set.
void cr_lf(C& c, S& s, const K&, const R&) {
  tvg::carriage_return(c, s);
  tvg::line_feed(c, s);
}
void delete_row(C& c, S&, const K&, const R&) { tvg::delete_line(c, c.cursor_row); }
void delete_char(C& c, S&, const K&, const R&) { tvg::delete_char(c); }
void insert_char(C& c, S&, const K&, const R&) { tvg::insert_char(c); }
void insert_line(C& c, S&, const K&, const R&) { tvg::insert_line(c); }
void insert_mode_on(C& c, S&, const K&, const R&) { tvg::set_insert_mode(c, true); }
void insert_mode_off(C& c, S&, const K&, const R&) { tvg::set_insert_mode(c, false); }
// Erasing from the keyboard fills with a space, not with state.fill_char, which the host can
// change on the 955.
void erase_line(C& c, S&, const K&, const R&) { tvg::erase_to_line_end(c, ' '); }
void erase_page(C& c, S&, const K&, const R&) { tvg::erase_to_page_end(c, ' '); }
void clear_screen(C& c, S&, const K&, const R&) { tvg::clear_with(c, ' '); }

// Send page, all: what the host's ESC 7 asks for.
void send_page(C& c, S& s, const K&, const R&) {
  // Runs the same handler as the host's sequence, looked up for this member; a member without such
  // a row, or a row without a command, does nothing here. The handler gets an empty list of
  // collected bytes, so this shortcut fits only a sequence that needs none.
  if (const SequenceRow* row = find_row(lead_in_table(), '7', member_of(c)); row != nullptr && row->command != nullptr) {
    row->command(c, s, Sequence{*row, {}});
  }
}

// The view over the screen; nothing is sent.
void view_window_up(C& c, S&, const K&, const R&) { scroll_view_rows(c, 1 - c.draw.view_rows); }
// A window step is one less than the view's height, so one row stays in sight as a landmark: a
// view of 24 rows moves by 23. A view of a single row does not move.
void view_window_down(C& c, S&, const K&, const R&) { scroll_view_rows(c, c.draw.view_rows - 1); }
// The same overlap sideways: a view of 80 columns moves by 79, leaving one column in common.
void view_window_left(C& c, S&, const K&, const R&) { scroll_view_columns(c, 1 - c.draw.view_columns); }
void view_window_right(C& c, S&, const K&, const R&) { scroll_view_columns(c, c.draw.view_columns - 1); }
void view_row_up(C& c, S&, const K&, const R&) { scroll_view_rows(c, -1); }
void view_row_down(C& c, S&, const K&, const R&) { scroll_view_rows(c, 1); }
void view_column_left(C& c, S&, const K&, const R&) { scroll_view_columns(c, -1); }
void view_column_right(C& c, S&, const K&, const R&) { scroll_view_columns(c, 1); }

// The services are optional callbacks. When one is not set, its key is still consumed and simply
// has no effect, here and in the four actions that follow.
void print_page(C&, S& s, const K&, const R&) {
  if (s.services.print_page) s.services.print_page();
}
void toggle_print_log(C&, S& s, const K&, const R&) {
  if (s.services.toggle_print_log) s.services.toggle_print_log();
}
void print_capture(C&, S& s, const K&, const R&) {
  if (s.services.print_capture) s.services.print_capture();
}
void send_break(C&, S& s, const K&, const R&) {
  if (s.services.send_break) s.services.send_break();
}
// Reached only through the HostClosed row, which sends no bytes, so the Enter that reopens the
// line does not also send a CR.
void reopen(C&, S& s, const K&, const R&) {
  if (s.services.reopen_connection) s.services.reopen_connection();
}
// The toggle first takes the suppress flag: if it is still set, this press clears it and the mode
// stays as it was.
void local_mode(C& c, S& s, const K&, const R&) { toggle_local_mode(c, s); }
// The row's arg is the key number before Shift, which adds 16. Shift+Alt+F3 has arg 13 and becomes
// 29; with Ctrl as well, outside Zentec, the byte sent is 29 + 127 = 156. Block mode alone does
// not stop these keys, only local mode does.
void function_key(C& c, S& s, const K& k, const R& r) { send_function_key(c, s, r.arg, k.shift, k.ctrl); }

// Keys that type a fixed character on their key press. A flag still set at a key press is
// stale: this press is not a character that a hot key's key produced.
// The keypad "+" also drops the character of this same press, so one press types one "+".
void type_on_press(C& c, S& s, const K&, const R& r) {
  // Calls keyboard_char directly because type_char would consume a stale flag and lose this "+".
  keyboard_char(c, s, r.arg);
  suppress_flag(s) = 1;
}
// Esc: the window never passes its character on, so the key press types it.
void type_escape(C& c, S& s, const K&, const R&) {
  // Cleared, not set as for the keypad "+": no character follows this press, so a flag left
  // standing would swallow the next typed key.
  suppress_flag(s) = 0;
  // ESC is below the space character, so keyboard_char never displays it, even with local echo on;
  // it is sent only while block_mode is 0.
  keyboard_char(c, s, kEsc);
}

// With local echo on and block_mode 0, a row both acts and sends. Local mode sets block_mode to 5
// and local echo to 1, so the same row then acts on the screen and sends nothing.
constexpr uint8_t kE = kEditing;
// For hot keys on the keypad "+": run_row sets the flag after the action, and type_char then drops
// the "+" that the same press produces.
constexpr uint8_t kDrop = kSuppressChar;

// Sends no row bytes and sets no flags: send_function_key picks the bytes by member, modifiers and
// host programming, and does its own check for local mode.
constexpr KeyRow fkey(int vk, Mods mods, uint8_t m) {
  return {vk, kAll, mods, When::Always, function_key, none, 0, m, "function key"};
}

// Order decides wherever rows overlap, so narrower rows must stand before broader ones: the Ctrl
// view keys before plain Home and arrows, HostClosed before the other Enter rows, Alt+F3 before
// F3. On a 950, Down fits the kT95x row and sends 22, while Shift+Down fails it and falls to the
// kNotH row, sending 10. A row with neither action nor bytes is not redundant: it consumes the
// key, which would otherwise go to type_char.
constexpr KeyRow kRows[] = {
    // View keys: Ctrl with the paging and arrow keys moves the view.
    {kVkPrior, kAll, ctrl, When::Always, view_window_up, none, 0, 0, "Ctrl+PgUp view up a window"},
    {kVkNext, kAll, ctrl, When::Always, view_window_down, none, 0, 0, "Ctrl+PgDn view down a window"},
    {kVkHome, kAll, ctrl, When::Always, view_window_left, none, 0, 0, "Ctrl+Home view left a window"},
    {kVkEnd, kAll, ctrl, When::Always, view_window_right, none, 0, 0, "Ctrl+End view right a window"},
    {kVkUp, kAll, ctrl, When::Always, view_row_up, none, 0, 0, "Ctrl+Up view up a row"},
    {kVkDown, kAll, ctrl, When::Always, view_row_down, none, 0, 0, "Ctrl+Down view down a row"},
    {kVkLeft, kAll, ctrl, When::Always, view_column_left, none, 0, 0, "Ctrl+Left view left a column"},
    {kVkRight, kAll, ctrl, When::Always, view_column_right, none, 0, 0, "Ctrl+Right view right a column"},

    {kVkBack, kAll, both, When::Always, nullptr, one(kDel), kE, 0, "Ctrl+Alt+BS DEL"},
    {kVkBack, H, shift, When::Always, delete_row, lead(19), kE, 0, "Shift+BS delete row"},
    {kVkBack, kNotH, shift, When::Always, delete_row, esc('R'), kE, 0, "Shift+BS delete row"},
    {kVkBack, kAll, any, When::Always, cursor_left, one(8), kE, 0, "BS"},

    {kVkTab, kAll, alt, When::Always, nullptr, none, 0, 0, "Alt+Tab: nothing"},
    {kVkTab, kAll, no_shift, When::Always, tab, one(9), kE, 0, "HT"},
    {kVkTab, kAll, shift, When::Always, back_tab, esc('I'), kE, 0, "Shift+Tab back tab"},

    {kVkReturn, kAll, any, When::HostClosed, reopen, none, 0, 0, "Enter reopens a line the host closed"},
    {kVkReturn, H, any, When::CrToCrLf, cr_lf, two(13, 10), kE, 0, "Enter CR LF"},
    {kVkReturn, H, any, When::Always, carriage_return, one(13), kE, 0, "Enter CR"},
    {kVkReturn, kNotH, no_alt, When::CrToCrLf, cr_lf, two(13, 10), kE, 0, "Enter CR LF"},
    {kVkReturn, kNotH, no_alt, When::Always, carriage_return, one(13), kE, 0, "Enter CR"},
    {kVkReturn, kNotH, alt, When::Always, send_page, esc('7'), kE, 0, "Alt+Enter send page"},

    {kVkPause, H, alt, When::Always, clear_screen, lead(28), kE, 0, "Alt+Pause clear screen"},
    {kVkPause, kNotH, alt, When::Always, clear_screen, one(26), kE, 0, "Alt+Pause clear screen"},
    {kVkPause, kAll, any, When::Always, nullptr, none, 0, 0, "Pause: nothing"},

    {kVkPrior, kT95x | kWyse, any, When::Always, nullptr, esc('J'), kE, 0, "PgUp"},
    {kVkPrior, kAll, any, When::Always, nullptr, none, 0, 0, "PgUp: nothing"},
    {kVkNext, kT95x | kWyse, any, When::Always, nullptr, esc('K'), kE, 0, "PgDn"},
    {kVkNext, kAll, any, When::Always, nullptr, none, 0, 0, "PgDn: nothing"},

    {kVkEnd, H, no_shift, When::Always, erase_line, lead(15), kE, 0, "End erase to line end"},
    {kVkEnd, kNotH, no_shift, When::Always, erase_line, esc('T'), kE, 0, "End erase to line end"},
    {kVkEnd, H, shift, When::Always, erase_page, lead(24), kE, 0, "Shift+End erase to page end"},
    {kVkEnd, kNotH, shift, When::Always, erase_page, esc('Y'), kE, 0, "Shift+End erase to page end"},

    {kVkHome, H, any, When::Always, home, lead(18), kE | kSendsInBlock, 0, "Home"},
    {kVkHome, kNotH, any, When::Always, home, one(30), kE, 0, "Home"},
    {kVkLeft, kAll, any, When::Always, cursor_left, one(8), kE, 0, "Left"},
    {kVkUp, H, any, When::Always, cursor_up, lead(12), kE, 0, "Up"},
    {kVkUp, kNotH, any, When::Always, cursor_up, one(11), kE, 0, "Up"},
    {kVkRight, H, any, When::Always, cursor_right, one(16), kE, 0, "Right"},
    {kVkRight, kNotH, any, When::Always, cursor_right, one(12), kE, 0, "Right"},
    {kVkDown, kT95x, no_shift, When::Always, cursor_down, one(22), kE, 0, "Down"},
    {kVkDown, H, any, When::Always, line_feed, lead(11), kE, 0, "Down"},
    {kVkDown, kNotH, any, When::Always, line_feed, one(10), kE, 0, "Down"},

    {kVkInsert, H, no_shift, When::Always, insert_char, esc('Q'), kE, 0, "Insert character"},
    {kVkInsert, kNotH, no_alt_no_shift, When::Always, insert_char, esc('Q'), kE, 0, "Insert character"},
    {kVkInsert, H, shift, When::Always, insert_line, lead(26), kE, 0, "Shift+Insert insert line"},
    {kVkInsert, kNotH, no_alt_shift, When::Always, insert_line, esc('E'), kE, 0, "Shift+Insert insert line"},
    {kVkInsert, kNotH, alt_no_shift, When::Always, insert_mode_on, esc('q'), kE, 0, "Alt+Insert insert mode on"},
    {kVkInsert, kNotH, alt_shift, When::Always, insert_mode_off, esc('r'), kE, 0, "Alt+Shift+Insert insert mode off"},

    {kVkDelete, kAll, both, When::Always, nullptr, one(kDel), kE, 0, "Ctrl+Alt+Del DEL"},
    {kVkDelete, kAll, alt, When::Always, cursor_left, one(8), kE, 0, "Alt+Del BS"},
    {kVkDelete, H, no_shift, When::Always, delete_char, one(kDel), kE, 0, "Del delete character"},
    {kVkDelete, kNotH, no_shift, When::Always, delete_char, esc('W'), kE, 0, "Del delete character"},
    {kVkDelete, H, shift, When::Always, delete_row, lead(19), kE, 0, "Shift+Del delete row"},
    {kVkDelete, kNotH, shift, When::Always, delete_row, esc('R'), kE, 0, "Shift+Del delete row"},

    {kVkPrint, kAll, ctrl, When::Always, toggle_print_log, none, 0, 0, "Ctrl+Print print log"},
    {kVkPrint, kAll, any, When::Always, print_page, none, 0, 0, "Print page"},
    {kVkSnapshot, kAll, ctrl, When::Always, toggle_print_log, none, 0, 0, "Ctrl+Print Screen print log"},
    {kVkSnapshot, kAll, any, When::Always, print_page, none, 0, 0, "Print Screen print page"},

    {kVkAdd, kAll, both, When::Always, print_capture, none, kDrop, 0, "Ctrl+Alt+keypad + print capture"},
    {kVkAdd, kAll, ctrl, When::Always, toggle_print_log, none, kDrop, 0, "Ctrl+keypad + print log"},
    {kVkAdd, kAll, alt, When::Always, print_page, none, kDrop, 0, "Alt+keypad + print page"},
    {kVkAdd, kAll, any, When::Always, type_on_press, none, 0, '+', "keypad + typed"},

    {kVkL, kAll, both, When::Always, local_mode, none, 0, 0, "Ctrl+Alt+L local mode"},
    {kVkScroll, kAll, any, When::Always, send_break, none, 0, 0, "Scroll Lock break"},
    {kVkEscape, kAll, alt, When::Always, nullptr, none, 0, 0, "Alt+Esc: nothing"},
    {kVkEscape, kAll, any, When::Always, type_escape, none, 0, 0, "Esc"},

    // Function keys 13..16 from Alt with keypad 3..6 and F3..F6; then F1..F16 themselves.
    fkey(kVkNumpad3, alt, 13), fkey(kVkNumpad3 + 1, alt, 14), fkey(kVkNumpad3 + 2, alt, 15),
    fkey(kVkNumpad3 + 3, alt, 16), fkey(kVkF1 + 2, alt, 13), fkey(kVkF1 + 3, alt, 14),
    fkey(kVkF1 + 4, alt, 15), fkey(kVkF1 + 5, alt, 16),
    fkey(kVkF1, any, 1), fkey(kVkF1 + 1, any, 2), fkey(kVkF1 + 2, any, 3), fkey(kVkF1 + 3, any, 4),
    fkey(kVkF1 + 4, any, 5), fkey(kVkF1 + 5, any, 6), fkey(kVkF1 + 6, any, 7), fkey(kVkF1 + 7, any, 8),
    fkey(kVkF1 + 8, any, 9), fkey(kVkF1 + 9, any, 10), fkey(kVkF1 + 10, any, 11), fkey(kVkF1 + 11, any, 12),
    fkey(kVkF13, any, 13), fkey(kVkF13 + 1, any, 14), fkey(kVkF13 + 2, any, 15), fkey(kVkF13 + 3, any, 16),
};

}  // namespace

// The array has static storage, so the span and the row pointers that find_key_row returns stay
// valid for the whole run.
std::span<const KeyRow> key_table() { return kRows; }

}  // namespace kivra::tvk
