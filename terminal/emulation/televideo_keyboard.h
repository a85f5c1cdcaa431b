// The Televideo group's keyboard: what each key sends to the host and does on the local screen
// in every member, as one table of rows (key, members, modifiers, condition -> local action and
// bytes), with code only for the function keys, local mode and typed characters. Used by
// TelevideoGroup::process_key and ::keyboard_char; not for use outside terminal/emulation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "terminal/emulation/televideo_group.h"

namespace kivra::tvk {

// Virtual-key codes the table names.
inline constexpr int kVkBack = 8;
inline constexpr int kVkTab = 9;
inline constexpr int kVkReturn = 13;
inline constexpr int kVkPause = 19;
inline constexpr int kVkEscape = 27;
inline constexpr int kVkPrior = 33;
inline constexpr int kVkNext = 34;
inline constexpr int kVkEnd = 35;
inline constexpr int kVkHome = 36;
inline constexpr int kVkLeft = 37;
inline constexpr int kVkUp = 38;
inline constexpr int kVkRight = 39;
inline constexpr int kVkDown = 40;
inline constexpr int kVkPrint = 42;
inline constexpr int kVkSnapshot = 44;
inline constexpr int kVkInsert = 45;
inline constexpr int kVkDelete = 46;
inline constexpr int kVkL = 76;
inline constexpr int kVkNumpad3 = 99;
inline constexpr int kVkAdd = 107;
inline constexpr int kVkF1 = 112;
inline constexpr int kVkF13 = 124;
inline constexpr int kVkScroll = 145;

inline constexpr int kFunctionKeys = 16;  // m = 1..16; with Shift m + 16

// One key press as process_key receives it.
struct KeyPress {
  int vk = 0;
  int ch = 0;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool ctrl_alt = false;  // the physical Ctrl and Alt both down
};

// A modifier's condition in a row.
enum class Mod : uint8_t { Any, Down, Up };
struct Mods {
  Mod shift = Mod::Any;
  Mod ctrl = Mod::Any;
  Mod alt = Mod::Any;
  Mod ctrl_alt = Mod::Any;
};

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

struct KeyRow;
using LocalAction = void (*)(TerminalContext& context, TelevideoState& state, const KeyPress& key, const KeyRow& row);

struct KeyRow {
  int vk;
  uint16_t members;
  Mods mods;
  When when;
  LocalAction local;  // null: none
  KeyBytes sends;
  uint8_t flags;
  uint8_t arg;  // the function key number, or the character a key types
  std::string_view mnemonic;
};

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
