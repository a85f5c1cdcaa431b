/*
 * Pins down the text conversions: bytes to UTF-16 units and back, UTF-8 decoding and encoding with
 * a replacement for malformed input, number parsing that reports how much it used, and decimal
 * formatting within a width. The tests call the functions directly and share no state, so they can
 * run in any order.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kivra {
namespace {

TEST(TextLatin1, WidensEachByteAndNarrowsToTheLowByte) {
  EXPECT_EQ(ascii_to_wide("Caf\xE9"), u"Caf\u00E9");
  EXPECT_EQ(ascii_to_wide("\x80\xFF"), u"\u0080\u00FF");
  // The NUL-terminated form stops at the NUL, the counted forms carry it.
  const char bytes[] = {'a', '\0', 'b'};
  EXPECT_EQ(ascii_to_wide(bytes), u"a");
  EXPECT_EQ(ascii_to_wide(bytes, 3), std::u16string(u"a\0b", 3));
  EXPECT_EQ(ascii_to_wide(std::string_view(bytes, 3)), std::u16string(u"a\0b", 3));

  EXPECT_EQ(wide_to_ascii(u"Caf\u00E9"), "Caf\xE9");
  // U+20AC becomes 0xAC and U+0141 becomes 0x41: the high byte is dropped, and no replacement
  // character is written.
  EXPECT_EQ(wide_to_ascii(u"\u20AC\u0141"), "\xAC\x41");  // low bytes, as the format says
  const char16_t units[] = {u'x', 0, u'y'};
  EXPECT_EQ(wide_to_ascii(units), "x");
  EXPECT_EQ(wide_to_ascii(units, 3), std::string("x\0y", 3));
}

TEST(TextUtf8, DecodesValidTextAndReplacesEachMalformedSequence) {
  struct Case {
    std::string_view utf8;
    std::u16string_view utf16;
  };
  // The number of replacements depends on how far a sequence could still have been valid. E2 82 is
  // a proper start, so together they give one U+FFFD; in ED A0 80 the A0 may not follow ED, so
  // each of the three bytes gets its own.
  const Case cases[] = {
      {"Caf\xC3\xA9", u"Caf\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF" "b", u"a\uFFFDb"},             // a byte that never starts a sequence
      {"\xE2\x82", u"\uFFFD"},                 // cut-off sequence: one replacement
      {"\xE2\x82x", u"\uFFFDx"},               // the next character is kept
      {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
}

TEST(TextUtf8, EncodesAndReplacesUnpairedSurrogates) {
  EXPECT_EQ(utf16_to_utf8(u"Caf\u00E9 \u20AC \U0001F600"), "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
  // 0xD83D needs a low surrogate next. Since 'b' is not one, the lone half becomes EF BF BD, the
  // UTF-8 form of U+FFFD, and 'b' is kept.
  const char16_t lone_high[] = {u'a', 0xD83D, u'b'};
  EXPECT_EQ(utf16_to_utf8(std::u16string_view(lone_high, 3)), "a\xEF\xBF\xBD" "b");
  const char16_t lone_low[] = {0xDE00};
  EXPECT_EQ(utf16_to_utf8(std::u16string_view(lone_low, 1)), "\xEF\xBF\xBD");
}

TEST(TextParse, ReadsSignAndDigitsAndCountsCharacters) {
  struct Case {
    std::string_view text;
    bool hex;
    int64_t value;
    size_t used;
    bool overflow;
  };
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The used count includes leading blanks and the sign: "  -1fG" uses two blanks, the minus and
  // two digits, so 5, and stops at G. On overflow the value stays at the nearer limit while the
  // remaining digits are still counted, as the 18 f's show.
  const Case cases[] = {
      {"42", false, 42, 2, false},
      {" \t 42x", false, 42, 5, false},
      {"-17;", false, -17, 3, false},
      {"+5", false, 5, 2, false},
      {"", false, 0, 0, false},
      {"  -", false, 0, 0, false},  // no digit: nothing used
      {"x1", false, 0, 0, false},
      {"ff", true, 255, 2, false},
      {"A", true, 10, 1, false},
      {"  -1fG", true, -31, 5, false},
      {"9223372036854775807", false, kMax, 19, false},
      {"9223372036854775808", false, kMax, 19, true},
      {"-9223372036854775808", false, kMin, 20, false},
      {"-99999999999999999999", false, kMin, 21, true},
      {"ffffffffffffffffff", true, kMax, 18, true},
  };
  for (const Case& c : cases) {
    const ParsedNumber n = c.hex ? parse_hex(c.text) : parse_decimal(c.text);
    EXPECT_EQ(n.value, c.value) << c.text;
    EXPECT_EQ(n.used, c.used) << c.text;
    EXPECT_EQ(n.overflow, c.overflow) << c.text;
  }
  // The UTF-16 forms read the same way; characters past U+00FF are not digits.
  EXPECT_EQ(parse_decimal(u" 12\uFF13").value, 12);
  EXPECT_EQ(parse_hex(u"Be\u0100").used, 2u);
}

TEST(TextFormat, WritesDecimalWithinTheWidthOrNothing) {
  EXPECT_EQ(format_decimal(0, 1), "0");
  EXPECT_EQ(format_decimal(-42, 3), "-42");
  // The minus takes a place too, so -42 needs 3; a width too small gives an empty string, not a
  // cut number.
  EXPECT_EQ(format_decimal(-42, 2), "");
  EXPECT_EQ(format_decimal(12345, 4), "");
  EXPECT_EQ(format_decimal(std::numeric_limits<int64_t>::min(), 20), "-9223372036854775808");
}

}  // namespace
}  // namespace kivra
