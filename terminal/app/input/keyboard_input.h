// Keyboard input: every key the terminal window takes passes through keyboard_input, which
// gives, in this order, the clipboard copy key, the selection, the user's hot keys and the
// paste key their chance before the emulation's process_key hook gets the key.
//
// The terminal window calls keyboard_input(vk, 0) for each key press and then, when the press
// carries a character, keyboard_input(-1, character). A hot key that fires for a key which also
// produces a character sets suppress_next_char, and the family's keyboard drops that character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "terminal/app/input/hot_key_file.h"
#include "terminal/app/input/hot_keys.h"
#include "terminal/emulation/framework.h"
#include "terminal/screen/terminal_context.h"

namespace kivra::input {

inline constexpr int kNoVirtualKey = -1;  // a character without its key

// The states of Shift, Ctrl and Alt at the moment of the key; Ctrl and Alt are the physical
// keys, not AltGr.
struct KeyStates {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// What keyboard input reaches outside itself. Every member may be empty: then that step does
// nothing.
struct KeyboardSeams {
  std::function<void(std::span<const uint8_t>)> send;      // bytes to the host (transmit)
  std::function<void(const std::string& path)> run_script;  // a hot key's script file
  HotKeyFetcher fetch_ftp;  // an "ftp://" hot-key file; empty: such a file cannot be had
  // The selection and the clipboard. Their steps keep their place in the order, but until
  // the selection exists these do nothing (and no selection is ever shown).
  std::function<void()> copy_selection;
  std::function<bool()> selection_shown;
  std::function<void()> remove_selection;
  std::function<void()> paste;
};

class KeyboardInput {
 public:
  // `context` outlives this object; its hooks may change (null: keys go nowhere).
  KeyboardInput(TerminalContext& context, KeyboardSeams seams);

  // Reads the session's hot-key file. A failure leaves no hot keys.
  HotKeyLoad load_hot_keys(std::u16string_view command_key_name);
  // The FTP server ("host[:port]") the hot keys came from; empty for a local file. Their
  // scripts then need the user's confirmation.
  const std::string& hot_key_server() const { return hot_key_server_; }

  // One key (character 0) or one character (vk kNoVirtualKey).
  void keyboard_input(int vk, int ch, KeyStates states);
  // Runs the first hot key bound to this key and these modifiers; true when one ran.
  bool run_hot_key(int vk, bool shift, bool ctrl, bool alt);
  // Acts on an entry by its action; true when it ran (action none never does).
  bool run_entry(const HotKeyEntry& entry);
  // The command-bar user buttons: entry `index` (0..3), whatever key it is bound to.
  bool run_entry(size_t index);
  // Hands a key to the family, as menu commands and sendkey do.
  void process_key(int vk, int ch, bool shift, bool ctrl, bool alt, bool ctrl_alt);

  const HotKeyTable& hot_keys() const { return hot_keys_; }
  HotKeyTable& hot_keys() { return hot_keys_; }

  uint8_t suppress_next_char() const { return suppress_next_char_; }
  // Lets the family's keyboard see and clear the flag; the services are those the family's
  // hooks are installed with, and this object must outlive those hooks.
  void share_with(EmulationServices& services) { services.suppress_next_char = &suppress_next_char_; }

 private:
  TerminalContext& context_;
  KeyboardSeams seams_;
  HotKeyTable hot_keys_;
  std::string hot_key_server_;
  uint8_t suppress_next_char_ = 0;
};

}  // namespace kivra::input
