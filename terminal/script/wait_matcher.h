// What a WAIT looks for: up to three strings, matched against every received byte. Each
// string has its own prefix-function matcher, so after a mismatch the byte is compared again
// with the longest prefix that still fits: "ab" is found in "aab". NUL and DEL are ignored,
// as the host pads with them; an empty string never matches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kivra::script {

inline constexpr size_t kWaitStrings = 3;

class WaitMatcher {
 public:
  // Drops every string.
  void clear();
  // Sets string `index` (0..2); an empty one is not looked for.
  void set(size_t index, std::span<const uint8_t> text);
  // One received byte. The number (1..3) of the first string it completes, else 0. A
  // completed match starts every string over.
  int feed(uint8_t byte);
  bool any() const;

 private:
  struct Pattern {
    std::vector<uint8_t> text;
    std::vector<size_t> fallback;  // prefix function: longest proper border of text[0..i]
    size_t matched = 0;
  };
  static bool advance(Pattern& pattern, uint8_t byte);
  std::array<Pattern, kWaitStrings> patterns_;
};

}  // namespace kivra::script
