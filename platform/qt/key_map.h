// The one table from Qt keys to the terminal's virtual-key codes (the handheld's numbers, which
// the hot-key file, the menus and the family keyboards use). The numeric keypad is told apart
// by Qt's keypad modifier. The application buttons "A1".."A16" are Qt's Launch0..LaunchF keys;
// they arrive only while Kivra has the focus (no system-wide grab).
#pragma once

#include <Qt>

#include <span>

namespace kivra::qt {

// Where a row applies: on the numeric keypad only, off it only, or both.
enum class KeypadSide { Either, Keypad, Main };

// Qt keys first_key..last_key map to vk, vk + 1, ...
struct KeyMapRow {
  int first_key;
  int last_key;
  KeypadSide side;
  int vk;
};

std::span<const KeyMapRow> key_map_rows();

// The virtual-key code of a Qt key with these modifiers; 0 for a key without one.
int virtual_key(int qt_key, Qt::KeyboardModifiers modifiers);

// Shift, Ctrl and Alt of a key event: the physical keys, so AltGr is neither Ctrl nor Alt.
struct ModifierStates {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};
ModifierStates modifier_states(Qt::KeyboardModifiers modifiers);

}  // namespace kivra::qt
