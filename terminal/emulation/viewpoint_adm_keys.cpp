// The Viewpoint and ADM keyboards: one table of rows (key, family, modifiers, condition -> local
// action and bytes), searched in order; a key without a row is typed as its character. Code is
// kept only for the function keys, local mode and typed characters.
//
// Editing rows (kE) act on the local screen only with local echo on; every row's bytes are sent
// only while the family's send mode is 0 (conversation mode; not local mode).
//
// A plain keypad "+" has no row: its character is typed like any other. The print keys on it
// drop the character of the same press. Esc types ESC on the key press: the window never
// passes its character on (like those of Backspace, Tab and Enter), so without a row of its
// own the key would send nothing.
#include <algorithm>
#include <array>

#include "terminal/emulation/viewpoint_adm_shared.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_verbs.h"

namespace kivra::line {
namespace {

constexpr uint8_t kSoh = 1, kAck = 6, kBs = 8, kHt = 9, kLf = 10, kVt = 11, kFf = 12, kCr = 13;
constexpr uint8_t kNak = 21, kSub = 26, kEsc = 27, kRs = 30, kDel = 127;

enum class When : uint8_t { Always, HostClosed };
struct KeyBytes {
  uint8_t count = 0;
  uint8_t b0 = 0, b1 = 0;
};
using KeyRow = KeyTableRow<LineState, uint8_t, When, KeyBytes>;
using C = TerminalContext;
using S = LineState;
using K = KeyPress;
using R = KeyRow;

constexpr uint8_t kE = 1;     // local action only with local echo
constexpr uint8_t kDrop = 2;  // the character of the same key press is dropped

constexpr uint8_t V = kViewpoint, A = kAdm, B = kBoth;
constexpr KeyBytes none{};
constexpr KeyBytes one(uint8_t b) { return {1, b, 0}; }
constexpr KeyBytes esc(uint8_t b) { return {2, kEsc, b}; }

constexpr Mods any{};
constexpr Mods ctrl{.ctrl = Mod::Down};
constexpr Mods no_ctrl{.ctrl = Mod::Up};
constexpr Mods both{.ctrl_alt = Mod::Down};
constexpr Mods alt{.alt = Mod::Down};
constexpr Mods alt_no_ctrl{.ctrl = Mod::Up, .alt = Mod::Down};
constexpr Mods shift{.shift = Mod::Down};
constexpr Mods no_shift{.shift = Mod::Up};

uint8_t& suppress_flag(S& s) {
  return s.services.suppress_next_char != nullptr ? *s.services.suppress_next_char : s.suppress_next_char;
}
bool take_suppress(S& s) {
  uint8_t& flag = suppress_flag(s);
  const bool was = flag != 0;
  flag = 0;
  return was;
}
void indicate(const S& s, std::string_view text) {
  if (s.services.status_indication) s.services.status_indication(text);
}

// ---- Local actions --------------------------------------------------------------------------
void left(C& c, S& s, const K&, const R&) { cursor_left(c, s); }
void right(C& c, S& s, const K&, const R&) { cursor_right(c, s); }
void up(C& c, S&, const K&, const R&) { cursor_up(c); }
void down(C& c, S& s, const K&, const R&) { line_feed(c, s); }
void home(C& c, S&, const K&, const R&) { cursor_home(c); }
void cr(C& c, S& s, const K&, const R&) { carriage_return(c, s); }
void clear(C& c, S& s, const K&, const R&) { clear_screen(c, s); }
void clear_and_normal(C& c, S& s, const K& k, const R& r) {
  clear(c, s, k, r);
  s.attribute = s.loaded_attribute = 0;
}
void normal(C&, S& s, const K&, const R&) { s.attribute = s.loaded_attribute = 0; }
void erase_line_keep(C& c, S&, const K&, const R&) { erase_to_line_end(c, true); }
void erase_page_keep(C& c, S&, const K&, const R&) { erase_to_page_end(c, true); }
void erase_line(C& c, S&, const K&, const R&) { erase_to_line_end(c, false); }
void erase_page(C& c, S&, const K&, const R&) { erase_to_page_end(c, false); }
void insert_char(C& c, S&, const K&, const R&) { verbs::insert_char(c); }
void insert_line(C& c, S&, const K&, const R&) { verbs::insert_line(c); }
void delete_char(C& c, S&, const K&, const R&) { verbs::delete_char(c); }
void delete_row(C& c, S&, const K&, const R&) { verbs::delete_line(c, c.cursor_row); }
void view_rows(C& c, S&, const K&, const R& r) {
  scroll_view_rows(c, r.arg == 0 ? 1 - c.draw.view_rows : r.arg == 1 ? c.draw.view_rows - 1 : r.arg == 2 ? -1 : 1);
}
void view_columns(C& c, S&, const K&, const R& r) {
  scroll_view_columns(c, r.arg == 0 ? 1 - c.draw.view_columns : r.arg == 1 ? c.draw.view_columns - 1 : r.arg == 2 ? -1 : 1);
}
// A seam of the services as a local action; an empty seam does nothing.
template <auto kSeam>
void call(C&, S& s, const K&, const R&) {
  if (s.services.*kSeam) (s.services.*kSeam)();
}
constexpr auto print_page = call<&EmulationServices::print_page>;
constexpr auto toggle_print_log = call<&EmulationServices::toggle_print_log>;
constexpr auto print_capture = call<&EmulationServices::print_capture>;
constexpr auto send_break = call<&EmulationServices::send_break>;
constexpr auto reopen = call<&EmulationServices::reopen_connection>;

// A typed character: sent in conversation mode, shown with local echo or in local mode.
void type_char(C& c, S& s, int ch) {
  if (ch <= 0 || ch > 255) return;
  const auto byte = static_cast<uint8_t>(ch);
  if (s.send_mode == 0) send_byte_to_host(s.services, byte);
  if ((c.local_mode != 0 || c.local_echo != 0) && byte >= ' ') s.rules->display(c, s, byte);
}
void type_escape(C& c, S& s, const K&, const R&) {
  suppress_flag(s) = 0;
  type_char(c, s, kEsc);
}

// Ctrl+Alt+L: into local mode (nothing sent, local echo on) or back.
void local_mode(C& c, S& s, const K&, const R&) {
  if (take_suppress(s)) return;
  if (c.local_mode == 0) {
    c.local_mode = 1;
    s.send_mode_saved = s.send_mode;
    s.echo_saved = c.local_echo;
    s.send_mode = kLocalSendMode;
    c.local_echo = 1;
    return indicate(s, "Local");
  }
  c.local_mode = 0;
  s.send_mode = s.send_mode_saved;
  c.local_echo = s.echo_saved;
  indicate(s, "Done");
}

// Function key arg (1-based): the lead byte, the key's code and the family's ending.
void function_key(C& c, S& s, const K& k, const R& r) {
  const FamilyRules& rules = *s.rules;
  const std::string_view codes = k.shift ? rules.function_codes_shifted : rules.function_codes;
  if (s.send_mode != 0 || r.arg < 1 || r.arg > codes.size()) return;
  const std::array<uint8_t, 2> head = {rules.function_lead, static_cast<uint8_t>(codes[r.arg - 1u])};
  send_to_host(s.services, head);
  send_to_host(s.services, rules.function_end(c));
}

constexpr R view(int vk, bool rows, uint8_t how) {
  return {vk, B, ctrl, When::Always, rows ? view_rows : view_columns, none, 0, how, "view"};
}
constexpr R fkey(int n) { return {kVkF1 + n - 1, B, any, When::Always, function_key, none, 0, static_cast<uint8_t>(n), "function key"}; }

constexpr R kRows[] = {
    // View keys: Ctrl with the paging and arrow keys moves the view; nothing is sent.
    view(kVkPrior, true, 0), view(kVkNext, true, 1), view(kVkHome, false, 0), view(kVkEnd, false, 1),
    view(kVkUp, true, 2), view(kVkDown, true, 3), view(kVkLeft, false, 2), view(kVkRight, false, 3),

    {kVkBack, B, both, When::Always, nullptr, one(kDel), kE, 0, "Ctrl+Alt+BS DEL"},
    {kVkBack, B, any, When::Always, left, one(kBs), kE, 0, "BS"},
    {kVkTab, V, shift, When::Always, nullptr, esc('0'), kE, 0, "Shift+Tab"},
    {kVkTab, B, any, When::Always, nullptr, one(kHt), kE, 0, "HT"},
    {kVkReturn, B, any, When::HostClosed, reopen, none, 0, 0, "Enter reopens a line the host closed"},
    {kVkReturn, B, any, When::Always, cr, one(kCr), kE, 0, "Enter CR"},
    {kVkPause, V, alt, When::Always, clear, one(kFf), kE, 0, "Alt+Pause clear screen"},
    {kVkPause, A, alt, When::Always, clear_and_normal, one(kSub), kE, 0, "Alt+Pause clear screen"},
    {kVkPause, A, any, When::Always, normal, none, kE, 0, "Pause normal attribute"},
    {kVkEnd, V, no_shift, When::Always, erase_line_keep, esc('K'), kE, 0, "End erase to line end"},
    {kVkEnd, V, shift, When::Always, erase_page_keep, esc('k'), kE, 0, "Shift+End erase to page end"},
    {kVkEnd, A, no_shift, When::Always, erase_line, esc('T'), kE, 0, "End erase to line end"},
    {kVkEnd, A, shift, When::Always, erase_page, esc('Y'), kE, 0, "Shift+End erase to page end"},
    {kVkHome, V, any, When::Always, home, one(kSoh), kE, 0, "Home"},
    {kVkHome, A, any, When::Always, home, one(kRs), kE, 0, "Home"},
    {kVkLeft, V, any, When::Always, left, one(kNak), kE, 0, "Left"},
    {kVkLeft, A, any, When::Always, left, one(kBs), kE, 0, "Left"},
    {kVkUp, V, any, When::Always, up, one(kSub), kE, 0, "Up"},
    {kVkUp, A, any, When::Always, up, one(kVt), kE, 0, "Up"},
    {kVkRight, V, any, When::Always, right, one(kAck), kE, 0, "Right"},
    {kVkRight, A, any, When::Always, right, one(kFf), kE, 0, "Right"},
    {kVkDown, B, any, When::Always, down, one(kLf), kE, 0, "Down"},

    {kVkPrint, B, ctrl, When::Always, toggle_print_log, none, 0, 0, "Ctrl+Print print log"},
    {kVkPrint, B, no_ctrl, When::Always, print_page, none, 0, 0, "Print print page"},
    {kVkSnapshot, B, ctrl, When::Always, toggle_print_log, none, 0, 0, "Ctrl+Print Screen print log"},
    {kVkSnapshot, B, no_ctrl, When::Always, print_page, none, 0, 0, "Print Screen print page"},

    {kVkInsert, V, no_shift, When::Always, insert_char, esc('F'), kE, 0, "Insert character"},
    {kVkInsert, V, shift, When::Always, insert_line, esc('M'), kE, 0, "Shift+Insert insert line"},
    {kVkInsert, A, any, When::Always, nullptr, none, 0, 0, "Insert: nothing"},
    {kVkDelete, V, both, When::Always, nullptr, one(kDel), kE, 0, "Ctrl+Alt+Del DEL"},
    {kVkDelete, V, alt, When::Always, left, one(kBs), kE, 0, "Alt+Del BS"},
    {kVkDelete, V, no_shift, When::Always, delete_char, esc('E'), kE, 0, "Del delete character"},
    {kVkDelete, V, shift, When::Always, delete_row, esc('l'), kE, 0, "Shift+Del delete row"},
    {kVkDelete, A, alt_no_ctrl, When::Always, left, one(kBs), kE, 0, "Alt+Del BS"},
    {kVkDelete, A, any, When::Always, nullptr, one(kDel), kE, 0, "Del DEL"},

    {kVkL, B, both, When::Always, local_mode, none, 0, 0, "Ctrl+Alt+L local mode"},
    {kVkAdd, B, both, When::Always, print_capture, none, kDrop, 0, "Ctrl+Alt+keypad + print capture"},
    {kVkAdd, B, ctrl, When::Always, toggle_print_log, none, kDrop, 0, "Ctrl+keypad + print log"},
    {kVkAdd, B, alt, When::Always, print_page, none, kDrop, 0, "Alt+keypad + print page"},
    {kVkScroll, B, any, When::Always, send_break, none, 0, 0, "Scroll Lock break"},
    {kVkEscape, B, any, When::Always, type_escape, none, 0, 0, "Esc"},

    fkey(1), fkey(2), fkey(3), fkey(4), fkey(5), fkey(6), fkey(7), fkey(8), fkey(9), fkey(10), fkey(11), fkey(12),
    {kVkF13, B, any, When::Always, nullptr, none, 0, 0, "F13: nothing"},
    {kVkF13 + 1, B, any, When::Always, nullptr, none, 0, 0, "F14: nothing"},
    {kVkF13 + 2, B, any, When::Always, nullptr, none, 0, 0, "F15: nothing"},
};

bool holds(When when, const S& s) {
  return when == When::Always || (s.services.connection_closed_by_host && s.services.connection_closed_by_host());
}

void run_row(C& c, S& s, const K& key, const R& row) {
  if (row.local != nullptr && ((row.flags & kE) == 0 || c.local_echo != 0)) row.local(c, s, key, row);
  if (row.sends.count > 0 && s.send_mode == 0) {
    const std::array<uint8_t, 2> out = {row.sends.b0, row.sends.b1};
    send_to_host(s.services, std::span<const uint8_t>(out.data(), std::min<size_t>(row.sends.count, out.size())));
  }
  if ((row.flags & kDrop) != 0) suppress_flag(s) = 1;
}

}  // namespace

void LineFamily::process_key(TerminalContext& context, int vk, int ch, bool shift_down, bool ctrl_down, bool alt_down,
                             bool both_down) {
  const KeyPress key{vk, ch, shift_down, ctrl_down, alt_down, both_down};
  LineState& s = *state_;
  const auto fits_state = [&](When when) { return holds(when, s); };
  if (const R* row = find_key_row(std::span<const R>(kRows), key, s.rules->member, fits_state)) return run_row(context, s, key, *row);
  if (take_suppress(s)) return;
  keyboard_char(context, ch);
}

void LineFamily::keyboard_char(TerminalContext& context, int ch) { type_char(context, *state_, ch); }

}  // namespace kivra::line
