// What both programs print for --version, in the usual GNU form.
#pragma once

#include <string>
#include <string_view>

namespace kivra {

inline constexpr std::string_view kProductVersion = KIVRA_VERSION;  // the project version

// "NAME (Kivra) 2.7.2" and a short copyright line, ending in a newline.
std::string version_text(std::string_view program);
// The text of kvConfig's About box; its first line carries the version.
std::string about_text();

}  // namespace kivra
