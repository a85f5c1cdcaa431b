// The Data General keyboard: the key table (what each key sends, with and without Shift,
// Ctrl and Alt, and what it does locally under local echo), the function keys, the C keys,
// the view keys and local mode.
#include <array>
#include <string_view>

#include "terminal/emulation/dg_family.h"
#include "terminal/emulation/key_table.h"
#include "terminal/screen/renderer.h"

namespace kivra {
namespace {

// Turns a key press into bytes for the host and, where wanted, a local effect on the screen.
// process_key tries the function keys first, then the key table, and treats what is left as a
// typed character. A table row may run a local action, send its bytes, or both; local actions
// mostly reuse the parser's control codes, so a key acts on the screen as the same code from the
// host would. Sending is held back while send_inhibit is nonzero, which is how local mode cuts the
// keyboard off from the host.
constexpr int kVkClear = 12;
constexpr int kFunctionKeys = 15;
constexpr uint8_t kRs = 30;
constexpr uint8_t kLocalModeInhibit = 5;

// A ClosedByHost row fits only while the connection_closed_by_host service is set and answers
// true; without the service such a row is passed over.
enum class When : uint8_t { Always, ClosedByHost };
using KeyRow = KeyTableRow<DgState, uint8_t, When, std::string_view>;

// Row flags.
constexpr uint8_t kAsTyped = 1;        // sent as keyboard_char
constexpr uint8_t kSuppressChar = 2;   // the key press's character message is dropped
constexpr uint8_t kAlwaysLocal = 4;    // the local action runs without local echo too

// The code run locally is the row's argument, not the byte sent. Backspace sends 8 but runs 25,
// cursor left, because 8 would take the cursor to the window's home.
void local_control(TerminalContext& c, DgState& s, const KeyPress&, const KeyRow& row) { dg::run_control(c, s, row.arg); }
// Enter sends a single NL, yet locally runs CR and then NL, so both codes also reach the copy-out
// that those controls feed.
void local_new_line(TerminalContext& c, DgState& s, const KeyPress&, const KeyRow&) {
  dg::run_control(c, s, 13);
  dg::run_control(c, s, 10);
}
void reopen(TerminalContext&, DgState& s, const KeyPress&, const KeyRow&) {
  if (s.services.reopen_connection) s.services.reopen_connection();
}
void line_break(TerminalContext&, DgState& s, const KeyPress&, const KeyRow&) {
  if (s.services.send_break) s.services.send_break();
}
void indicate(DgState& s, std::string_view text) {
  if (s.services.status_indication) s.services.status_indication(text);
}
// Entering local mode saves the inhibit and echo values before overwriting them, and leaving puts
// them back, so echo that was on beforehand stays on. Echo is forced on meanwhile because the
// local actions of most rows depend on it.
void toggle_local(TerminalContext& c, DgState& s, const KeyPress&, const KeyRow&) {
  if (c.local_mode == 0) {
    c.local_mode = 1;
    s.saved_send_inhibit = s.send_inhibit;
    s.saved_local_echo = c.local_echo;
    s.send_inhibit = kLocalModeInhibit;
    c.local_echo = 1;
    return indicate(s, "Local");
  }
  c.local_mode = 0;
  s.send_inhibit = s.saved_send_inhibit;
  c.local_echo = s.saved_local_echo;
  indicate(s, "Done");
}
// Ctrl with a paging key moves the view and sends nothing.
void view_rows(TerminalContext& c, DgState&, const KeyPress&, const KeyRow& row) {
  const int page = c.draw.view_rows;
  // A page moves one row less than the view's height, so one row stays in sight: with 24 rows,
  // argument 0 gives -23 and 1 gives 23. Arguments 2 and 3 move a single row.
  scroll_view_rows(c, row.arg == 0 ? 1 - page : row.arg == 1 ? page - 1 : row.arg == 2 ? -1 : 1);
}
void view_columns(TerminalContext& c, DgState&, const KeyPress&, const KeyRow& row) {
  const int width = c.draw.view_columns;
  // Same scheme as view_rows, with the width: 80 columns give steps of -79 and 79, or one column
  // for arguments 2 and 3.
  scroll_view_columns(c, row.arg == 0 ? 1 - width : row.arg == 1 ? width - 1 : row.arg == 2 ? -1 : 1);
}

constexpr uint8_t kAll = 0x07;
// Puts no condition on the modifiers, while kPlain needs Shift, Ctrl and Alt up. Enter's rows rely
// on this: kPlain takes the bare key and the kNone row after it takes the rest.
constexpr Mods kNone{};
constexpr Mods kShift{.shift = Mod::Down};
constexpr Mods kNoShift{.shift = Mod::Up};
constexpr Mods kCtrl{.ctrl = Mod::Down};
constexpr Mods kAlt{.alt = Mod::Down};
constexpr Mods kCtrlAlt{.ctrl_alt = Mod::Down};
constexpr Mods kPlain{.shift = Mod::Up, .ctrl = Mod::Up, .alt = Mod::Up};

// Searched in order: the first row that fits the key press is taken.
constexpr KeyRow kKeys[] = {
    {kVkPrior, kAll, kCtrl, When::Always, view_rows, "", kAlwaysLocal, 0, "Ctrl+Page Up view up"},
    {kVkNext, kAll, kCtrl, When::Always, view_rows, "", kAlwaysLocal, 1, "Ctrl+Page Down view down"},
    {kVkUp, kAll, kCtrl, When::Always, view_rows, "", kAlwaysLocal, 2, "Ctrl+Up view up a row"},
    {kVkDown, kAll, kCtrl, When::Always, view_rows, "", kAlwaysLocal, 3, "Ctrl+Down view down a row"},
    {kVkHome, kAll, kCtrl, When::Always, view_columns, "", kAlwaysLocal, 0, "Ctrl+Home view left"},
    {kVkEnd, kAll, kCtrl, When::Always, view_columns, "", kAlwaysLocal, 1, "Ctrl+End view right"},
    {kVkLeft, kAll, kCtrl, When::Always, view_columns, "", kAlwaysLocal, 2, "Ctrl+Left view left a column"},
    {kVkRight, kAll, kCtrl, When::Always, view_columns, "", kAlwaysLocal, 3, "Ctrl+Right view right a column"},
    {kVkBack, kAll, kCtrlAlt, When::Always, nullptr, "\x7f", 0, 0, "Ctrl+Alt+Backspace DEL"},
    {kVkBack, kAll, kNone, When::Always, local_control, "\b", 0, 25, "Backspace"},
    {kVkTab, kAll, kNone, When::Always, nullptr, "\t", 0, 0, "Tab"},
    {kVkReturn, kAll, kNone, When::ClosedByHost, reopen, "", kAlwaysLocal, 0, "Enter reopens the connection"},
    {kVkReturn, kAll, kPlain, When::Always, local_new_line, "\n", 0, 0, "Enter NL"},
    {kVkReturn, kAll, kNone, When::Always, local_control, "\r", 0, 13, "Shift/Ctrl/Alt+Enter CR"},
    {kVkEscape, kAll, kShift, When::Always, nullptr, "\x1e", kAsTyped | kSuppressChar, 0, "Shift+Esc RS"},
    {kVkEscape, kAll, kNone, When::Always, nullptr, "\x1b", kAsTyped | kSuppressChar, 0, "Esc"},
    {kVkClear, kAll, kAlt, When::Always, local_control, "\f", 0, 12, "Alt+Clear erase window"},
    {kVkPause, kAll, kAlt, When::Always, local_control, "\f", 0, 12, "Alt+Pause erase window"},
    {kVkEnd, kAll, kNone, When::Always, local_control, "\v", 0, 11, "End erase to end of line"},
    {kVkHome, kAll, kShift, When::Always, nullptr, "\x1e\b", 0, 0, "Shift+Home"},
    {kVkHome, kAll, kNone, When::Always, local_control, "\b", 0, 8, "Home"},
    {kVkLeft, kAll, kShift, When::Always, nullptr, "\x1e\x19", 0, 0, "Shift+Left"},
    {kVkLeft, kAll, kNone, When::Always, local_control, "\x19", 0, 25, "Left"},
    {kVkUp, kAll, kShift, When::Always, nullptr, "\x1e\x17", 0, 0, "Shift+Up"},
    {kVkUp, kAll, kNone, When::Always, local_control, "\x17", 0, 23, "Up"},
    {kVkRight, kAll, kShift, When::Always, nullptr, "\x1e\x18", 0, 0, "Shift+Right"},
    {kVkRight, kAll, kNone, When::Always, local_control, "\x18", 0, 24, "Right"},
    {kVkDown, kAll, kShift, When::Always, nullptr, "\x1e\x1a", 0, 0, "Shift+Down"},
    {kVkDown, kAll, kNone, When::Always, local_control, "\x1a", 0, 26, "Down"},
    {kVkSnapshot, kAll, kAlt, When::Always, nullptr, "\x1e\x11", 0, 0, "Alt+Print Screen print window"},
    {kVkDelete, kAll, kCtrlAlt, When::Always, nullptr, "\x7f", 0, 0, "Ctrl+Alt+Delete DEL"},
    {kVkDelete, kAll, kAlt, When::Always, local_control, "\x19", 0, 25, "Alt+Delete"},
    {kVkDelete, kAll, kNone, When::Always, nullptr, "\x7f", 0, 0, "Delete"},
    {kVkInsert, kAll, kNone, When::Always, nullptr, "", 0, 0, "Insert"},
    {kVkL, kAll, kCtrlAlt, When::Always, toggle_local, "", kAlwaysLocal | kSuppressChar, 0, "Ctrl+Alt+L local mode"},
    {kVkScroll, kAll, kNone, When::Always, line_break, "", kAlwaysLocal, 0, "Scroll Lock break"},
};

// Uses the flag lent by the services when there is one, so that the other holder sees the same
// value; otherwise the family's own.
uint8_t& suppress_flag(DgState& s) {
  return s.services.suppress_next_char != nullptr ? *s.services.suppress_next_char : s.suppress_next_char;
}

void send_bytes(DgState& s, std::string_view bytes) {
  if (s.send_inhibit == 0) send_to_host(s.services, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Function key n (1..15): RS and base + n, n = 15 counting as 0.
void send_function_key(DgState& s, int n, bool shift, bool ctrl) {
  // F1 sends RS 113 alone, RS 97 with Shift, RS 49 with Ctrl and RS 33 with both. Key 15 wraps to
  // 0 and so sends the base itself, 112 when no modifier is down.
  const int base = ctrl ? (shift ? 32 : 48) : (shift ? 96 : 112);
  const std::array<char, 2> out = {static_cast<char>(kRs), static_cast<char>(base + (n % kFunctionKeys))};
  send_bytes(s, std::string_view(out.data(), out.size()));
}

// The function key a key press is, 0 for none: F1..F15, and Alt+F3..F5 as keys 13..15.
int function_key_of(const KeyPress& key) {
  if (key.vk < kVkF1 || key.vk >= kVkF1 + kFunctionKeys) return 0;
  const int n = key.vk - kVkF1 + 1;
  // Alt+F3 gives 13 and Alt+F5 gives 15, the same keys as F13 and F15.
  if (key.alt && n >= 3 && n <= 5) return n + 10;
  return n;
}

}  // namespace

void DataGeneralFamily::process_key(TerminalContext& context, int vk, int ch, bool shift, bool ctrl, bool alt, bool ctrl_alt) {
  const KeyPress key{vk, ch, shift, ctrl, alt, ctrl_alt};
  // Function keys return before the table is searched, so they have no local action, leave the
  // suppress flag alone and need no flush.
  if (const int n = function_key_of(key); n != 0) return send_function_key(state_, n, shift, ctrl);
  const auto holds = [&](When when) {
    return when == When::Always ||
           (state_.services.connection_closed_by_host && state_.services.connection_closed_by_host());
  };
  // Row order settles overlaps: Ctrl+Up meets its view row before the general Up row, and Enter on
  // a closed connection meets the reopen row before the one that sends NL.
  const KeyRow* row = find_key_row(std::span<const KeyRow>(kKeys), key, uint8_t{1}, holds);
  if (row == nullptr) {
    uint8_t& suppress = suppress_flag(state_);
    // The flag works once: it is cleared here and the character dropped, so the one after it is
    // handled as usual.
    if (suppress != 0) {
      suppress = 0;
      return;
    }
    return keyboard_char(context, ch);
  }
  // Only local echo is tested, not local mode; that suffices because toggle_local switches echo on
  // together with the mode.
  if (row->local != nullptr && ((row->flags & kAlwaysLocal) != 0 || context.local_echo != 0)) row->local(context, state_, key, *row);
  if ((row->flags & kAsTyped) != 0) {
    // Going through keyboard_char applies its own inhibit test and local display, which send_bytes
    // would not do for the screen.
    for (char c : row->sends) keyboard_char(context, static_cast<uint8_t>(c));
  } else {
    send_bytes(state_, row->sends);
  }
  if ((row->flags & kSuppressChar) != 0) suppress_flag(state_) = 1;
  dg::flush(context, state_);
}

// C1..C4: RS and 91 + n, or 96 + n with Shift.
void DataGeneralFamily::send_c_key(TerminalContext&, int n, bool shift) {
  // Unshifted keys send RS 92 to RS 95, shifted ones RS 97 to RS 100; any other number sends
  // nothing.
  if (n < 1 || n > 4) return;
  const std::array<char, 2> out = {static_cast<char>(kRs), static_cast<char>((shift ? 96 : 91) + n)};
  send_bytes(state_, std::string_view(out.data(), out.size()));
}

}  // namespace kivra
