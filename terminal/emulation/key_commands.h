// The "&Keys" menu commands of each family: the key press a command hands to the family's
// keyboard. Shift, Alt and "both" (the Ctrl-and-Alt flag) are part of the command; a
// moment-shift command takes Shift as it is held when the command is given.
//
// Menu items that a family looks after itself (a command that is no key press, a check mark,
// greying, a text of the family's) are rows of a FamilyMenuItem table in the family, reached
// through its hooks' menu_command and menu_item_state.
#pragma once

#include <optional>
#include <span>

#include "terminal/screen/emulation_hooks.h"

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

// One row of a family's own menu items, commands first..last: what choosing one does (null: it
// stays the simulated key or function key) and how it shows (null: as the menu resource has it).
template <typename Family>
struct FamilyMenuItem {
  int first;
  int last;
  void (*run)(Family& family, TerminalContext& context, int command, bool shift, bool ctrl);
  MenuItemState (*look)(const Family& family, const TerminalContext& context, int command);
};

// The hooks' menu_command over such a table.
template <typename Family>
bool run_family_menu_item(std::span<const FamilyMenuItem<Family>> items, Family& family, TerminalContext& context,
                          int command, bool shift, bool ctrl) {
  for (const FamilyMenuItem<Family>& item : items) {
    if (command < item.first || command > item.last || item.run == nullptr) continue;
    item.run(family, context, command, shift, ctrl);
    return true;
  }
  return false;
}

// The hooks' menu_item_state over such a table.
template <typename Family>
std::optional<MenuItemState> family_menu_item_state(std::span<const FamilyMenuItem<Family>> items, const Family& family,
                                                    const TerminalContext& context, int command) {
  for (const FamilyMenuItem<Family>& item : items) {
    if (command >= item.first && command <= item.last && item.look != nullptr) return item.look(family, context, command);
  }
  return std::nullopt;
}

}  // namespace kivra
