#include "terminal/transfer/received_name.h"

#include <algorithm>

#include "common/text.h"

namespace kivra {

namespace {

bool is_control(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Marks, embeddings, overrides and isolates: "abc\u202Etxt.exe" would show as "abcexe.txt".
bool is_bidi_format(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The longest prefix of `text` of at most `limit` bytes that ends on a character boundary.
std::string cut_utf8(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

}  // namespace

std::string safe_received_name(std::string_view sender_name) {
  const size_t separator = sender_name.find_last_of("/\\");
  if (separator != std::string_view::npos) sender_name.remove_prefix(separator + 1);
  std::u16string wide = utf8_to_utf16(sender_name);
  for (char16_t& c : wide)
    if (is_control(c) || is_bidi_format(c)) c = u'_';
  // Only dots and spaces: ".", "..", "   ", a name a shell or a listing hides.
  if (wide.find_first_not_of(u". ") == std::u16string::npos) return kGeneratedName;
  // A leading '-' reads as an option to every command that is given the name.
  if (wide.front() == u'-') wide.insert(wide.begin(), u'_');
  return cut_utf8(utf16_to_utf8(wide), kMaxNameBytes);
}

std::string numbered_name(const std::string& name, unsigned k) {
  // The extension starts at the last '.', unless that dot begins the name (".profile").
  const size_t dot = name.find_last_of('.');
  const size_t split = dot == std::string::npos || dot == 0 ? name.size() : dot;
  std::string stem = name.substr(0, split);
  std::string extension = name.substr(split);
  const std::string number = "(" + std::to_string(k) + ")";
  const size_t room = kMaxNameBytes - number.size();
  if (extension.size() > room) extension = cut_utf8(extension, room);
  stem = cut_utf8(stem, room - extension.size());
  return stem + number + extension;
}

}  // namespace kivra
