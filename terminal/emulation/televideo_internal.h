// Inside the Televideo group: the sequence-table row, the collectors a row can ask for, and
// the verbs the tables' handlers call. Not for use outside terminal/emulation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "terminal/emulation/televideo_group.h"

namespace kivra {

// What follows the byte that selected a row.
enum class Follow : uint8_t {
  None,            // nothing: the command runs at once
  Bytes,           // `count` bytes, one per call
  Address,         // row and column bytes; a column byte "~" asks for one more (132 columns)
  Text,            // text up to CR or the row's TextLimit, one per call
  Discard,         // `count` bytes read at once and dropped
  DiscardUntil,    // bytes read at once and dropped up to and including end1 or end2
  DecimalAddress,  // decimal row "R" column "C", read at once
  Csi,             // the 955's CSI parameters and final byte, read at once
  Step,            // a form of its own: `step` takes each byte
};

enum class TextLimit : uint8_t { StatusLine, MessageLine };

enum class StepResult : uint8_t {
  More,       // the byte was taken; the sequence goes on
  Done,       // the byte was taken; run the row's command
  Reprocess,  // the sequence ended without this byte; dispatch it afresh
};

struct SequenceRow;
struct Sequence {
  const SequenceRow& row;
  std::span<const uint8_t> bytes;  // what the collector kept
};

using Command = void (*)(TerminalContext& context, TelevideoState& state, const Sequence& sequence);
using StepFn = StepResult (*)(TerminalContext& context, TelevideoState& state, uint8_t byte);

struct FollowSpec {
  Follow kind = Follow::None;
  uint8_t count = 0;
  uint8_t end1 = 0;
  uint8_t end2 = 0;
  TextLimit limit = TextLimit::StatusLine;
  StepFn step = nullptr;
  bool timed = false;  // read at once (the old blocking reads): dropped when a byte is overdue
};

constexpr FollowSpec nothing() { return {}; }
constexpr FollowSpec bytes(uint8_t n) { return {Follow::Bytes, n}; }
constexpr FollowSpec address() { return {Follow::Address}; }
constexpr FollowSpec text(TextLimit limit) { return {Follow::Text, 0, 0, 0, limit}; }
constexpr FollowSpec discard(uint8_t n) { return {Follow::Discard, n, 0, 0, {}, nullptr, true}; }
constexpr FollowSpec discard_until(uint8_t end1, uint8_t end2) {
  return {Follow::DiscardUntil, 0, end1, end2, {}, nullptr, true};
}
constexpr FollowSpec decimal_address() { return {Follow::DecimalAddress, 0, 0, 0, {}, nullptr, true}; }
constexpr FollowSpec csi() { return {Follow::Csi, 0, 0, 0, {}, nullptr, true}; }
constexpr FollowSpec step(StepFn fn, bool timed) { return {Follow::Step, 0, 0, 0, {}, fn, timed}; }

// One row of a sequence table: the byte, the members that honour it, what follows, the
// command and a mnemonic.
struct SequenceRow {
  uint8_t byte;
  uint16_t members;
  FollowSpec follow;
  Command command;
  std::string_view mnemonic;
};

// The three tables: control characters in ground state, the bytes after the lead-in, and the
// Hazeltine commands after the tilde (or after ESC with "Hzltn esc").
std::span<const SequenceRow> control_table();
std::span<const SequenceRow> lead_in_table();
std::span<const SequenceRow> hazeltine_table();
// The first row for `byte` that `member` honours; null when none.
const SequenceRow* find_row(std::span<const SequenceRow> table, uint8_t byte, uint16_t member);

// Collectors of the forms with a grammar of their own.
StepResult csi_step(TerminalContext& context, TelevideoState& state, uint8_t byte);
StepResult decimal_address_step(TerminalContext& context, TelevideoState& state, uint8_t byte);
void run_csi(TerminalContext& context, TelevideoState& state, uint8_t final_byte);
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
void clear_with(TerminalContext& context, uint8_t ch);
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
void remove_embedded_attribute(TerminalContext& context, int row, int column);
void set_unprotected_attributes(TerminalContext& context, uint8_t code);

}  // namespace tvg
}  // namespace kivra
