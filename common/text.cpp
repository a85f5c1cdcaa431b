/*
 * Converts text between bytes, UTF-16 and UTF-8 and reads and prints integers. The UTF conversions
 * go through one code point at a time, a decoding step feeding an appending step, with bad input
 * already replaced by U+FFFD in between. The four number readers share one template that differs
 * only in character type and base.
 */
#include "common/text.h"

#include <limits>

namespace kivra {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool is_space(uint32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Gives -1 both for a non-digit and for a digit too large for the base: 'a' is 10, accepted in
// base 16 and refused in base 10.
int digit_value(uint32_t c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = static_cast<int>(c - '0');
  else if (c >= 'a' && c <= 'f') v = static_cast<int>(c - 'a') + 10;
  else if (c >= 'A' && c <= 'F') v = static_cast<int>(c - 'A') + 10;
  return v < base ? v : -1;
}

template <typename Char>
ParsedNumber parse_number(std::basic_string_view<Char> text, int base) {
  ParsedNumber result;
  size_t i = 0;
  while (i < text.size() && is_space(static_cast<uint32_t>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The magnitude is gathered as unsigned; the negative limit is one larger than the positive.
  const uint64_t limit = negative ? uint64_t{1} << 63 : uint64_t{std::numeric_limits<int64_t>::max()};
  uint64_t magnitude = 0;
  size_t digits = 0;
  for (; i < text.size(); ++i, ++digits) {
    const int d = digit_value(static_cast<uint32_t>(text[i]), base);
    if (d < 0) break;
    const auto ud = static_cast<uint64_t>(d);
    // Tests magnitude * base + digit against the limit without computing it, as that could wrap.
    // For positive decimals, 922337203685477580 may still take a 7 but not an 8. Once the
    // magnitude sits at the limit, every further digit lands here again, so the value stays put
    // while the digits still count as used.
    if (magnitude > (limit - ud) / static_cast<uint64_t>(base)) {
      result.overflow = true;
      magnitude = limit;
    } else {
      magnitude = magnitude * static_cast<uint64_t>(base) + ud;
    }
  }
  // A fresh result drops the white space and sign already passed, so "  -" reports 0 characters
  // used.
  if (digits == 0) return ParsedNumber{};
  result.used = i;
  if (negative) {
    // The magnitude 2^63 does not fit int64_t, so the minimum is returned directly instead of by
    // negation. It is reached by overflow or by the exact minimum, and only the former sets the
    // flag.
    result.value = magnitude == limit ? std::numeric_limits<int64_t>::min()
                                      : -static_cast<int64_t>(magnitude);
  } else {
    result.value = static_cast<int64_t>(magnitude);
  }
  return result;
}

// Does not check cp: the caller must have replaced lone surrogates. U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_utf16(std::u16string& out, uint32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // The remaining 20 bits are split in two halves of ten: U+1F600 leaves 0xF600, giving D83D and
    // DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Decodes one UTF-8 sequence at `pos`. On a malformed sequence it consumes the longest valid
// prefix (at least one byte) and yields U+FFFD, so one bad byte costs one replacement.
uint32_t decode_utf8_at(std::string_view s, size_t& pos) {
  // The caller must ensure pos is inside the string; the lead byte is consumed whatever follows,
  // so decoding always advances.
  const auto lead = static_cast<uint8_t>(s[pos++]);
  if (lead < 0x80) return lead;
  size_t extra = 0;
  uint32_t cp = 0;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; cp = lead & 0x1Fu; }
  else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2; cp = lead & 0x0Fu;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3; cp = lead & 0x07u;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    // Stray continuation bytes, C0 and C1 (which could only begin overlong forms) and F5 upward
    // end here.
    return kReplacement;
  }
  for (size_t k = 0; k < extra; ++k) {
    if (pos >= s.size()) return kReplacement;
    const auto b = static_cast<uint8_t>(s[pos]);
    // The offending byte is left unconsumed, so it starts the next sequence: E2 41 yields U+FFFD
    // and then 'A'.
    if (b < lo || b > hi) return kReplacement;
    // The narrowed range applies to the first continuation byte only.
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3Fu);
    ++pos;
  }
  return cp;
}

}  // namespace

std::u16string ascii_to_wide(const char* text) {
  return text ? ascii_to_wide(std::string_view(text)) : std::u16string();
}

std::u16string ascii_to_wide(const char* bytes, size_t count) {
  return bytes ? ascii_to_wide(std::string_view(bytes, count)) : std::u16string();
}

std::u16string ascii_to_wide(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  // Going through uint8_t avoids sign extension where char is signed: byte E9 must become 00E9,
  // not FFE9.
  for (char c : bytes) out += static_cast<char16_t>(static_cast<uint8_t>(c));
  return out;
}

std::string wide_to_ascii(const char16_t* text) {
  return text ? wide_to_ascii(std::u16string_view(text)) : std::string();
}

std::string wide_to_ascii(const char16_t* units, size_t count) {
  return units ? wide_to_ascii(std::u16string_view(units, count)) : std::string();
}

std::string wide_to_ascii(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  // Lossy above U+00FF: U+20AC narrows to the byte AC.
  for (char16_t u : units) out += static_cast<char>(static_cast<uint8_t>(u & 0xFF));
  return out;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) append_utf16(out, decode_utf8_at(utf8, pos));
  return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    uint32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      // Reverses the split in append_utf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is
      // U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    append_utf8(out, cp);
  }
  return out;
}

ParsedNumber parse_decimal(std::string_view text) { return parse_number(text, 10); }
ParsedNumber parse_decimal(std::u16string_view text) { return parse_number(text, 10); }
ParsedNumber parse_hex(std::string_view text) { return parse_number(text, 16); }
ParsedNumber parse_hex(std::u16string_view text) { return parse_number(text, 16); }

std::string format_decimal(int64_t value, size_t max_width) {
  // The minus sign counts toward the width, so -100 with a width of 3 gives an empty string.
  std::string text = std::to_string(value);
  return text.size() <= max_width ? text : std::string();
}

}  // namespace kivra
