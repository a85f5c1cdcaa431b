/*
 * Runs one table of names through the session name rules: check_session_name must give the exact
 * problem listed, and is_valid_session_name must accept the same name just when that problem is
 * None.
 */
#include "common/session_name.h"

#include <gtest/gtest.h>

#include <string>

namespace kivra {
namespace {

using P = SessionNameProblem;

TEST(SessionName, AcceptsAndRefusesAsTheStoreNeeds) {
  struct Case {
    std::u16string name;
    P expected;
  };
  // Built from raw code units, since a u"" literal cannot name a lone surrogate. The arrays have
  // no closing NUL, so the cases below pass their lengths, 3 and 1.
  const char16_t lone_high[] = {u'a', 0xD800, u'b'};
  const char16_t lone_low[] = {0xDC00};
  // The pair of 231 and 232 units fixes the longest accepted name at 231. A single space counts as
  // an edge space, not as empty.
  const Case cases[] = {
      {u"Office", P::None},
      {u"Caf\u00E9", P::None},
      {u"\u4E1C\u4EAC \U0001F600", P::None},     // a valid surrogate pair is fine
      {u"a]b \"c\" #1", P::None},
      {u"", P::Empty},
      {u"Add New Session", P::Reserved},
      {u"add new session", P::None},               // only the list label itself is reserved
      {u".", P::Dots},
      {u"..", P::Dots},
      {u"...", P::None},
      {u".hidden", P::None},
      {u" lead", P::EdgeSpace},
      {u"trail ", P::EdgeSpace},
      {u" ", P::EdgeSpace},
      {u"in between", P::None},
      {u"a\\b", P::Separator},
      {u"a/b", P::Separator},
      {u"tab\there", P::Control},
      {u"line\nbreak", P::Control},
      {u"del\u007F", P::Control},
      {u"Office\u0080", P::Control},               // the return-to-manager marker
      {u"c1\u009F", P::Control},
      {u"nbsp\u00A0", P::None},
      {std::u16string(231, u'x'), P::None},
      {std::u16string(232, u'x'), P::TooLong},
      {std::u16string(lone_high, 3), P::UnpairedSurrogate},
      {std::u16string(lone_low, 1), P::UnpairedSurrogate},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_session_name(c.name), c.expected) << "case of length " << c.name.size();
    EXPECT_EQ(is_valid_session_name(c.name), c.expected == P::None);
  }
}

}  // namespace
}  // namespace kivra
