// The help pages: help/<name>.html in the data folder (share/kivra above the binary's folder, then
// the XDG data folders), opened in the desktop's browser. A missing page opens nothing.
#pragma once

#include <QString>

namespace kivra::app {

inline constexpr char kHelpMenuPage[] = "Kivra_mu";      // the frame's help
inline constexpr char kHelpKeyboardPage[] = "Kivra_ky";  // "&Keyboard..."

// The full path of help/<page>.html, or empty when no data folder holds it.
QString find_help_page(const QString& page);
// Opens the page when it exists; false when it does not (the caller shows nothing).
bool open_help_page(const QString& page);

}  // namespace kivra::app
