/*
 * Turns a SENDKEY argument into a key code and three modifier flags: parse_send_key strips the
 * prefixes, then key_code looks up what is left, whole and not by its beginning.
 */
#include "terminal/script/send_key_names.h"

#include <array>

#include "terminal/app/input/ascii_case.h"
#include "terminal/app/input/key_names.h"

namespace kivra::script {
namespace {

using input::equal_ignoring_case;
using input::starts_with_ignoring_case;

// The names SENDKEY takes. Their codes are those of the hot-key file's key names, except
// "Break", which only SENDKEY knows (the Scroll Lock code).
constexpr std::array<std::string_view, 33> kSendKeyNames = {
    "Backspace", "Delete", "Down", "End", "Enter", "Esc", "F1", "F2", "F3", "F4", "F5",
    "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16", "Home",
    "Insert", "Left", "NumpadAdd", "PageDown", "PageUp", "Pause", "Return", "Right", "Up", "Tab"};
constexpr std::string_view kBreakName = "Break";
constexpr int kBreakCode = 145;

std::optional<int> key_code(std::string_view name) {
  if (equal_ignoring_case(name, kBreakName)) return kBreakCode;
  for (std::string_view known : kSendKeyNames) {
    if (!equal_ignoring_case(name, known)) continue;
    // The list above only decides which names are accepted; the code comes from the shared
    // key-name table, and a name missing there ends as nullopt.
    const input::KeyName* key = input::find_key_name(known);
    if (key != nullptr) return key->code;
  }
  return std::nullopt;
}

}  // namespace

std::optional<SendKey> parse_send_key(std::string_view argument) {
  SendKey key;
  struct Prefix {
    std::string_view text;
    bool SendKey::*flag;
  };
  constexpr std::array<Prefix, 3> kPrefixes = {{{"shift-", &SendKey::shift}, {"ctrl-", &SendKey::ctrl}, {"alt-", &SendKey::alt}}};
  // Passes repeat until one strips nothing, which is what allows any order. With "alt-shift-Tab"
  // the first pass tests shift and ctrl in vain and strips alt, the second strips shift, and the
  // third finds no prefix and leaves "Tab".
  for (bool found = true; found;) {
    found = false;
    for (const Prefix& prefix : kPrefixes) {
      if (!starts_with_ignoring_case(argument, prefix.text)) continue;
      key.*prefix.flag = true;
      argument.remove_prefix(prefix.text.size());
      found = true;
    }
  }
  const std::optional<int> code = key_code(argument);
  if (!code) return std::nullopt;
  key.vk = *code;
  return key;
}

}  // namespace kivra::script
