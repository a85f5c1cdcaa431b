// The files script commands name: where RECEIVEFILE puts a file, the file it creates, and the
// files SENDFOLDER sends.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivra::script {

// A received file's path: a name starting with '/' or '\' resolves as every user path does;
// any other name is placed in the download folder.
std::string receive_path(std::string_view name);

// The name RECEIVEFILE gives an unnamed file: year, month, day, hour and minute of `when`
// (local time) and ".txt", e.g. "200104031530.txt".
std::string dated_name(std::time_t when);

// Creates `path` exclusively, without following a link, mode 0644 (less the umask); while the
// name is taken the next numbered name ("name(1).txt") is tried. The path of the file
// created, or nullopt when none could be.
std::optional<std::string> create_new_file(const std::string& path);

// The names of the regular files in `folder` (a link counts when it leads to a regular file),
// hidden dot-files left out, sorted by name. Empty when the folder cannot be read.
std::vector<std::string> folder_files(const std::string& folder);

}  // namespace kivra::script
