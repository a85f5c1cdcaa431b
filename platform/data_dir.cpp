#include "platform/data_dir.h"

#include <sys/stat.h>

#include "platform/paths.h"

namespace kivra::paths {
namespace {

// How far above the binary's folder share/kivra may be: PREFIX/bin is one level, the build
// tree's program folders (manager/, terminal/app/) one or two.
constexpr int kLevelsUp = 2;

bool is_dir(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string data_dir() {
  std::string base = executable_dir();
  if (base.empty()) return {};
  for (int level = 0; level < kLevelsUp; ++level) {
    const size_t slash = base.find_last_of('/');
    if (slash == std::string::npos) break;
    base.erase(slash == 0 ? 1 : slash);
    const std::string candidate = (base == "/" ? std::string() : base) + "/share/kivra";
    if (is_dir(candidate)) return candidate;
  }
  return {};
}

std::string data_file(const std::string& relative) {
  const std::string dir = data_dir();
  if (dir.empty()) return {};
  const std::string path = dir + "/" + relative;
  return is_file(path) ? path : std::string();
}

}  // namespace kivra::paths
