// Inside the Televideo group: its sequence tables, the collectors of its own forms, and the
// verbs the tables' handlers call. Not for use outside terminal/emulation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "terminal/emulation/televideo_group.h"

namespace kivra {

// The group's sequence tables are tables of the shared kind, over its state and members.
using SequenceRow = TableRow<TelevideoState, uint16_t>;
using Sequence = TableSequence<TelevideoState, uint16_t>;
using Command = SequenceRow::Command;
using StepFn = StepFunction<TelevideoState>;
using Spec = FollowSpec<TelevideoState>;

// Collectors of the forms with a grammar of their own.
StepResult csi_step(TerminalContext& context, TelevideoState& state, uint8_t byte);
StepResult decimal_address_step(TerminalContext& context, TelevideoState& state, uint8_t byte);
void run_csi(TerminalContext& context, TelevideoState& state, uint8_t final_byte);

// The longest texts a host writes: a status line (the row) and a message line.
size_t status_line_limit(const TerminalContext& context);
size_t message_line_limit(const TerminalContext& context);

constexpr Spec nothing() { return Follows<TelevideoState>::nothing(); }
constexpr Spec bytes(uint8_t n) { return Follows<TelevideoState>::bytes(n); }
constexpr Spec address() { return Follows<TelevideoState>::address(); }
constexpr Spec text(TextLimitFunction limit) { return Follows<TelevideoState>::text(limit); }
constexpr Spec discard(uint8_t n) { return Follows<TelevideoState>::discard(n); }
constexpr Spec discard_until(uint8_t end1, uint8_t end2) { return Follows<TelevideoState>::discard_until(end1, end2); }
constexpr Spec step(StepFn fn, bool timed) { return Follows<TelevideoState>::step(fn, timed); }
constexpr Spec decimal_address() { return step(decimal_address_step, true); }  // decimal row "R" column "C"
constexpr Spec csi() { return step(csi_step, true); }  // the 955's CSI parameters and final byte

// The three tables: control characters in ground state, the bytes after the lead-in, and the
// Hazeltine commands after the tilde (or after ESC with "Hzltn esc").
std::span<const SequenceRow> control_table();
std::span<const SequenceRow> lead_in_table();
std::span<const SequenceRow> hazeltine_table();
// Hands a consumed command on to the reports unit and records it.
void defer(TerminalContext& context, TelevideoState& state, const Sequence& sequence);

// ---- Verbs (televideo_screen.cpp) -------------------------------------------------------
namespace tvg {

bool is_protected(const TerminalContext& context, int row, int column);
void set_protected(TerminalContext& context, int row, int column, bool on);
// Moves the cursor off a protected cell to the nearest unprotected one, when protection is on.
void settle_forward(TerminalContext& context);
void settle_backward(TerminalContext& context);
void move_cursor_to(TerminalContext& context, int row, int column);  // an address: then settle

void cursor_left(TerminalContext& context);
void cursor_right(TerminalContext& context, TelevideoState& state);
void cursor_up(TerminalContext& context);           // stops at row 1
void cursor_up_wrapping(TerminalContext& context);  // from row 1 to row 24
void reverse_line_feed(TerminalContext& context);   // on row 1 the page scrolls down
void cursor_down(TerminalContext& context);
void carriage_return(TerminalContext& context, TelevideoState& state);
void line_feed(TerminalContext& context, TelevideoState& state);
void cursor_home(TerminalContext& context);
void tab(TerminalContext& context);
void back_tab(TerminalContext& context);

void erase_to_line_end(TerminalContext& context, uint8_t ch);
void erase_to_page_end(TerminalContext& context, uint8_t ch);
void erase_cursor_row(TerminalContext& context, uint8_t ch);
void clear_with(TerminalContext& context, TelevideoState& state, uint8_t ch);
void blank_column_down(TerminalContext& context);
void fill_screen(TerminalContext& context, uint8_t ch);

void insert_char(TerminalContext& context);
void delete_char(TerminalContext& context);
void insert_line(TerminalContext& context);
void delete_line(TerminalContext& context, int row);
// The whole page up one line whatever protection says: a line feed or wrap at the bottom.
void scroll_page_up(TerminalContext& context);

void protect_on(TerminalContext& context);   // protect_enabled = 1, protect_mode = 0
void protect_off(TerminalContext& context);  // protect_enabled = 0, protect_mode = 0, scroll default
void set_insert_mode(TerminalContext& context, bool on);
void set_wide_mode(TerminalContext& context, bool wide);
void redraw_rows(TerminalContext& context, int row1, int row2);
void copy_out(TelevideoState& state, uint8_t byte);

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
