// The "&Keys" menu commands of each family: the key press a command hands to the family's
// keyboard. Shift, Alt and "both" (the Ctrl-and-Alt flag) are part of the command; a
// moment-shift command takes Shift as it is held when the command is given.
#pragma once

#include <span>

namespace kivra {

inline constexpr int kKeyShift = 1;
inline constexpr int kKeyAlt = 2;
inline constexpr int kKeyBoth = 4;
inline constexpr int kKeyMomentShift = 8;

struct KeyCommand {
  int command;
  int vk;
  int flags;
};

// The commands of the family whose "&Keys" menu is in the menu bar `menu` (a wide menu or its
// narrow twin, 100 more); empty for a menu without one.
std::span<const KeyCommand> key_commands(int menu);
// The row for `command` in that menu; null when there is none.
const KeyCommand* find_key_command(int menu, int command);

}  // namespace kivra
