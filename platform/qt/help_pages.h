// The help pages of both programs: help/<name>.html in the data folder (share/kivra above the
// binary's folder, then the XDG data folders), opened in the desktop's browser. A missing page
// opens nothing.
#pragma once

#include <QString>

namespace kivra::qt {

inline constexpr char kHelpMenuPage[] = "Kivra_mu";      // the terminal window's help
inline constexpr char kHelpKeyboardPage[] = "Kivra_ky";  // "&Keyboard..."
inline constexpr char kHelpManagerPage[] = "Kivra";      // kvConfig's help
inline constexpr char kHelpPropertiesPage[] = "Kivra_cf";  // the property pages, with an anchor each

// The full path of help/<page>.html, or empty when no data folder holds it.
QString find_help_page(const QString& page);
// Opens the page (at `anchor` when one is given) when it exists; false when it does not.
bool open_help_page(const QString& page, const QString& anchor = {});

}  // namespace kivra::qt
