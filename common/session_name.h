// The one session-name check shared by kivra and kvconfig. A session name becomes the last
// component of a store key path, a command-line argument and part of a shortcut file name, so
// everything that would change the path, end a line or hide the return-to-manager marker is refused.
#pragma once

#include <cstddef>
#include <string_view>

namespace kivra {

// At most this many UTF-16 code units, so "Software\Norhaven\Kivra\" + name stays within 255.
inline constexpr size_t kSessionNameMax = 231;
// The label of the list entry that creates a session; never a session's name.
inline constexpr std::u16string_view kAddNewSessionLabel = u"Add New Session";

enum class SessionNameProblem {
  None,
  Empty,
  Reserved,           // "Add New Session"
  Dots,               // "." or "..": a file-system name when the session becomes a shortcut file
  EdgeSpace,          // a space first or last: invisible in the list and lost by most shells
  Separator,          // '\' or '/'
  Control,            // below 0x20, 0x7F, 0x80..0x9F (this includes the U+0080 marker)
  TooLong,            // more than kSessionNameMax code units
  UnpairedSurrogate,  // not valid UTF-16
};

SessionNameProblem check_session_name(std::u16string_view name);
inline bool is_valid_session_name(std::u16string_view name) {
  return check_session_name(name) == SessionNameProblem::None;
}

}  // namespace kivra
