/*
 * Routes each key through a fixed chain of steps, where a step that takes the key ends the chain
 * and process_key is the last. Hot keys come from a table that load_hot_keys fills, and run_entry
 * carries out their action, whether a key or a command-bar button asked for it. The suppress flag
 * set there is shared with the emulation by pointer.
 */
#include "terminal/app/input/keyboard_input.h"

#include <utility>

#include "common/text.h"
#include "common/virtual_keys.h"
#include "terminal/app/input/ascii_case.h"
#include "terminal/app/input/user_path.h"

namespace kivra::input {
namespace {

constexpr int kCharCopy = 3;    // Ctrl+C
constexpr int kCharPaste = 22;  // Ctrl+V

}  // namespace

KeyboardInput::KeyboardInput(TerminalContext& context, KeyboardSeams seams)
    : context_(context), seams_(std::move(seams)) {}

HotKeyLoad KeyboardInput::load_hot_keys(std::u16string_view command_key_name) {
  const HotKeyLoad result = load_hot_key_file(hot_keys_, command_key_name, seams_.fetch_ftp);
  hot_key_server_.clear();
  if (result == HotKeyLoad::Loaded && starts_with_ignoring_case(command_key_name, kFtpAddressPrefix)) {
    const std::u16string_view address = command_key_name.substr(kFtpAddressPrefix.size());
    // "host:2121/keys/a.txt" gives "host:2121"; without a slash, find returns npos and the whole
    // address is kept.
    hot_key_server_ = utf16_to_utf8(address.substr(0, address.find(u'/')));
  }
  return result;
}

void KeyboardInput::keyboard_input(int vk, int ch, KeyStates states) {
  const bool ctrl_shift = states.ctrl && states.shift;
  // Copying comes before the selection is removed, or there would be nothing left to copy, and
  // before the transfer check, so it still works during a transfer.
  if (ctrl_shift && (ch == kCharCopy || vk == kVkC)) {
    if (seams_.copy_selection) seams_.copy_selection();
    return;
  }
  // Shift and Ctrl are exempt because they go down before the C of the copy key and would
  // otherwise remove the selection first.
  if (vk != kVkShift && vk != kVkControl && seams_.selection_shown && seams_.selection_shown() &&
      seams_.remove_selection) {
    seams_.remove_selection();
  }
  // While a file transfer runs the line belongs to it: no key reaches the host.
  if (context_.transfer_running != 0) return;
  if (!hot_keys_.empty() && run_hot_key(vk, states.shift, states.ctrl, states.alt)) return;
  if (ctrl_shift && ch == kCharPaste) {
    if (seams_.paste) seams_.paste();
    return;
  }
  process_key(vk, ch, states.shift, states.ctrl, states.alt, states.ctrl && states.alt);
}

bool KeyboardInput::run_hot_key(int vk, bool shift, bool ctrl, bool alt) {
  const HotKeyEntry* entry = hot_keys_.find(vk, shift, ctrl, alt);
  return entry != nullptr && run_entry(*entry);
}

bool KeyboardInput::run_entry(const HotKeyEntry& entry) {
  // Checked again because buttons reach this without passing through keyboard_input.
  if (context_.transfer_running != 0) return false;
  switch (entry.action) {
    // An unknown action word still makes an entry, and find returns the first match, so it hides
    // later bindings of the same key.
    case HotKeyAction::None:
      return false;  // the key goes on to the emulation
    case HotKeyAction::Transmit:
      if (seams_.send) seams_.send(decode_transmit(entry.text));
      break;
    case HotKeyAction::Script:
      if (seams_.run_script) seams_.run_script(resolve_user_path(entry.text));
      break;
    case HotKeyAction::SendKey:
      // Going straight to process_key bypasses the hot-key lookup, so two sendkey bindings that
      // name each other cannot loop.
      process_key(entry.send_key, 0, entry.send_shift != 0, entry.send_ctrl != 0, entry.send_alt != 0, false);
      break;
  }
  // Assigned rather than only raised: a bound key without a character resets a leftover 1.
  suppress_next_char_ = entry.swallow_char;
  return true;
}

bool KeyboardInput::run_entry(size_t index) {
  const auto& entries = hot_keys_.entries();
  return index < entries.size() && run_entry(entries[index]);
}

void KeyboardInput::process_key(int vk, int ch, bool shift, bool ctrl, bool alt, bool ctrl_alt) {
  if (context_.transfer_running != 0 || context_.hooks == nullptr) return;
  context_.hooks->process_key(context_, vk, ch, shift, ctrl, alt, ctrl_alt);
}

}  // namespace kivra::input
