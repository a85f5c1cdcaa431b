// SENDKEY's key names: "[shift-][ctrl-][alt-]Name", prefixes in any order and number, names
// and prefixes in any letter case.
#pragma once

#include <optional>
#include <string_view>

namespace kivra::script {

struct SendKey {
  int vk = 0;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The key an argument names; nullopt for a name SENDKEY does not know.
std::optional<SendKey> parse_send_key(std::string_view argument);

}  // namespace kivra::script
