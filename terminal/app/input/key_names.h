// The key names of the hot-key file: each name's virtual-key code and whether the key also
// produces a character (its character is then swallowed after a hot key fires) or is one of
// the application buttons "A1".."A16".
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kivra::input {

enum class KeyClass : uint8_t {
  Plain = 0,      // a key without a character of its own
  Character = 1,  // the key also produces a character
  AppButton = 2,  // application buttons "A1".."A16"
};

struct KeyName {
  std::string_view name;
  int32_t code;
  KeyClass key_class;
};

std::span<const KeyName> key_names();
// The first name equal to `name`, letter case aside; null when none is.
const KeyName* find_key_name(std::string_view name);

}  // namespace kivra::input
