// The table of the values a session keeps in the store: one row per SessionSettings value with
// its stored name, type, size limit, the member it fills and what a new session starts with.
// Loading, writing, new-session defaults and the restore filter of backup files all walk this
// table; nothing else lists the values again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/session_settings.h"
#include "common/store.h"

namespace kivra {

inline constexpr size_t kSessionFieldCount = 61;
// Largest LineConfig block a session may carry. A stored LineConfigSz above it is not taken, so a
// damaged or hostile store cannot make either program allocate gigabytes.
inline constexpr uint32_t kLineConfigMax = 64 * 1024;

using DwordMember = uint32_t SessionSettings::*;
using StringMember = std::u16string SessionSettings::*;
using BinaryMember = std::vector<uint8_t> SessionSettings::*;
using SessionMember = std::variant<DwordMember, StringMember, BinaryMember>;

struct SessionField {
  std::u16string_view name;        // stored name, as kvconfig writes it
  std::u16string_view query_name;  // name the terminal asks for (same value: names ignore case)
  ValueType type = ValueType::Dword;
  SessionMember member;
  size_t max_chars = 0;  // strings: longest text taken, terminator not counted
  uint32_t max_number = std::numeric_limits<uint32_t>::max();  // DWORDs: largest value taken
  DwordMember size_member = nullptr;                           // binary: the value giving its length
  uint32_t new_number = 0;                                     // New default of a DWORD
  std::u16string_view new_text;                                // New default of a string
  std::u16string (*new_text_from)() = nullptr;                 // a New default found on this machine
  // What a backup file may restore. The programs read any stored number (the terminal gives each
  // its meaning), but a restore takes only numbers in this range and, when `listed` is not
  // empty, only the listed ones.
  uint32_t range_max = std::numeric_limits<uint32_t>::max();
  std::span<const uint32_t> listed;
};

// All kSessionFieldCount rows in the order kvconfig writes them.
std::span<const SessionField> session_fields();

// The row whose name (or terminal spelling) equals `name` without regard to case; nullptr if none.
const SessionField* find_session_field(std::u16string_view name);

// True when a restore may store `value` in the DWORD row `field`.
bool restorable_number(const SessionField& field, uint32_t value);

// New-session default of a string row.
std::u16string new_text_default(const SessionField& field);

}  // namespace kivra
