// Key tables for any family: a key press as process_key receives it, and a row of a family's key table (key, members, modifiers, a
// condition of the family's own, the local action and what is sent), searched in order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/virtual_keys.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {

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
