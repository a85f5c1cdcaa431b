// The four hooks through which an emulation family plugs into the terminal. A family installs
// one object of this interface into TerminalContext::hooks; the Televideo group (Televideo,
// Wyse, Hazeltine/Zentec, PC-Term) shares one implementation and tells its members apart by
// the context's family and sub-model fields. Everything runs on the window thread.
#pragma once

#include <cstdint>

namespace kivra {

struct TerminalContext;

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
};

}  // namespace kivra
