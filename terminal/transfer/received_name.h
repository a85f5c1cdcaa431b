// Names for received files. A sender's name is outside input: it may carry folders, "..",
// control characters, invalid UTF-8 or more bytes than a file name may have. These functions
// turn it into one plain name inside the download folder, and number it when it is taken.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivra {

inline constexpr size_t kMaxNameBytes = 255;        // a file name on Linux file systems
inline constexpr const char* kGeneratedName = "received";  // for names of only dots and spaces

// The sender's name made safe: every folder part is dropped ('/' and '\' both separate); the
// rest is decoded as UTF-8 with invalid bytes replaced by U+FFFD; control characters (C0, DEL,
// C1) and the bidirectional formatting characters that could disguise an extension become '_';
// a name of nothing but dots and spaces ("", ".", "..", "   ") becomes kGeneratedName; a
// leading '-' gets a '_' before it ("-rf" -> "_-rf"); the result is cut to kMaxNameBytes on a
// character boundary. Never empty, never a path, never an option.
std::string safe_received_name(std::string_view sender_name);

// The k-th name to try when `name` is taken (k >= 1): "report.txt" -> "report(1).txt",
// "name" -> "name(1)", ".profile" -> ".profile(1)". The stem is shortened so the result stays
// within kMaxNameBytes.
std::string numbered_name(const std::string& name, unsigned k);

}  // namespace kivra
