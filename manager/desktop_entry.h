// Desktop shortcuts of sessions: "Kivra - NAME.desktop" in the XDG desktop folder, a Desktop
// Entry whose Exec line starts kivra with the session name as one argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivra {

// The Exec value quoted as the Desktop Entry rules say: each argument in double quotes with a
// backslash before '"', '`', '$' and '\', '%' doubled, then each backslash doubled again by the
// string escape of the file. UTF-8 in and out.
std::string desktop_exec_value(const std::vector<std::string>& arguments);

// The arguments of an Exec value, read back as a desktop environment reads them (the inverse of
// desktop_exec_value, for quoted and plain arguments). Empty when the value is malformed.
std::vector<std::string> parse_desktop_exec(std::string_view value);

// The whole file for a session: `kivra` is the program's path, `icon` the icon file.
std::string desktop_entry_text(const std::u16string& session, const std::string& kivra, const std::string& icon);

enum class ShortcutResult {
  Written,
  InvalidName,  // the name fails the session-name validator: no file
  NotOurs,      // a file of that name exists that Kivra did not write: left alone
  Failed,       // the file could not be written
};

// Writes the shortcut of `session` into `folder` (created when missing), mode 0755. A file Kivra
// wrote before for the same session is replaced whole.
ShortcutResult write_desktop_shortcut(const std::u16string& session, const std::string& folder,
                                      const std::string& kivra, const std::string& icon);
// "Kivra - NAME.desktop".
std::string desktop_shortcut_file_name(const std::u16string& session);

}  // namespace kivra
