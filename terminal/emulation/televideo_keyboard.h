// The Televideo group's keyboard: what each key sends to the host and does on the local screen
// in every member, as one table of rows (key, members, modifiers, condition -> local action and
// bytes), with code only for the function keys, local mode and typed characters. Used by
// TelevideoGroup::process_key and ::keyboard_char; not for use outside terminal/emulation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "terminal/emulation/key_table.h"
#include "terminal/emulation/televideo_group.h"

namespace kivra::tvk {

inline constexpr int kFunctionKeys = 16;  // m = 1..16; with Shift m + 16

// A row's condition beyond the key, the member and the modifiers.
enum class When : uint8_t { Always, HostClosed, CrToCrLf };

// What a row sends: `count` bytes of b0, b1; with `lead_in`, the Hazeltine lead-in and b0.
struct KeyBytes {
  uint8_t count = 0;
  uint8_t b0 = 0, b1 = 0;
  bool lead_in = false;
};

// Row flags.
inline constexpr uint8_t kEditing = 1;       // local action only with local echo; sent only outside block mode
inline constexpr uint8_t kSendsInBlock = 2;  // sent even in block mode (Hazeltine Home)
inline constexpr uint8_t kSuppressChar = 4;  // the character of the same key press is dropped

using KeyRow = KeyTableRow<TelevideoState, uint16_t, When, KeyBytes>;
using LocalAction = KeyRow::LocalAction;

// The table, searched in order; the first row that fits the key press is used.
std::span<const KeyRow> key_table();
// The first row for this key press in this context; null when the key is typed as a character.
const KeyRow* find_key_row(const TerminalContext& context, const TelevideoState& state, const KeyPress& key);

// process_key and keyboard_char of the group.
void process_key(TerminalContext& context, TelevideoState& state, const KeyPress& key);
void keyboard_char(TerminalContext& context, TelevideoState& state, int ch);

// Function key m (1..16) with the Shift and Ctrl states: the Zentec codes, the Ctrl byte, the
// host-programmed string or SOH, code, CR. Nothing is sent in local mode.
void send_function_key(TerminalContext& context, TelevideoState& state, int m, bool shift, bool ctrl);

// The code byte of function key m (0..32) before function_key_offset.
uint8_t function_key_code(int m);

// A key typed as its character: dropped (and the flag cleared) while suppress_next_char is
// set, else keyboard_char.
void type_char(TerminalContext& context, TelevideoState& state, int ch);
// Ctrl+Alt+L: into or out of local (off-line) mode.
void toggle_local_mode(TerminalContext& context, TelevideoState& state);
// The suppress_next_char flag the family shares with keyboard input.
uint8_t& suppress_flag(TelevideoState& state);

}  // namespace kivra::tvk
