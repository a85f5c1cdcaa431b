// Paths that user data names (a local CommandKeyName, hot-key "script=" arguments) may be
// written the handheld's way. They resolve to Linux paths:
// - "/..." is used as it is;
// - "\..." has each "\" turned into "/"; a leading "\My Documents" (or its French, Spanish or
//   German name), "\Downloads", "\Temp" or "\Windows\Desktop" becomes the documents, download,
//   private or desktop directory, and anything else is taken from the home directory
//   ("\Scripts\logon.txt" is ~/Scripts/logon.txt);
// - any other path is relative to the base folder (the documents directory).
#pragma once

#include <string>
#include <string_view>

namespace kivra::input {

// `path` is UTF-8 (a path is never narrowed to low bytes). Empty stays empty.
std::string resolve_user_path(std::string_view path);

}  // namespace kivra::input
