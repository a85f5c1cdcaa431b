/*
 * Searches a byte stream for several strings at once, keeping only a match length per string and
 * no received bytes.
 */
#include "terminal/script/wait_matcher.h"

namespace kivra::script {

void WaitMatcher::clear() {
  for (Pattern& p : patterns_) p = Pattern{};
}

void WaitMatcher::set(size_t index, std::span<const uint8_t> text) {
  Pattern& p = patterns_.at(index);
  p.text.assign(text.begin(), text.end());
  p.fallback.assign(p.text.size(), 0);
  p.matched = 0;
  // k is the length of the border carried over from the previous position; for "aab" the table
  // becomes 0, 1, 0.
  for (size_t i = 1, k = 0; i < p.text.size(); ++i) {
    while (k > 0 && p.text[i] != p.text[k]) k = p.fallback[k - 1];
    if (p.text[i] == p.text[k]) ++k;
    p.fallback[i] = k;
  }
}

bool WaitMatcher::any() const {
  for (const Pattern& p : patterns_) {
    if (!p.text.empty()) return true;
  }
  return false;
}

// True when `byte` completes the pattern.
bool WaitMatcher::advance(Pattern& p, uint8_t byte) {
  if (p.text.empty()) return false;
  while (p.matched > 0 && p.text[p.matched] != byte) p.matched = p.fallback[p.matched - 1];
  if (p.text[p.matched] == byte) ++p.matched;
  return p.matched == p.text.size();
}

int WaitMatcher::feed(uint8_t byte) {
  if (byte == 0 || byte == 0x7F) return 0;
  for (size_t i = 0; i < kWaitStrings; ++i) {
    if (advance(patterns_[i], byte)) {
      // The strings after this one have not seen the byte, so they start over too. The reset also
      // keeps matched below the text's size, which advance needs to index the text.
      for (Pattern& p : patterns_) p.matched = 0;
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

}  // namespace kivra::script
