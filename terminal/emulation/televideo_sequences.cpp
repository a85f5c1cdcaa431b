// The Televideo group's sequence tables. One row per (byte, members) pair: the byte that selects
// it, the members that honour it, what follows, the command and a mnemonic. A byte listed for
// other members only is ignored and recorded as unknown.
//
// Member sets used in the rows: T = kTelevideo (910 .. 955), W = kWyse, H = kHazeltine
// (Hazeltine 1500 and Zentec), P = kPcTerm.
//
// Commands that answer the host with screen contents, print, write the status and label lines
// or program keys are in televideo_reports.cpp.
#include <algorithm>
#include <array>

#include "terminal/emulation/address.h"
#include "terminal/emulation/televideo_internal.h"
#include "terminal/screen/palette.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"

namespace kivra {
namespace {

// Maps host bytes to screen actions for a family of related terminals through three constant
// tables, one each for plain control bytes, bytes after ESC and bytes after a tilde. A row pairs a
// member mask with a parameter form and a handler, and the handler receives the context, the group
// state and the collected bytes. Forms with no fixed shape use step functions, which take one byte
// at a time, count or keep it in s.collect, and say whether more is wanted. Handlers mostly
// forward to the tvg verbs, so side effects such as log copies and mark clearing happen there. The
// accessors at the end expose the tables.
constexpr uint8_t kAck = 6;
constexpr uint8_t kEm = 25;
constexpr uint8_t kCr = 13;
constexpr uint8_t kDel = 127;
constexpr uint8_t kSpace = ' ';

constexpr uint16_t T = kTelevideo;
constexpr uint16_t W = kWyse;
constexpr uint16_t H = kHazeltine;
constexpr uint16_t P = kPcTerm;
constexpr uint16_t kAll = kAllMembers;

// A missing parameter reads as 0, so handlers can index without checking the size. A handler
// therefore cannot tell an absent byte from a NUL: e_duplex ignores both, while e_fill_char takes
// both as a request for clear_char.
uint8_t arg(const Sequence& q, size_t i) { return i < q.bytes.size() ? q.bytes[i] : uint8_t{0}; }

using C = TerminalContext;
using S = TelevideoState;
using Q = Sequence;

// ---- Shared pieces ------------------------------------------------------------------------

void print_page_then_ack(C& c, S& s) {
  // Services are optional callbacks, so each is tested before the call. The ACK depends on
  // ack_mode alone: it goes out after the callback returns, and also when no print callback is
  // set, so a host waiting for it is still answered.
  if (s.services.print_page) s.services.print_page();
  if (c.ack_mode != 0) send_byte_to_host(s.services, kAck);
}

void print_log(S& s, bool on) {
  if (s.services.print_log) s.services.print_log(on);
}

// The indication and the flag change together, here and in keyboard_lock. Code that wrote
// keyboard_locked directly would leave the display showing the old state.
void keyboard_unlock(C& c) {
  show_keyboard_lock(c, false);
  c.keyboard_locked = 0;
}

void keyboard_lock(C& c) {
  show_keyboard_lock(c, true);
  c.keyboard_locked = 1;
}

void clear_all_tab_stops(C& c) {
  // Stops are indexed by the 1-based cursor column. Column 1 is set again after the wipe, so
  // "clear all" leaves that one stop instead of an empty array.
  c.tab_stops.fill(0);
  c.tab_stops[1] = 1;
}

// Protect off, insert mode off and the screen cleared with ch.
void clear_unprotected(C& c, S& s, uint8_t ch) {
  // Protection must go off before the clear. tvg::clear_with unsets the marked block only while
  // protect_enabled is 0, so clearing first would keep old marks whenever the host had protection
  // on. The insert indication is touched only if insert mode was on.
  tvg::protect_off(c);
  tvg::set_insert_mode(c, false);
  tvg::clear_with(c, s, ch);
}

// Mode setting c (ESC . c for T and P, ESC GRAVE c for W and H).
void mode_setting(C& c, uint8_t code) {
  // The codes fall into three groups: 6, 7, A and B replace the attribute used for protected
  // cells, with B combining inverse and low; colon and semicolon select the column width; N and O
  // switch attribute_active. An unlisted code changes nothing, and neither does the 0 that arg
  // gives for a missing byte.
  switch (code) {
    case '6': c.protect_attribute = kAttrInverse; break;
    case '7': c.protect_attribute = kAttrLow; break;
    case 'A': c.protect_attribute = 0; break;
    case 'B': c.protect_attribute = kAttrInverse | kAttrLow; break;
    case ':': tvg::set_wide_mode(c, false); break;
    case ';': tvg::set_wide_mode(c, true); break;
    case 'N': c.attribute_active = 0; break;
    case 'O': c.attribute_active = 1; break;
    default: break;
  }
}

// Wyse colour setting: slot s, colour byte k.
void wyse_colour(C& c, uint8_t slot_byte, uint8_t k) {
  // Three of the slots answer to two codes each, for example '1' and '5' both set HighInverse. An
  // unknown slot byte returns before any colour changes, which also avoids the full redraw below.
  ColourSlot slot_id{};
  switch (slot_byte) {
    case '0': slot_id = ColourSlot::High; break;
    case '1': case '5': slot_id = ColourSlot::HighInverse; break;
    case '2': slot_id = ColourSlot::Low; break;
    case '3': case '6': slot_id = ColourSlot::Underline; break;
    case '4': case '7': slot_id = ColourSlot::LowInverse; break;
    default: return;
  }
  // The low three bits of k choose the colour, shifted round by one: 0 gives 7, and n from 1 to 7
  // gives n - 1.
  constexpr std::array<uint8_t, 8> kColourOf = {7, 0, 1, 2, 3, 4, 5, 6};
  uint32_t m = kColourOf[k & 7u];
  // With bits 3 and 4 both clear the colour comes from the upper eight palette entries. For k =
  // 'A' (0x41) the low bits give 1, so m is 0; 0x41 & 0x18 is 0, so the index is 8. For k = '1'
  // (0x31) m is also 0, but 0x31 & 0x18 is 0x10, so the index stays 0.
  uint32_t index = (k & 0x18u) == 0 ? m + 8 : m;
  c.draw.colour_slots[static_cast<size_t>(slot_id)] = palette_colour(index);
  // The attribute numbers in the cells have not changed, only the colour behind them, so a cached
  // attribute would still look current. Dropping it before the redraw forces the colours to be
  // worked out afresh; the redraw is needed because text already on the screen uses the slot too.
  c.draw.cached_attribute = kNoCachedAttribute;
  tvg::redraw_rows(c, 1, kScreenRows);
}

// ---- Control characters -------------------------------------------------------------------

void k_answerback(C& c, S& s, const Q&) { send_answerback(c, s.services); }
void k_beep(C&, S& s, const Q&) { if (s.services.beep) s.services.beep(); }
void k_left(C& c, S&, const Q&) { tvg::cursor_left(c); }
void k_tab(C& c, S&, const Q&) { tvg::tab(c); }
void k_line_feed(C& c, S& s, const Q&) { tvg::line_feed(c, s); }
void k_up(C& c, S&, const Q&) { tvg::cursor_up(c); }
void k_up_wrapping(C& c, S&, const Q&) { tvg::cursor_up_wrapping(c); }
// Takes the state, unlike the other cursor moves here, because tvg::cursor_right copies an LF to
// the print log when the shared verb returns true.
void k_right(C& c, S& s, const Q&) { tvg::cursor_right(c, s); }
void k_down(C& c, S&, const Q&) { tvg::cursor_down(c); }
// With newline_on_cr set, one CR gives a carriage return and a line feed, and both are copied to
// the log. A host that sends CR LF in this mode moves down twice, since the LF is still handled by
// its own row.
void k_return(C& c, S& s, const Q&) {
  tvg::carriage_return(c, s);
  if (s.newline_on_cr) tvg::line_feed(c, s);
}
void k_unlock(C& c, S&, const Q&) { keyboard_unlock(c); }
void k_lock(C& c, S&, const Q&) { keyboard_lock(c); }
void k_log_on(C&, S& s, const Q&) { print_log(s, true); }
void k_log_off(C&, S& s, const Q&) { print_log(s, false); }
void k_erase_line_spaces(C& c, S&, const Q&) { tvg::erase_to_line_end(c, kSpace); }
void k_erase_page_spaces(C& c, S&, const Q&) { tvg::erase_to_page_end(c, kSpace); }
void k_clear_spaces(C& c, S& s, const Q&) { tvg::clear_with(c, s, kSpace); }
// Only records that a lead-in was seen; the choice of command waits for the next byte. The lead-in
// table uses this handler for ESC as well, so ESC ESC starts the sequence again instead of ending
// it.
void k_lead_in(C&, S& s, const Q&) { s.esc_state = EscState::LeadIn; }
void k_home(C& c, S&, const Q&) { tvg::cursor_home(c); }
void k_newline(C& c, S& s, const Q&) {
  tvg::carriage_return(c, s);
  tvg::line_feed(c, s);
}
// The tilde is the Hazeltine lead-in unless "Hzltn esc" made ESC the lead-in.
void k_tilde(C& c, S& s, const Q&) {
  // The table row applies to all members, so s.lead_in alone decides between command and text. The
  // pending tilde has a flag of its own, separate from esc_state, because the byte after it
  // belongs to a different table from the byte after ESC.
  if (s.lead_in == '~') {
    s.tilde_pending = true;
  } else {
    tvg::display(c, s, '~');
  }
}

// CAN: the bytes after it go through the ZMODEM start rule. A first byte that is not part of a
// start is shown as it is, control bytes too; a byte that breaks the start later shows the held
// bytes and is then handled.
StepResult can_step(C& c, S& s, uint8_t b) {
  const ZmodemStart::Result result = s.zmodem_start.take(b);
  switch (result.step) {
    case ZmodemStart::Step::Held: return StepResult::More;
    case ZmodemStart::Step::Started:
      if (s.services.start_zmodem_receive) s.services.start_zmodem_receive();
      return StepResult::Done;
    case ZmodemStart::Step::Broken: break;
  }
  // No held bytes means b is the very first byte after CAN. It is displayed and used up here, so a
  // control byte in this position appears as a character and does not act.
  if (result.held.empty()) {
    tvg::display(c, s, b);
    return StepResult::Done;
  }
  for (const char held : result.held) tvg::display(c, s, static_cast<uint8_t>(held));
  // b itself has not been shown or used yet. Reprocess hands it back as ordinary input, so an ESC
  // that breaks the start still opens a sequence; Done would swallow it.
  return StepResult::Reprocess;
}

// A byte may have several rows as long as their member sets do not overlap. CAN shows this:
// print-only for W, erase to line end for the 950 and 955, and the ZMODEM check for the rest. That
// last row has no handler because can_step does all the work itself. When adding a member to one
// row, take it out of the other rows for the same byte.
constexpr std::array kControlRows = {
    SequenceRow{5, H, nothing(), tvr::r_cursor_report_hazeltine, "ENQ cursor report (Hazeltine form)"},
    SequenceRow{5, T | W | P, nothing(), k_answerback, "ENQ answerback"},
    SequenceRow{7, kAll, nothing(), k_beep, "BEL"},
    SequenceRow{8, kAll, nothing(), k_left, "BS cursor left"},
    SequenceRow{9, kAll, nothing(), k_tab, "HT tab"},
    SequenceRow{10, kAll, nothing(), k_line_feed, "LF"},
    SequenceRow{11, T | P, nothing(), k_up, "VT cursor up"},
    SequenceRow{11, W, nothing(), k_up_wrapping, "VT cursor up, from row 1 to row 24"},
    SequenceRow{12, T | W | P, nothing(), k_right, "FF cursor right"},
    SequenceRow{13, kAll, nothing(), k_return, "CR"},
    SequenceRow{14, W, nothing(), k_unlock, "SO keyboard unlock"},
    SequenceRow{15, W, nothing(), k_lock, "SI keyboard lock"},
    SequenceRow{16, H, nothing(), k_right, "DLE cursor right"},
    SequenceRow{18, kAll, nothing(), k_log_on, "DC2 print log on"},
    SequenceRow{20, kAll, nothing(), k_log_off, "DC4 print log off"},
    SequenceRow{22, P | kT925 | kT950 | kT955, nothing(), k_down, "SYN cursor down"},
    SequenceRow{24, W, nothing(), tvr::r_print_only_on, "CAN print-only on"},
    SequenceRow{24, kT950 | kT955, nothing(), k_erase_line_spaces, "CAN erase to line end"},
    SequenceRow{24, kT910 | kT920 | kT925 | H | P, step(can_step, false), nullptr, "CAN ZMODEM start"},
    SequenceRow{26, T | W | P, nothing(), k_clear_spaces, "SUB clear screen"},
    SequenceRow{27, kAll, nothing(), k_lead_in, "ESC lead-in"},
    SequenceRow{30, kAll, nothing(), k_home, "RS home"},
    SequenceRow{31, kAll, nothing(), k_newline, "US CR LF"},
    SequenceRow{126, kAll, nothing(), k_tilde, "~ Hazeltine lead-in or shown"},
};

// ---- Hazeltine commands -------------------------------------------------------------------

void z_ack_if_mode(C& c, S& s, const Q&) {
  if (c.ack_mode != 0) send_byte_to_host(s.services, kAck);
}
void z_delete_row(C& c, S&, const Q&) { tvg::delete_line(c, c.cursor_row); }
void z_back_tab(C& c, S&, const Q&) { tvg::back_tab(c); }
void z_clear_spaces(C& c, S& s, const Q&) { clear_unprotected(c, s, kSpace); }
// Sets protect_mode only; protect_enabled is a separate switch. Both tvg::protect_on and
// tvg::protect_off reset protect_mode to 0, so order matters to the host: ESC & then ESC ) leaves
// protect_mode at 1, while the reverse order leaves it at 0.
void z_write_protect_on(C& c, S&, const Q&) { c.protect_mode = 1; }
void z_write_protect_off(C& c, S&, const Q&) { c.protect_mode = 0; }
void z_insert_line(C& c, S&, const Q&) { tvg::insert_line(c); }
// Does not use clear_unprotected because insert mode is left as it is here. Protection still goes
// off first, so that the clear also unsets the marked block.
void z_clear_clear_char(C& c, S& s, const Q&) {
  tvg::protect_off(c);
  tvg::clear_with(c, s, c.clear_char);
}
// Protection is turned on before the clear, so tvg::clear_with sees protect_enabled set and keeps
// the marked block. Unlike e_protect_on, this leaves scroll and insert mode alone.
void z_protect_and_clear(C& c, S& s, const Q&) {
  tvg::protect_on(c);
  tvg::clear_with(c, s, kSpace);
}
void z_address(C& c, S&, const Q& q) {
  // decode_address gives an empty result for a pair it cannot turn into a position, and the cursor
  // then stays where it was. The width mode is passed along because it bears on which columns are
  // valid.
  if (auto at = decode_address(kHazeltineAddress, arg(q, 0), arg(q, 1), c.wide_mode != 0)) {
    tvg::move_cursor_to(c, at->row, at->col);
  }
}

// A row with a null handler is a known command that does nothing for that member, which is
// different from having no row, where the byte would be recorded as unknown. SI and CAN use this
// for kZentec, while kHz1500 erases with the same bytes.
constexpr std::array kHazeltineRows = {
    SequenceRow{5, kZentec, nothing(), tvr::r_cursor_report_hazeltine, "~ENQ cursor report (Hazeltine form)"},
    SequenceRow{5, kHz1500, nothing(), z_ack_if_mode, "~ENQ ACK"},
    SequenceRow{6, kZentec, nothing(), k_unlock, "~ACK keyboard unlock"},
    SequenceRow{11, H, nothing(), k_down, "~VT cursor down"},
    SequenceRow{12, H, nothing(), k_up, "~FF cursor up"},
    SequenceRow{15, kHz1500, nothing(), k_erase_line_spaces, "~SI erase to line end"},
    SequenceRow{15, kZentec, nothing(), nullptr, "~SI nothing"},
    SequenceRow{17, H, bytes(2), z_address, "~DC1 cursor address"},
    SequenceRow{18, H, nothing(), k_home, "~DC2 home"},
    SequenceRow{19, H, nothing(), z_delete_row, "~DC3 delete row"},
    SequenceRow{20, H, nothing(), z_back_tab, "~DC4 back tab"},
    SequenceRow{21, kZentec, nothing(), k_lock, "~NAK keyboard lock"},
    SequenceRow{23, H, nothing(), z_clear_spaces, "~ETB protect off, clear"},
    SequenceRow{24, kHz1500, nothing(), k_erase_page_spaces, "~CAN erase to page end"},
    SequenceRow{24, kZentec, nothing(), nullptr, "~CAN nothing"},
    SequenceRow{25, H, nothing(), z_write_protect_on, "~EM write protect (background)"},
    SequenceRow{26, H, nothing(), z_insert_line, "~SUB insert line"},
    SequenceRow{28, H, nothing(), z_clear_clear_char, "~FS protect off, clear with clear_char"},
    SequenceRow{29, H, nothing(), z_protect_and_clear, "~GS protect on, clear unprotected"},
    SequenceRow{31, H, nothing(), z_write_protect_off, "~US write protect off (foreground)"},
    SequenceRow{'*', H, nothing(), tvr::r_print_only_on, "~* print-only on"},
};

// ---- Lead-in sequences --------------------------------------------------------------------

void e_full_reset(C& c, S& s, const Q&) {
  tvg::clear_with(c, s, kSpace);
  // Scrolling and wrapping return to their configured defaults, not to fixed values, so a reset
  // keeps the settings chosen for the session.
  c.scroll_mode = c.scroll_mode_default;
  c.auto_wrap = c.auto_wrap_default;
  televideo_group_reset(c, s);
  tvg::set_insert_mode(c, false);
}
void e_attribute_unprotected(C& c, S&, const Q& q) { tvg::set_unprotected_attributes(c, arg(q, 0)); }
void e_graphics_on(C&, S& s, const Q&) { s.graphics_mode = true; }
void e_graphics_off(C&, S& s, const Q&) { s.graphics_mode = false; }
void e_protect_on(C& c, S&, const Q&) {
  // Scrolling and insert mode go off because either could move cells out of a protected layout.
  // tvg::protect_off later sets scroll_mode to its default, not to the value it had here:
  // scrolling turned off by ESC N may be on again after ESC & and ESC '.
  c.scroll_mode = 0;
  tvg::set_insert_mode(c, false);
  tvg::protect_on(c);
}
void e_protect_off(C& c, S&, const Q&) { tvg::protect_off(c); }
void e_write_protect_off(C& c, S&, const Q&) {
  // Differs from z_write_protect_off by also making the current attribute active, so the two
  // handlers cannot stand in for each other.
  c.protect_mode = 0;
  c.attribute_active = 1;
}
void e_clear_clear_char(C& c, S& s, const Q&) { clear_unprotected(c, s, c.clear_char); }
void e_mode_setting(C& c, S&, const Q& q) { mode_setting(c, arg(q, 0)); }
void e_fill(C& c, S&, const Q& q) { tvg::fill_screen(c, arg(q, 0)); }
void e_clear_tabs(C& c, S&, const Q&) { clear_all_tab_stops(c); }
void e_auto_wrap_off(C& c, S&, const Q&) { c.auto_wrap = 0; }
void e_auto_wrap_on(C& c, S&, const Q&) { c.auto_wrap = 1; }
// The 1-based cursor column is used directly as the index, matching clear_all_tab_stops, so slot 0
// is not a column.
void e_set_tab(C& c, S&, const Q&) { c.tab_stops[static_cast<size_t>(int{c.cursor_col})] = 1; }
void e_clear_tab(C& c, S&, const Q&) { c.tab_stops[static_cast<size_t>(int{c.cursor_col})] = 0; }
void e_newline_on(C&, S& s, const Q&) { s.newline_on_cr = true; }
void e_newline_off(C&, S& s, const Q&) { s.newline_on_cr = false; }
// A mark is only a row and column, not a copy of the text. Start and end are set independently,
// and any clear made with protection off resets both, so a host has to mark again after clearing.
void e_mark_start(C& c, S& s, const Q&) { s.mark_start = {c.cursor_row, c.cursor_col}; }
void e_mark_end(C& c, S& s, const Q&) { s.mark_end = {c.cursor_row, c.cursor_col}; }
void e_clear_with_clear_char(C& c, S& s, const Q&) { tvg::clear_with(c, s, c.clear_char); }
void e_address(C& c, S&, const Q& q) {
  // The number of collected bytes tells the two forms apart. With three bytes the column is the
  // third one and the middle byte is not used; with two it is the second. Reading index 1 in both
  // cases would decode the wrong byte in the wide form.
  bool wide_form = q.bytes.size() == 3;
  const AddressForm& form = wide_form ? kTelevideoWideAddress : kTelevideoAddress;
  if (auto at = decode_address(form, arg(q, 0), arg(q, wide_form ? 2 : 1), c.wide_mode != 0)) {
    tvg::move_cursor_to(c, at->row, at->col);
  }
}
void e_block_mode(C& c, S&, const Q&) {
  show_block_mode(c);
  c.block_mode = 1;
  // Block mode forces local echo on without saving the old value. e_conversation restores
  // local_echo_saved, and e_duplex changes local_echo alone, so a duplex setting sent by the host
  // is not what comes back after a round through block mode.
  c.local_echo = 1;
}
void e_conversation(C& c, S& s, const Q&) {
  show_conversation_mode(c);
  c.block_mode = 0;
  c.local_echo = s.local_echo_saved;
}
void e_duplex(C& c, S&, const Q& q) {
  if (arg(q, 0) == 'F') c.local_echo = 0;
  if (arg(q, 0) == 'H') c.local_echo = 1;
}
void e_insert_line(C& c, S&, const Q&) { tvg::insert_line(c); }
void e_embedded(C& c, S& s, const Q& q) { tvg::embedded_attribute(c, s, arg(q, 0)); }
void e_non_embedded(C& c, S&, const Q& q) { tvg::non_embedded_attribute(c, arg(q, 0)); }
// The Wyse takes attributes in a cell unless "Wyse 60 attr" says they take none.
void e_wyse_attribute(C& c, S& s, const Q& q) {
  // The flag is switched by the host itself through e_wyse_mode, codes '0' and '1', so the same
  // ESC G byte can change meaning within a session.
  if (c.wyse60_attributes != 0) return tvg::non_embedded_attribute(c, arg(q, 0));
  tvg::embedded_attribute(c, s, arg(q, 0));
}
void e_toggle_scroll(C& c, S&, const Q&) { c.scroll_mode = c.scroll_mode != 0 ? 0 : 1; }
void e_graphics_char(C& c, S& s, const Q& q) {
  uint8_t code = arg(q, 0);
  // Codes 2 and 3 switch the same graphics_mode flag as ESC $ and ESC %, and draw nothing. Any
  // other code, 0 included, is drawn as a single glyph without changing the mode.
  if (code == 2) {
    s.graphics_mode = true;
  } else if (code == 3) {
    s.graphics_mode = false;
  } else {
    tvg::display_glyph(c, s, code);
  }
}
void e_back_tab(C& c, S&, const Q&) { tvg::back_tab(c); }
void e_print_page(C& c, S& s, const Q&) { print_page_then_ack(c, s); }
void e_scroll_off(C& c, S&, const Q&) { c.scroll_mode = 0; }
void e_scroll_on(C& c, S&, const Q&) { c.scroll_mode = 1; }
void e_insert_char(C& c, S&, const Q&) { tvg::insert_char(c); }
void e_delete_row(C& c, S&, const Q&) { tvg::delete_line(c, c.cursor_row); }
void e_blank_column(C& c, S&, const Q&) { tvg::blank_column_down(c); }
void e_delete_char(C& c, S&, const Q&) { tvg::delete_char(c); }
void e_insert_on(C& c, S&, const Q&) { tvg::set_insert_mode(c, true); }
void e_insert_on_unless_protected(C& c, S&, const Q&) {
  // Ignored while protection is on, which fits e_protect_on turning insert mode off. ESC Z,
  // through e_insert_on, makes no such test.
  if (c.protect_enabled == 0) tvg::set_insert_mode(c, true);
}
void e_insert_off(C& c, S&, const Q&) { tvg::set_insert_mode(c, false); }
void e_send_0_a(C&, S& s, const Q&) {
  // The reply starts with a NUL, so it is sent as a two-byte array; handled as a C string it would
  // be empty.
  constexpr std::array<uint8_t, 2> kReply = {0, 'a'};
  send_to_host(s.services, kReply);
}
void e_csi(C& c, S& s, const Q& q) { run_csi(c, s, arg(q, 0)); }
void e_cursor_row(C& c, S&, const Q& q) {
  if (auto row = decode_axis(AxisCoding::RowOffset31, arg(q, 0), c.wide_mode != 0)) {
    tvg::move_cursor_to(c, *row, c.cursor_col);
  }
}
void e_cursor_column(C& c, S&, const Q& q) {
  if (auto column = decode_axis(AxisCoding::ColumnOffset31, arg(q, 0), c.wide_mode != 0)) {
    tvg::move_cursor_to(c, c.cursor_row, *column);
  }
}
void e_decimal_address(C& c, S& s, const Q& q) {
  const TelevideoState::Collect& k = s.collect;
  // The row, the column and the have_row flag were gathered in s.collect while the digits arrived,
  // and only the closing byte comes through arg. Without a row, or with a closing byte other than
  // 'C', the command is dropped and the cursor stays.
  if (arg(q, 0) != 'C' || !k.have_row) return;
  auto row = static_cast<int>(k.row_value);
  auto column = static_cast<int>(k.value);
  // Columns 1..132 are taken in either column mode; in 80 columns one past the screen puts
  // the cursor in the last column, where a character written there would land anyway.
  if (row >= 1 && row <= kPageRows && column >= 1 && column <= kRowCells) {
    // Traced in 80 columns: column 100 passes the range test, then min(100, 80) puts the cursor in
    // column 80; in 132 columns it stays at 100. Clamping c.columns to at least 1 keeps the result
    // a valid column even if the width were 0.
    tvg::move_cursor_to(c, row, std::min(column, std::clamp(int{c.columns}, 1, kRowCells)));
  }
}
// A zero byte selects clear_char as it is now. The value is copied, so a later change of
// clear_char does not reach fill_char.
void e_fill_char(C& c, S& s, const Q& q) { s.fill_char = arg(q, 0) != 0 ? arg(q, 0) : c.clear_char; }
void e_wyse_mode(C& c, S& s, const Q& q) {
  // The codes work in pairs, one to set and one to undo. '4' and '5' drive the same newline_on_cr
  // flag that ESC 9 and ESC 8 drive for P, and k_return reads it.
  switch (arg(q, 0)) {
    case '0': c.wyse60_attributes = 0; break;
    case '1': c.wyse60_attributes = 1; break;
    case '2': s.attribute_to_page_end = true; break;
    case '3': s.attribute_to_page_end = false; break;
    case '4': s.newline_on_cr = false; break;
    case '5': s.newline_on_cr = true; break;
    default: break;
  }
}
void e_reverse_line_feed(C& c, S&, const Q&) { tvg::reverse_line_feed(c); }
void e_attribute_bit(C& c, uint8_t bit, bool on) {
  // The operators widen to int, and ~bit is negative there, so the result is cast back to one
  // byte. Only the given bit changes: clearing 0x04 from 0x05 leaves 0x01. attribute_active is set
  // even when a bit is cleared, so that the remaining bits take effect.
  c.current_attribute = static_cast<uint8_t>(on ? c.current_attribute | bit : c.current_attribute & ~bit);
  c.attribute_active = 1;
}
void e_inverse_on(C& c, S&, const Q&) { e_attribute_bit(c, kAttrInverse, true); }
void e_inverse_off(C& c, S&, const Q&) { e_attribute_bit(c, kAttrInverse, false); }
void e_underline_on(C& c, S&, const Q&) { e_attribute_bit(c, kAttrUnderline, true); }
void e_underline_off(C& c, S&, const Q&) { e_attribute_bit(c, kAttrUnderline, false); }
// Echo is forced off here, whatever local_echo_saved holds; e_conversation is the one that
// restores the saved setting.
void e_conversation_no_echo(C& c, S&, const Q&) {
  c.block_mode = 0;
  c.local_echo = 0;
}
// The table row collects three bytes but only the slot and the colour are used. The third still
// has to be collected, or it would be treated as ordinary input and show up on the screen.
void e_colour(C& c, S&, const Q& q) { wyse_colour(c, arg(q, 0), arg(q, 1)); }
void e_erase_line_clear_char(C& c, S&, const Q&) { tvg::erase_to_line_end(c, c.clear_char); }
void e_erase_page_clear_char(C& c, S&, const Q&) { tvg::erase_to_page_end(c, c.clear_char); }
void e_local_echo_on(C& c, S&, const Q&) { c.local_echo = 1; }
void e_local_echo_off(C& c, S&, const Q&) { c.local_echo = 0; }
void e_stratus_reset(C& c, S& s, const Q& q) {
  if (arg(q, 0) == '0') televideo_group_reset(c, s);
  if (arg(q, 0) == '2') {
    // Each key's whole buffer is zeroed, so no tail of an old text remains. Code '2' leaves the
    // rest of the state alone, and codes other than '0' and '2' do nothing.
    for (auto& key : s.program_keys) key.fill(0);
  }
}

// ---- Forms with a grammar of their own ----------------------------------------------------

void keep(S& s, uint8_t b) {
  // Once the buffer is full further bytes are dropped and size stops growing. A step that ends on
  // k.size therefore needs a limit that fits in the buffer, or it would keep asking for more.
  TelevideoState::Collect& k = s.collect;
  if (k.size < k.bytes.size()) k.bytes[k.size++] = b;
}

// 950 and 955 ESC 0: one byte; if it is neither "1" nor "2", two more; then one more.
StepResult t950_zero_step(C&, S& s, uint8_t b) {
  TelevideoState::Collect& k = s.collect;
  // Relies on count being 0 when the sequence starts. The first byte fixes the total: '1' or '2'
  // gives 2 bytes in all, anything else gives 4, that is the byte itself, two more and the closing
  // one. The bytes are only counted, since the command is discarded.
  if (++k.count == 1) k.expected = b == '1' || b == '2' ? 2 : 4;
  return k.count >= k.expected ? StepResult::Done : StepResult::More;
}

// One byte; if it is "1", one more.
StepResult one_more_after_1_step(C&, S& s, uint8_t b) {
  TelevideoState::Collect& k = s.collect;
  // The count is raised first so that it moves for every byte. Only a '1' in first place asks for
  // more; for the bytes "11" the first returns More and the second returns Done, because count is
  // then 2.
  return ++k.count == 1 && b == '1' ? StepResult::More : StepResult::Done;
}

// 955 box drawing, ESC H c: a width byte ("~" asks for one more) and a height byte.
StepResult box_step(C&, S& s, uint8_t b) {
  TelevideoState::Collect& k = s.collect;
  keep(s, b);
  if (k.size == 1) {
    s.collect.timed = true;  // the width extension and the height are read at once
    s.collect.last_byte_ms = services_now_ms(s.services);
    // The total includes the width byte: a plain width is followed by one height byte, while '~'
    // is followed by its extension and then the height, three in all.
    k.expected = b == '~' ? 3 : 2;
  }
  return static_cast<int>(k.size) >= k.expected ? StepResult::Done : StepResult::More;
}

// Wyse ESC z p ...: labels up to CR or the slot's length, key texts up to DEL or 63 bytes.
int wyse_label_limit(const C& c, uint8_t p) {
  constexpr int kLabelChars80 = 9;
  constexpr int kLabelChars132 = 7;
  // Depends on p alone, apart from the current screen width. Parentheses allow a full row, the
  // label ranges 9 characters or 7 in wide mode, and the key ranges the program key maximum. A
  // result of 0 means p names nothing, which wyse_label_step uses as its signal to stop.
  if (p == '(' || p == ')') return std::clamp(int{c.columns}, 1, kRowCells);
  if ((p >= '0' && p <= '?') || (p >= 'P' && p <= '_')) return c.wide_mode != 0 ? kLabelChars132 : kLabelChars80;
  if ((p >= '@' && p <= 'O') || (p >= '`' && p <= 'o')) return static_cast<int>(kProgramKeyMaxChars);
  return 0;
}

StepResult wyse_label_step(C& c, S& s, uint8_t b) {
  TelevideoState::Collect& k = s.collect;
  if (k.size == 0) {
    keep(s, b);
    // A DEL or an unknown p ends the command at once, so the text that follows is not swallowed.
    // The handler then sees a single kept byte.
    return b == kDel || wyse_label_limit(c, b) == 0 ? StepResult::Done : StepResult::More;
  }
  uint8_t p = k.bytes[0];
  bool key_text = (p >= '@' && p <= 'O') || (p >= '`' && p <= 'o');
  // Key texts end at DEL, so a key can contain a CR; labels end at CR. The terminator is not kept.
  if (b == (key_text ? kDel : kCr)) return StepResult::Done;
  keep(s, b);
  // One is subtracted because p is kept in front of the text. For label '0' in 80 columns the
  // ninth character makes size 10, and 9 < 9 fails, so the label ends without waiting for a CR.
  // Filling a label slot is a normal end, so only key texts are counted as clamped.
  if (static_cast<int>(k.size) - 1 < wyse_label_limit(c, p)) return StepResult::More;
  if (key_text) ++s.log.clamped_count;
  return StepResult::Done;
}

// ESC | k x text EM (P, 950, 955): a space for k empties every key; else x, then the text up
// to EM or 63 bytes. Bytes after an over-long text are ordinary input.
StepResult program_key_step(C&, S& s, uint8_t b) {
  TelevideoState::Collect& k = s.collect;
  if (k.size == 0) {
    keep(s, b);
    return b == kSpace ? StepResult::Done : StepResult::More;
  }
  // The second byte is kept whatever its value, so an EM here does not end the sequence; EM is a
  // terminator only from the third byte on.
  if (k.size == 1) {
    keep(s, b);
    return StepResult::More;
  }
  if (b == kEm) return StepResult::Done;
  keep(s, b);
  // k and x are not part of the text, hence the 2. The 63rd text byte makes size 65, and 63 < 63
  // fails, so the sequence ends there and is counted as clamped.
  if (k.size - 2 < kProgramKeyMaxChars) return StepResult::More;
  ++s.log.clamped_count;
  return StepResult::Done;
}

constexpr uint16_t kT910to925 = kT910 | kT920 | kT925;

// Many bytes mean different things to different members, so check every row of a byte before
// changing one: ESC H toggles scrolling for P, draws a box on the 955 and shows a graphics
// character on the others listed. Rows with parameters and a null handler are still needed,
// because they absorb bytes that would otherwise reach the screen as text. Masks such as kAll &
// ~kT920 mark a member whose own row stands next to them.
constexpr std::array kLeadInRows = {
    SequenceRow{27, kAll, nothing(), k_lead_in, "ESC ESC lead-in again"},
    SequenceRow{28, P, nothing(), e_full_reset, "ESC FS full reset"},
    SequenceRow{'!', kAll & ~(kT950 | kT955), bytes(1), e_attribute_unprotected, "ESC ! attribute of unprotected cells"},
    SequenceRow{'!', kT950 | kT955, bytes(1), nullptr, "ESC ! ignored"},
    SequenceRow{'"', kAll, nothing(), k_unlock, "ESC \" keyboard unlock"},
    SequenceRow{'#', kAll, nothing(), k_lock, "ESC # keyboard lock"},
    SequenceRow{'$', T | P, nothing(), e_graphics_on, "ESC $ graphics on"},
    SequenceRow{'%', T | P, nothing(), e_graphics_off, "ESC % graphics off"},
    SequenceRow{'&', T | W | P, nothing(), e_protect_on, "ESC & protect on"},
    SequenceRow{'\'', kAll, nothing(), e_protect_off, "ESC ' protect off"},
    SequenceRow{'(', T | W | P, nothing(), e_write_protect_off, "ESC ( write protect off"},
    SequenceRow{')', T | W | P, nothing(), z_write_protect_on, "ESC ) write protect on"},
    SequenceRow{'*', H, nothing(), tvr::r_print_only_on, "ESC * print-only on"},
    SequenceRow{'*', T | W | P, nothing(), e_clear_clear_char, "ESC * clear all with clear_char"},
    SequenceRow{'+', kT920 | W | P, nothing(), z_clear_spaces, "ESC + clear all"},
    SequenceRow{',', T | W | P, nothing(), z_clear_spaces, "ESC , clear all"},
    SequenceRow{'.', T | P, bytes(1), e_mode_setting, "ESC . mode setting"},
    SequenceRow{'.', W | H, bytes(1), e_fill, "ESC . fill screen"},
    SequenceRow{'/', kAll, nothing(), tvr::r_cursor_report_with_page, "ESC / cursor report with page"},
    SequenceRow{'0', kT950 | kT955, step(t950_zero_step, true), nullptr, "ESC 0 discarded"},
    SequenceRow{'0', W, nothing(), e_clear_tabs, "ESC 0 clear all tab stops"},
    SequenceRow{'0', P, nothing(), e_auto_wrap_off, "ESC 0 auto wrap off"},
    SequenceRow{'1', kAll, nothing(), e_set_tab, "ESC 1 set tab stop"},
    SequenceRow{'2', kAll, nothing(), e_clear_tab, "ESC 2 clear tab stop"},
    SequenceRow{'3', T | H | P, nothing(), e_clear_tabs, "ESC 3 clear all tab stops"},
    SequenceRow{'4', T | W | P, nothing(), tvr::r_send_line_unprotected, "ESC 4 send line unprotected"},
    SequenceRow{'5', T | W | P, nothing(), tvr::r_send_page_unprotected, "ESC 5 send page unprotected"},
    SequenceRow{'6', kAll, nothing(), tvr::r_send_line_all, "ESC 6 send line all"},
    SequenceRow{'7', T | W | P, nothing(), tvr::r_send_page_all, "ESC 7 send page all"},
    SequenceRow{'8', P, nothing(), e_newline_on, "ESC 8 newline on CR"},
    SequenceRow{'8', kT910to925 | W | H, nothing(), e_mark_start, "ESC 8 mark start"},
    SequenceRow{'9', P, nothing(), e_newline_off, "ESC 9 newline on CR off"},
    SequenceRow{'9', kT910to925 | W | H, nothing(), e_mark_end, "ESC 9 mark end"},
    SequenceRow{':', T | W | P, nothing(), k_clear_spaces, "ESC : clear screen"},
    SequenceRow{';', T | W | P, nothing(), e_clear_with_clear_char, "ESC ; clear screen with clear_char"},
    SequenceRow{'=', T | W | P, address(), e_address, "ESC = r c cursor address"},
    SequenceRow{'=', H, bytes(2), z_address, "ESC = c r cursor address (Hazeltine coding)"},
    SequenceRow{'?', T | W | P, nothing(), tvr::r_cursor_report, "ESC ? cursor report"},
    SequenceRow{'@', T | P, nothing(), k_log_on, "ESC @ print log on"},
    SequenceRow{'@', W | H, nothing(), tvr::r_print_unprotected_page, "ESC @ print unprotected page"},
    SequenceRow{'A', T | P, nothing(), k_log_off, "ESC A print log off"},
    SequenceRow{'A', W, bytes(2), nullptr, "ESC A discarded"},
    SequenceRow{'B', kAll, nothing(), e_block_mode, "ESC B block mode"},
    SequenceRow{'C', kAll, nothing(), e_conversation, "ESC C conversation mode"},
    SequenceRow{'D', kAll, bytes(1), e_duplex, "ESC D duplex"},
    SequenceRow{'E', T | W | P, nothing(), e_insert_line, "ESC E insert line"},
    SequenceRow{'F', T | W | P, text(message_line_limit), tvr::r_message_line, "ESC F message line"},
    SequenceRow{'G', (T & ~kT955) | H, bytes(1), e_embedded, "ESC G embedded attribute"},
    SequenceRow{'G', W, bytes(1), e_wyse_attribute, "ESC G attribute"},
    SequenceRow{'G', P | kT955, bytes(1), e_non_embedded, "ESC G attribute (no cell)"},
    SequenceRow{'H', P, nothing(), e_toggle_scroll, "ESC H toggle scroll"},
    SequenceRow{'H', kT955, step(box_step, false), tvr::r_box, "ESC H box drawing"},
    SequenceRow{'H', kT910to925 | kT950 | W | H, bytes(1), e_graphics_char, "ESC H graphics character"},
    SequenceRow{'I', kAll, nothing(), e_back_tab, "ESC I back tab"},
    SequenceRow{'L', kT920, nothing(), k_tab, "ESC L tab"},
    SequenceRow{'L', kAll & ~kT920, nothing(), e_print_page, "ESC L print page"},
    SequenceRow{'M', P | kT950 | kT955, nothing(), tvr::r_identify, "ESC M terminal identification"},
    SequenceRow{'M', kT910to925 | W | H, nothing(), tvr::r_char_at_cursor, "ESC M character at cursor"},
    SequenceRow{'N', kT910 | W | H, nothing(), e_scroll_off, "ESC N scroll off"},
    SequenceRow{'O', kT910 | W | H, nothing(), e_scroll_on, "ESC O scroll on"},
    SequenceRow{'P', kAll, nothing(), e_print_page, "ESC P print page"},
    SequenceRow{'Q', kAll, nothing(), e_insert_char, "ESC Q insert character"},
    SequenceRow{'R', kAll, nothing(), e_delete_row, "ESC R delete row"},
    SequenceRow{'S', T | W | P, nothing(), tvr::r_send_block_unprotected, "ESC S send marked block unprotected"},
    SequenceRow{'T', T | W | P, nothing(), k_erase_line_spaces, "ESC T erase to line end"},
    SequenceRow{'V', kT910to925 | W | P, nothing(), e_blank_column, "ESC V blank column down"},
    SequenceRow{'W', kAll, nothing(), e_delete_char, "ESC W delete character"},
    SequenceRow{'Y', T | W | P, nothing(), k_erase_page_spaces, "ESC Y erase to page end"},
    SequenceRow{'Z', P, nothing(), e_insert_on, "ESC Z insert mode on"},
    SequenceRow{'Z', T | W | H, bytes(1), nullptr, "ESC Z discarded"},
    SequenceRow{'[', P, nothing(), e_send_0_a, "ESC [ send 0 a"},
    SequenceRow{'[', kT955, csi(), e_csi, "CSI"},
    SequenceRow{'[', kT910, bytes(1), e_cursor_row, "ESC [ r cursor row"},
    SequenceRow{'\\', kT910to925 | P, bytes(2), nullptr, "ESC \\ discarded"},
    SequenceRow{'\\', kT950 | kT955, bytes(1), nullptr, "ESC \\ discarded"},
    SequenceRow{']', P, discard_until(kCr, kEm), nullptr, "ESC ] discarded up to CR or EM"},
    SequenceRow{']', kT955, discard(61), nullptr, "ESC ] 61 bytes discarded"},
    SequenceRow{']', kT910, bytes(1), e_cursor_column, "ESC ] c cursor column"},
    SequenceRow{'^', kT955, discard_until(kEm, kEm), nullptr, "ESC ^ discarded up to EM"},
    SequenceRow{'_', kT955, bytes(2), nullptr, "ESC _ discarded"},
    SequenceRow{'`', T | P, nothing(), tvr::r_print_only_on, "ESC GRAVE print-only on"},
    SequenceRow{'`', W | H, bytes(1), e_mode_setting, "ESC GRAVE mode setting"},
    SequenceRow{'a', W | H, decimal_address(), e_decimal_address, "ESC a decimal cursor address"},
    SequenceRow{'b', W, nothing(), tvr::r_cursor_report_decimal, "ESC b cursor report (decimal)"},
    SequenceRow{'c', W, bytes(1), nullptr, "ESC c discarded"},
    SequenceRow{'d', kT910to925 | kT950, decimal_address(), e_decimal_address, "ESC d decimal cursor address"},
    SequenceRow{'d', W, bytes(1), nullptr, "ESC d discarded"},
    SequenceRow{'e', kT955, bytes(1), e_fill_char, "ESC e fill character"},
    SequenceRow{'e', W, bytes(1), e_wyse_mode, "ESC e Wyse mode"},
    SequenceRow{'f', T | W | P, text(status_line_limit), tvr::r_host_status_text, "ESC f host status text"},
    SequenceRow{'g', T | W | P, nothing(), tvr::r_show_host_status, "ESC g show host status text"},
    SequenceRow{'g', H, bytes(1), e_non_embedded, "ESC g attribute (no cell)"},
    SequenceRow{'h', kAll, nothing(), tvr::r_restore_status, "ESC h restore status line"},
    SequenceRow{'i', kAll, nothing(), k_tab, "ESC i tab"},
    SequenceRow{'j', kT920, nothing(), e_inverse_on, "ESC j inverse on"},
    SequenceRow{'j', kAll & ~kT920, nothing(), e_reverse_line_feed, "ESC j reverse line feed"},
    SequenceRow{'k', kT920, nothing(), e_inverse_off, "ESC k inverse off"},
    SequenceRow{'l', kT920, nothing(), e_underline_on, "ESC l underline on"},
    SequenceRow{'l', W | P, nothing(), e_conversation_no_echo, "ESC l block mode and echo off"},
    SequenceRow{'m', kT920, nothing(), e_underline_off, "ESC m underline off"},
    SequenceRow{'m', W, bytes(3), e_colour, "ESC m s k x colour setting"},
    SequenceRow{'p', P | kT950 | kT955, bytes(1), nullptr, "ESC p discarded"},
    SequenceRow{'p', kT910to925 | W | H, nothing(), e_print_page, "ESC p print page"},
    SequenceRow{'q', kAll, nothing(), e_insert_on_unless_protected, "ESC q insert mode on"},
    SequenceRow{'r', kAll, nothing(), e_insert_off, "ESC r insert mode off"},
    SequenceRow{'s', T | W | P, nothing(), tvr::r_send_block_all, "ESC s send marked block all"},
    SequenceRow{'t', T | W | P, nothing(), e_erase_line_clear_char, "ESC t erase to line end with clear_char"},
    SequenceRow{'w', W | H, bytes(1), nullptr, "ESC w discarded"},
    SequenceRow{'x', W, step(one_more_after_1_step, false), nullptr, "ESC x discarded"},
    SequenceRow{'y', kAll, nothing(), e_erase_page_clear_char, "ESC y erase to page end with clear_char"},
    SequenceRow{'z', W, step(wyse_label_step, false), tvr::r_wyse_labels, "ESC z labels and keys"},
    SequenceRow{'{', P, nothing(), e_local_echo_on, "ESC { local echo on"},
    SequenceRow{'{', kT950, discard(4), nullptr, "ESC { 4 bytes discarded"},
    SequenceRow{'{', kT910to925 | kT955 | W, nothing(), k_home, "ESC { home"},
    SequenceRow{'|', P | kT950 | kT955, step(program_key_step, true), tvr::r_program_key, "ESC | program function key"},
    SequenceRow{'|', kT910to925, step(one_more_after_1_step, false), nullptr, "ESC | discarded"},
    SequenceRow{'}', kT950, discard(4), nullptr, "ESC } 4 bytes discarded"},
    SequenceRow{'}', P, nothing(), e_local_echo_off, "ESC } local echo off"},
    SequenceRow{'~', kT955, bytes(1), e_stratus_reset, "ESC ~ reset"},
    SequenceRow{'~', P, nothing(), e_auto_wrap_on, "ESC ~ auto wrap on"},
};

}  // namespace

// The spans refer to constant arrays with static storage, so callers may keep them for the life of
// the program and nothing is copied.
std::span<const SequenceRow> control_table() { return kControlRows; }
std::span<const SequenceRow> lead_in_table() { return kLeadInRows; }
std::span<const SequenceRow> hazeltine_table() { return kHazeltineRows; }

}  // namespace kivra
