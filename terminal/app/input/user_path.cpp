/*
 * Maps a path written for the handheld to a Linux path, by its first character and then by a table
 * of known folders.
 */
#include "terminal/app/input/user_path.h"

#include <algorithm>
#include <array>

#include "platform/paths.h"
#include "terminal/app/input/ascii_case.h"

namespace kivra::input {
namespace {

struct MappedFolder {
  std::string_view handheld;  // with "/" already in place of "\"
  std::string (*linux_dir)();
};

constexpr std::array<MappedFolder, 7> kMappedFolders = {{
    {"/My Documents", paths::documents_dir},
    {"/Mes documents", paths::documents_dir},
    {"/Mis documentos", paths::documents_dir},
    {"/Meine Dokumente", paths::documents_dir},
    {"/Downloads", paths::download_dir},
    {"/Temp", paths::private_dir},
    {"/Windows/Desktop", paths::desktop_dir},
}};

// `path` begins with the folder `folder` (a whole component), letter case aside, as on the
// handheld.
bool in_folder(std::string_view path, std::string_view folder) {
  // The prefix test runs first, which keeps the index in range. "/Temp" takes "/temp/a.txt" and
  // "/TEMP" but not "/Template/a.txt".
  return starts_with_ignoring_case(path, folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

std::string resolve_user_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::string(path);
  if (path.front() != '\\') return paths::documents_dir() + "/" + std::string(path);
  std::string native(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  for (const MappedFolder& folder : kMappedFolders) {
    // The remainder is empty or starts with "/", so no separator is added: "\My
    // Documents\keys.txt" becomes documents_dir() plus "/keys.txt".
    if (in_folder(native, folder.handheld)) return folder.linux_dir() + native.substr(folder.handheld.size());
  }
  // Other rooted paths keep their folders under the home directory; native already begins with
  // "/".
  return paths::home_dir() + native;
}

}  // namespace kivra::input
