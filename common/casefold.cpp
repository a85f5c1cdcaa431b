#include "common/casefold.h"

#include <locale.h>
#include <wctype.h>

namespace kivra {
namespace {

// One locale handle for the life of the process; its case tables follow Unicode whatever the
// user's own locale is (a Turkish locale, say, must not change how stored names compare).
locale_t folding_locale() {
  static const locale_t handle = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) {
      l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    }
    return l;
  }();
  return handle;
}

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

char32_t fold_code_point(char32_t c) {
  if (c < 0x80) {
    return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
  }
  // Dotted capital I and dotless small i have no default folding; lower(upper()) would merge
  // both with "i", which is the Turkic rule, not the default one.
  if (c == 0x130 || c == 0x131) {
    return c;
  }
  const locale_t l = folding_locale();
  if (l == static_cast<locale_t>(nullptr)) {
    return c;
  }
  // Upper, then lower: this also joins the letters that have no upper-case partner of their own
  // ("ſ" -> "S" -> "s", "ς" -> "Σ" -> "σ", "ϑ" -> "Θ" -> "θ") with the rest of their class.
  const wint_t upper = towupper_l(static_cast<wint_t>(c), l);
  const auto folded = static_cast<char32_t>(towlower_l(upper, l));
  if (folded >= 0x110000 || (folded >= 0xD800 && folded <= 0xDFFF)) {
    return c;
  }
  return folded;
}

void append_code_point(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
    return;
  }
  c -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

}  // namespace

std::u16string case_fold(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      const char32_t c = 0x10000 + ((unit - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
      append_code_point(out, fold_code_point(c));
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      out.push_back(static_cast<char16_t>(unit));  // unpaired: kept as it is
    } else {
      append_code_point(out, fold_code_point(unit));
    }
  }
  return out;
}

}  // namespace kivra
