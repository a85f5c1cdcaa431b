// Key tables for any family: the virtual-key codes the tables name, a key press as
// process_key receives it, and a row of a family's key table (key, members, modifiers, a
// condition of the family's own, the local action and what is sent), searched in order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "terminal/screen/terminal_context.h"

namespace kivra {

// Virtual-key codes the key tables name.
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

constexpr bool fits(Mod mod, bool down) { return mod == Mod::Any || (mod == Mod::Down) == down; }
constexpr bool fits(const Mods& mods, const KeyPress& key) {
  return fits(mods.shift, key.shift) && fits(mods.ctrl, key.ctrl) && fits(mods.alt, key.alt) &&
         fits(mods.ctrl_alt, key.ctrl_alt);
}

// A row of a family's key table: the family's state, member set, row condition and the form
// of what it sends are its own.
template <typename State, typename Members, typename Condition, typename Sends>
struct KeyTableRow {
  using LocalAction = void (*)(TerminalContext& context, State& state, const KeyPress& key, const KeyTableRow& row);
  int vk;
  Members members;
  Mods mods;
  Condition when;
  LocalAction local;  // null: none
  Sends sends;
  uint8_t flags;
  uint8_t arg;  // a number of the family's (a function key, a typed character)
  std::string_view mnemonic;
};

// The first row for the key press that `member` honours and whose condition `holds` says is
// met; null when none.
template <typename Row, typename Members, typename Holds>
const Row* find_key_row(std::span<const Row> table, const KeyPress& key, Members member, Holds holds) {
  for (const Row& row : table) {
    if (row.vk != key.vk || (row.members & member) == 0 || !fits(row.mods, key)) continue;
    if (holds(row.when)) return &row;
  }
  return nullptr;
}

}  // namespace kivra
