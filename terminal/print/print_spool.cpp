#include "terminal/print/print_spool.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "platform/paths.h"

namespace kivra {

std::unique_ptr<PrintSpool> PrintSpool::create(const std::string& folder) {
  std::string pattern = (folder.empty() ? paths::private_dir() : folder) + "/print-spool-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp opens with O_CREAT | O_EXCL and mode 0600, so a planted file or link is never used.
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::unique_ptr<PrintSpool>(new PrintSpool(fd, std::string(name.data())));
}

PrintSpool::~PrintSpool() {
  ::close(fd_);
  ::unlink(path_.c_str());
}

void PrintSpool::put(uint8_t byte) {
  if (buffered_ == buffer_.size()) flush();
  buffer_[buffered_++] = byte;
  has_data_ = true;
}

// Write errors (a full disk) are not reported: the document prints what reached the file.
void PrintSpool::flush() {
  size_t done = 0;
  while (done < buffered_) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffered_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  buffered_ = 0;
}

bool PrintSpool::rewind() {
  flush();
  return ::lseek(fd_, 0, SEEK_SET) == 0;
}

size_t PrintSpool::read(uint8_t* dest, size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_, dest, capacity);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
}

}  // namespace kivra
