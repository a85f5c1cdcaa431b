/*
 * Works out paths for received files, creates them without overwriting, and lists a folder for
 * sending. A receiving command first turns a name into a path, then creates the file there, and
 * must use the returned path because it may carry a number.
 */
#include "terminal/script/script_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/file_create.h"
#include "platform/paths.h"
#include "terminal/app/input/user_path.h"
#include "terminal/transfer/received_name.h"

namespace kivra::script {

namespace fs = std::filesystem;

namespace {
constexpr unsigned kMaxNameTries = 1000;
}

std::string receive_path(std::string_view name) {
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return input::resolve_user_path(name);
  return (fs::path(paths::download_dir()) / fs::path(std::string(name))).string();
}

std::string dated_name(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, so 101 and 3 print as "200104".
  std::snprintf(text, sizeof text, "%4d%02d%02d%02d%02d%s", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, ".txt");
  return text;
}

std::optional<std::string> create_new_file(const std::string& path) {
  const fs::path wanted(path);
  const std::string name = wanted.filename().string();
  if (name.empty()) return std::nullopt;
  for (unsigned k = 0; k <= kMaxNameTries; ++k) {
    const fs::path candidate = k == 0 ? wanted : wanted.parent_path() / numbered_name(name, k);
    const int fd = files::create_new_file_at(AT_FDCWD, candidate.c_str());
    // The descriptor is closed but the empty file stays, which keeps the name taken until the
    // transfer writes to it.
    if (fd >= 0) {
      ::close(fd);
      return candidate.string();
    }
    // Only a taken name is worth another number; any other error, such as a missing folder, would
    // repeat for each candidate.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> folder_files(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    std::error_code type_error;
    // A separate error code keeps one broken link from ending the walk, whose condition tests the
    // other.
    if (it->is_regular_file(type_error)) names.push_back(name);  // follows a link to its target
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kivra::script
