/*
 * Holds one text file open from its first write until the object is destroyed, when it is closed
 * and deleted by path. Each write replaces the content in place, so the path stays the same from
 * one view to the next.
 */
#include "terminal/capture/scrollback_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "platform/paths.h"

namespace kivra {
namespace {

constexpr char kSuffix[] = ".txt";  // the desktop's viewer for text takes it by the name

}  // namespace

ScrollbackFile::~ScrollbackFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
}

bool ScrollbackFile::create() {
  const std::string pattern = (folder_.empty() ? paths::private_dir() : folder_) + "/zScrollback-XXXXXX" + kSuffix;
  // mkostemps puts the chosen name over the six X characters, so it needs a writable copy ending
  // in NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemps opens with O_CREAT | O_EXCL and mode 0600.
  const int fd = mkostemps(name.data(), static_cast<int>(sizeof kSuffix - 1), O_CLOEXEC);
  if (fd < 0) return false;
  fd_ = fd;
  path_.assign(name.data());
  return true;
}

bool ScrollbackFile::write(std::string_view text) {
  if (fd_ < 0 && !create()) return false;
  if (::ftruncate(fd_, 0) != 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    // The offset comes from done, so the descriptor's own position does not matter and a short
    // write resumes where it stopped.
    const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace kivra
