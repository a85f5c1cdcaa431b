// The WAIT matcher against received text, byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/script/wait_matcher.h"

namespace kivra::script {
namespace {

struct MatchCase {
  std::vector<std::string> strings;
  std::string received;
  int result;       // the string that completed, 0 for none
  size_t at;        // bytes fed when it completed (received.size() for none)
};

std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(WaitMatcher, FindsTheFirstCompletedString) {
  const std::vector<MatchCase> cases = {
      {{"ab"}, "aab", 1, 3},                  // after a mismatch the byte starts a new match
      {{"ab"}, "ab", 1, 2},
      {{"abab"}, "abaabab", 1, 7},
      {{"aab"}, "aaab", 1, 4},
      {{"login:"}, "Welcome\r\nlogin: ", 1, 15},
      {{"ok", "error", "busy"}, "line busy", 3, 9},
      {{"ok", "error", "busy"}, "nothing here", 0, 12},
      {{"b", "ab"}, "ab", 1, 2},              // both complete on one byte: the first wins
      {{"ab"}, std::string("a\0b", 3), 1, 3},                 // NUL and DEL never break a match
      {{"ab"}, "a\x7f" "b", 1, 3},
      {{""}, "anything", 0, 8},
      {{"x", "", "y"}, "..y", 3, 3},
  };
  for (const MatchCase& c : cases) {
    WaitMatcher matcher;
    for (size_t i = 0; i < c.strings.size(); ++i) matcher.set(i, as_bytes(c.strings[i]));
    int result = 0;
    size_t fed = 0;
    const std::string& received = c.received;
    while (fed < received.size() && result == 0) result = matcher.feed(static_cast<uint8_t>(received[fed++]));
    EXPECT_EQ(result, c.result) << c.received;
    EXPECT_EQ(fed, c.at) << c.received;
  }
}

TEST(WaitMatcher, StartsOverAfterAMatch) {
  WaitMatcher matcher;
  const std::string s = "abc";
  matcher.set(0, as_bytes(s));
  int results = 0;
  for (char c : std::string("abcabc")) results += matcher.feed(static_cast<uint8_t>(c));
  EXPECT_EQ(results, 2);
}

}  // namespace
}  // namespace kivra::script
