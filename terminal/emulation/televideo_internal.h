// Inside the Televideo group: its sequence tables, the collectors of its own forms, and the
// verbs the tables' handlers call. Not for use outside terminal/emulation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "terminal/emulation/televideo_group.h"
#include "terminal/screen/screen_verbs.h"

namespace kivra {

// The group's sequence tables are tables of the shared kind, over its state and members.
using SequenceRow = TableRow<TelevideoState, uint16_t>;
using Sequence = TableSequence<TelevideoState, uint16_t>;
using Command = SequenceRow::Command;
using StepFn = StepFunction<TelevideoState>;
using TvFollow = FollowSpec<TelevideoState>;

// Collectors of the forms with a grammar of their own.
StepResult csi_step(TerminalContext& context, TelevideoState& state, uint8_t byte);
StepResult decimal_address_step(TerminalContext& context, TelevideoState& state, uint8_t byte);
void run_csi(TerminalContext& context, TelevideoState& state, uint8_t final_byte);

// The longest texts a host writes: a status line (the row) and a message line.
size_t status_line_limit(const TerminalContext& context);
size_t message_line_limit(const TerminalContext& context);

constexpr TvFollow nothing() { return Follows<TelevideoState>::nothing(); }
constexpr TvFollow bytes(uint8_t n) { return Follows<TelevideoState>::bytes(n); }
constexpr TvFollow address() { return Follows<TelevideoState>::address(); }
constexpr TvFollow text(TextLimitFunction limit) { return Follows<TelevideoState>::text(limit); }
constexpr TvFollow discard(uint8_t n) { return Follows<TelevideoState>::discard(n); }
constexpr TvFollow discard_until(uint8_t end1, uint8_t end2) { return Follows<TelevideoState>::discard_until(end1, end2); }
constexpr TvFollow step(StepFn fn, bool timed) { return Follows<TelevideoState>::step(fn, timed); }
constexpr TvFollow decimal_address() { return step(decimal_address_step, true); }  // decimal row "R" column "C"
constexpr TvFollow csi() { return step(csi_step, true); }  // the 955's CSI parameters and final byte

// The three tables: control characters in ground state, the bytes after the lead-in, and the
// Hazeltine commands after the tilde (or after ESC with "Hzltn esc").
std::span<const SequenceRow> control_table();
std::span<const SequenceRow> lead_in_table();
std::span<const SequenceRow> hazeltine_table();
// ---- Reports, send commands, print-only mode and host-written lines (televideo_reports.cpp)
namespace tvr {

using C = TerminalContext;
using S = TelevideoState;
using Q = Sequence;
void r_cursor_report(C& c, S& s, const Q& q);            // ESC ?
void r_cursor_report_with_page(C& c, S& s, const Q& q);  // ESC /
void r_cursor_report_hazeltine(C& c, S& s, const Q& q);  // ENQ, ~ ENQ
void r_cursor_report_decimal(C& c, S& s, const Q& q);    // ESC b
void r_identify(C& c, S& s, const Q& q);                 // ESC M (PC-Term, 950, 955)
void r_char_at_cursor(C& c, S& s, const Q& q);           // ESC M (the others)
void r_send_line_unprotected(C& c, S& s, const Q& q);
void r_send_line_all(C& c, S& s, const Q& q);
void r_send_page_unprotected(C& c, S& s, const Q& q);
void r_send_page_all(C& c, S& s, const Q& q);
void r_send_block_unprotected(C& c, S& s, const Q& q);
void r_send_block_all(C& c, S& s, const Q& q);
void r_print_only_on(C& c, S& s, const Q& q);
void r_print_only_escape(C& c, S& s, const Q& q);  // the byte after a lead-in in print-only mode
void r_print_unprotected_page(C& c, S& s, const Q& q);
void r_host_status_text(C& c, S& s, const Q& q);  // ESC f
void r_show_host_status(C& c, S& s, const Q& q);  // ESC g
void r_restore_status(C& c, S& s, const Q& q);    // ESC h
void r_message_line(C& c, S& s, const Q& q);      // ESC F
void r_wyse_labels(C& c, S& s, const Q& q);       // ESC z
void r_program_key(C& c, S& s, const Q& q);       // ESC |
void r_box(C& c, S& s, const Q& q);               // ESC H (955)
// A byte received in print-only mode other than the lead-in.
void print_only_byte(C& c, S& s, uint8_t byte);

}  // namespace tvr

// ---- Verbs: the shared ones, and what the group adds (televideo_screen.cpp) ------------
namespace tvg {

using verbs::back_tab;
using verbs::blank_column_down;
using verbs::cursor_down;
using verbs::cursor_home;
using verbs::cursor_left;
using verbs::cursor_up;
using verbs::cursor_up_wrapping;
using verbs::delete_char;
using verbs::delete_line;
using verbs::erase_cursor_row;
using verbs::erase_to_line_end;
using verbs::erase_to_page_end;
using verbs::fill_screen;
using verbs::insert_char;
using verbs::insert_line;
using verbs::is_protected;
using verbs::move_cursor_to;
using verbs::redraw_rows;
using verbs::reverse_line_feed;
using verbs::scroll_page_up;
using verbs::set_protected;
using verbs::set_wide_mode;
using verbs::settle_backward;
using verbs::settle_forward;
using verbs::tab;

// These copy CR and LF to the print log and capture.
void cursor_right(TerminalContext& context, TelevideoState& state);
void carriage_return(TerminalContext& context, TelevideoState& state);
void line_feed(TerminalContext& context, TelevideoState& state);
// Without protection a clear also unsets the marked block.
void clear_with(TerminalContext& context, TelevideoState& state, uint8_t ch);

void protect_on(TerminalContext& context);   // protect_enabled = 1, protect_mode = 0
void protect_off(TerminalContext& context);  // protect_enabled = 0, protect_mode = 0, scroll default
void set_insert_mode(TerminalContext& context, bool on);
inline void copy_out(TelevideoState& state, uint8_t byte) { copy_out_byte(state.services, byte); }

// ---- Characters and attributes (televideo_display.cpp) --------------------------------
uint8_t convert_attribute(uint8_t code);
uint8_t line_drawing_glyph(uint16_t member, uint8_t ch);
void display(TerminalContext& context, TelevideoState& state, uint8_t ch);
void display_glyph(TerminalContext& context, TelevideoState& state, uint8_t ch);  // mapped always
// In ground state: shows the leading printable characters of `bytes` (each masked) as display
// would, as far as the cursor's row and a plain write allow, and gives how many it took (0:
// the first byte needs the full path).
size_t write_run(TerminalContext& context, TelevideoState& state, std::span<const uint8_t> bytes, uint8_t mask);
void embedded_attribute(TerminalContext& context, TelevideoState& state, uint8_t code);
void non_embedded_attribute(TerminalContext& context, uint8_t code);
void remove_embedded_attribute(TerminalContext& context, const TelevideoState& state, int row, int column);
void set_unprotected_attributes(TerminalContext& context, uint8_t code);

}  // namespace tvg
}  // namespace kivra
