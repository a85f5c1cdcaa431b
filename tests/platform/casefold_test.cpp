#include "common/casefold.h"

#include <gtest/gtest.h>

namespace kivra {
namespace {

struct FoldCase {
  std::u16string a;
  std::u16string b;
  bool same;
};

// Pairs of names and whether they are one name without regard to case.
const FoldCase kFoldCases[] = {
    {u"ScrollbackLimit", u"ScrollBackLimit", true},
    {u"Software\\Norhaven\\Kivra", u"SOFTWARE\\norhaven\\kIVRA", true},
    {u"Ärger", u"äRGER", true},
    {u"Ω", u"ω", true},
    {u"Café", u"CAFÉ", true},
    {u"ſ", u"S", true},                  // long s joins s and S
    {u"ς", u"Σ", true},                  // final sigma joins sigma
    {u"σ", u"ς", true},
    {u"\u212A", u"k", true},             // Kelvin sign
    {u"\u01C5", u"\u01C6", true},        // title-case digraph Dž
    {u"Ж", u"ж", true},
    {u"\U00010400", u"\U00010428", true},  // Deseret, beyond the BMP (surrogate pairs)
    {u"Café", u"Cafe", false},           // accents still count
    {u"Straße", u"STRASSE", false},      // no expanding folds
    {u"İ", u"i", false},                 // no Turkic rules
    {u"ı", u"I", false},
    {u"1-2_3 !", u"1-2_3 !", true},
    {u"a", u"b", false},
};

TEST(CaseFold, TableOfNames) {
  for (const FoldCase& c : kFoldCases) {
    const std::u16string fa = case_fold(c.a);
    const std::u16string fb = case_fold(c.b);
    EXPECT_EQ(fa == fb, c.same) << "pair #" << (&c - kFoldCases);
    EXPECT_EQ(case_fold(fa), fa) << "folding twice changes pair #" << (&c - kFoldCases);
  }
}

TEST(CaseFold, KeepsLengthAndUnpairedSurrogates) {
  const std::u16string odd = {u'A', char16_t(0xD800), u'B', char16_t(0xDC00)};
  EXPECT_EQ(case_fold(odd), (std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)}));
  EXPECT_EQ(case_fold(u"\U00010400x"), u"\U00010428x");
  EXPECT_EQ(case_fold(u""), u"");
}

}  // namespace
}  // namespace kivra
