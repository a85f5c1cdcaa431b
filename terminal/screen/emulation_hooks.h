// The four hooks through which an emulation family plugs into the terminal. A family installs
// one object of this interface into TerminalContext::hooks; the Televideo group (Televideo,
// Wyse, Hazeltine/Zentec, PC-Term) shares one implementation and tells its members apart by
// the context's family and sub-model fields. Everything runs on the window thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivra {

struct TerminalContext;

// A waiting script's matcher: offered each received byte after the parser has taken it; true
// when the byte completed the script's wait, which ends the parser's pass there.
using ScriptMatch = std::function<bool(uint8_t)>;

// What a family's parser did not carry out itself, for tests and diagnostics.
struct SequenceLog {
  uint32_t unknown_count = 0;             // sequences this member ignores
  std::array<uint8_t, 2> last_unknown{};  // (introducer, byte); introducer 0 = plain lead-in
  uint32_t abandoned_count = 0;  // read-at-once sequences dropped when their next byte was overdue
  uint32_t clamped_count = 0;    // sequences cut at one of the family's length limits
};

// How a menu item that a family looks after shows: its check mark, whether it can be chosen,
// and a text in place of the menu's own (empty: the menu's own stays).
struct MenuItemState {
  bool checkable = false;
  bool checked = false;
  bool enabled = true;
  std::string text;  // 8-bit text, each byte one character
};

class EmulationHooks {
 public:
  virtual ~EmulationHooks() = default;

  // Drains at most byte_budget + 1 bytes of received data through the family's parser.
  // True when the caller should post itself a continue message because data remains.
  virtual bool process_host_input(TerminalContext& context) = 0;

  // A key: virtual-key code, character code (0 for a key without one), modifier states and
  // whether the physical Ctrl and Alt are both down.
  virtual void process_key(TerminalContext& context, int vk, int ch, bool shift, bool ctrl, bool alt,
                           bool ctrl_alt) = 0;

  // Writes one character at the cursor with the family's attribute rules, draws it and
  // advances the cursor.
  virtual void display_char(TerminalContext& context, uint8_t ch) = 0;

  // One pasted printable character: sent to the host unless the family holds it back, and
  // echoed when local echo, block mode or local mode asks for it.
  virtual void keyboard_char(TerminalContext& context, int ch) = 0;

  // A menu command that the family carries out itself rather than as a simulated key, with
  // the Shift and Ctrl states of the moment. False when `command` is not one of them.
  virtual bool menu_command(TerminalContext&, int /*command*/, bool /*shift*/, bool /*ctrl*/) { return false; }
  // How the family shows menu item `command` now; nothing when the item is not the family's
  // and shows as the menu resource has it.
  virtual std::optional<MenuItemState> menu_item_state(const TerminalContext&, int /*command*/) const {
    return std::nullopt;
  }

  // True when no sequence is under way: the next byte starts afresh. A family without a
  // sequence machine is always there.
  virtual bool in_ground(const TerminalContext&) const { return true; }
  // The script's matcher while a WAIT is pending, empty otherwise (then the parser may take
  // runs of bytes in one step). Never changed from inside a call of the matcher itself.
  virtual void set_script_match(ScriptMatch match) = 0;
  // What the parser has recorded so far; nothing for a family that keeps no record.
  virtual const SequenceLog& sequence_log() const {
    static const SequenceLog kNothing;
    return kNothing;
  }
};

}  // namespace kivra
