// Text helpers shared by both programs.
//
// Two different conversions live here and must not be mixed up:
// - ascii_to_wide / wide_to_ascii are the 8-bit conversions of wire, screen and backup text:
//   a byte becomes the code unit of the same value (Latin-1), and narrowing keeps the low byte.
// - utf8_to_utf16 / utf16_to_utf8 are for argv, file paths and printed names, which are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivra {

// Widens bytes to UTF-16, each byte becoming one code unit.
std::u16string ascii_to_wide(const char* text);                 // up to the terminating NUL
std::u16string ascii_to_wide(const char* bytes, size_t count);  // exactly `count` bytes
std::u16string ascii_to_wide(std::string_view bytes);           // every byte, NULs included

// Narrows UTF-16 to bytes by keeping the low byte of each code unit.
std::string wide_to_ascii(const char16_t* text);                 // up to the terminating NUL
std::string wide_to_ascii(const char16_t* units, size_t count);  // exactly `count` units
std::string wide_to_ascii(std::u16string_view units);            // every unit

// UTF-8 <-> UTF-16. Malformed input (invalid bytes, overlong forms, encoded surrogates,
// unpaired surrogates) becomes U+FFFD; nothing is dropped.
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);

// Reads white space, an optional sign, then decimal (or hexadecimal, either case) digits.
// `used` counts every character consumed (0 when no digit follows, and then value is 0).
// A magnitude past the range of int64_t stops at the limit and sets `overflow`.
struct ParsedNumber {
  int64_t value = 0;
  size_t used = 0;
  bool overflow = false;
};
ParsedNumber parse_decimal(std::string_view text);
ParsedNumber parse_decimal(std::u16string_view text);
ParsedNumber parse_hex(std::string_view text);
ParsedNumber parse_hex(std::u16string_view text);

// Decimal text of `value` ("-" in front of negatives). When the text would be longer than
// `max_width` characters the result is empty, never a cut-off number.
std::string format_decimal(int64_t value, size_t max_width);

}  // namespace kivra
