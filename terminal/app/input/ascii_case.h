// Comparing the words of the hot-key file and the handheld's folder names without regard to
// letter case. They are ASCII words, so only A..Z fold.
#pragma once

#include <string_view>
#include <type_traits>

namespace kivra::input {

template <typename Char>
constexpr Char ascii_lower(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

// `text` begins with `prefix`, letter case aside.
template <typename Char>
constexpr bool starts_with_ignoring_case(std::basic_string_view<Char> text,
                                         std::type_identity_t<std::basic_string_view<Char>> prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

template <typename Char>
constexpr bool equal_ignoring_case(std::basic_string_view<Char> a, std::type_identity_t<std::basic_string_view<Char>> b) {
  return a.size() == b.size() && starts_with_ignoring_case(a, b);
}

}  // namespace kivra::input
