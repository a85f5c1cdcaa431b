/*
 * Creates files by exclusive open only; replacing one means unlinking the old name and then taking
 * the same path.
 */
#include "platform/file_create.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivra::files {

int create_new_file_at(int folder_fd, const char* name) {
  return ::openat(folder_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  static_cast<mode_t>(kSharedFileMode));
}

int create_replacing(const std::string& path) {
  struct stat existing {};
  // lstat describes a link itself, so the link is removed and its target left alone.
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
      errno = EEXIST;
      return -1;
    }
    // ENOENT means the name vanished after lstat, which serves as well as removing it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  }
  return create_new_file_at(AT_FDCWD, path.c_str());
}

}  // namespace kivra::files
