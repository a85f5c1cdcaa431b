#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace kivra::paths {
namespace {

// An environment variable that holds an absolute path; the XDG rules say relative ones are ignored.
std::string absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') {
    return {};
  }
  return value;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` and every missing parent with `mode`. True when it is a directory afterwards.
bool make_dirs(const std::string& path, mode_t mode) {
  if (path.empty() || is_directory(path)) {
    return !path.empty();
  }
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(path.substr(0, slash), mode)) {
    return false;
  }
  return mkdir(path.c_str(), mode) == 0 || (errno == EEXIST && is_directory(path));
}

// A folder only this user may enter: created 0700, and narrowed to 0700 when it exists wider.
std::string private_folder(const std::string& path) {
  if (make_dirs(path, 0700)) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) != 0) {
      chmod(path.c_str(), 0700);
    }
  }
  return path;
}

std::string config_home() {
  std::string dir = absolute_env("XDG_CONFIG_HOME");
  return dir.empty() ? home_dir() + "/.config" : dir;
}

std::string cache_home() {
  std::string dir = absolute_env("XDG_CACHE_HOME");
  return dir.empty() ? home_dir() + "/.cache" : dir;
}

// The value of one line of user-dirs.dirs: XDG_<NAME>_DIR="$HOME/Folder" or "/absolute/path",
// shell-quoted (a backslash escapes the next character). Empty when the line is not of that form.
std::string parse_user_dir_value(const std::string& text) {
  if (text.size() < 2 || text.front() != '"') {
    return {};
  }
  std::string value;
  size_t i = 1;
  for (; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
    }
    value.push_back(text[i]);
  }
  if (i >= text.size()) {
    return {};  // no closing quote
  }
  if (value == "$HOME") {
    return home_dir();
  }
  if (value.rfind("$HOME/", 0) == 0) {
    return home_dir() + value.substr(5);
  }
  return !value.empty() && value.front() == '/' ? value : std::string{};
}

// The folder that user-dirs.dirs gives for `key` (e.g. "XDG_DOCUMENTS_DIR"), else empty.
std::string user_dir(const std::string& key) {
  std::ifstream in(config_home() + "/user-dirs.dirs");
  std::string line;
  std::string found;
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') {
      continue;
    }
    if (line.compare(start, key.size(), key) == 0 && line.compare(start + key.size(), 1, "=") == 0) {
      std::string value = parse_user_dir_value(line.substr(start + key.size() + 1));
      if (!value.empty()) {
        found = value;  // the last assignment wins, as in the shell
      }
    }
  }
  while (found.size() > 1 && found.back() == '/') {
    found.pop_back();
  }
  return found;
}

std::string user_dir_or(const std::string& key, const char* fallback) {
  std::string dir = user_dir(key);
  return dir.empty() ? home_dir() + "/" + fallback : dir;
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string home_dir() {
  std::string home = absolute_env("HOME");
  if (!home.empty()) {
    return home;
  }
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == '/') {
    return result->pw_dir;
  }
  return "/";
}

std::string config_dir() { return private_folder(config_home() + "/kivra"); }

std::string store_file() { return config_dir() + "/store.sqlite"; }

std::string private_dir() { return private_folder(cache_home() + "/kivra"); }

std::string documents_dir() {
  std::string dir = user_dir_or("XDG_DOCUMENTS_DIR", "Documents");
  return is_directory(dir) ? dir : home_dir();
}

std::string download_dir() {
  std::string dir = user_dir_or("XDG_DOWNLOAD_DIR", "Downloads");
  make_dirs(dir, 0755);
  return dir;
}

std::string desktop_dir() { return user_dir_or("XDG_DESKTOP_DIR", "Desktop"); }

std::string executable_dir() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      return {};
    }
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string exe(buffer.data(), static_cast<size_t>(n));
      const size_t slash = exe.find_last_of('/');
      if (slash == std::string::npos) {
        return {};
      }
      return slash == 0 ? "/" : exe.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string find_program(const std::string& name) {
  // A bare program name only: anything with a '/' would not be a sibling or a PATH entry.
  if (name.empty() || name.find('/') != std::string::npos) {
    return {};
  }
  const std::string beside = executable_dir();
  if (!beside.empty() && is_executable_file(beside + "/" + name)) {
    return beside + "/" + name;
  }
  const char* env = std::getenv("PATH");
  const std::string path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string dir = path.substr(start, end - start);
    // Empty and relative entries would search the current folder; only absolute ones count.
    if (!dir.empty() && dir.front() == '/' && is_executable_file(dir + "/" + name)) {
      return dir + "/" + name;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace kivra::paths
