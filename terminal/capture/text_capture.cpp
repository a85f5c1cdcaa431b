/*
 * Owns the capture's descriptor and drains the gathered bytes into it; a new start and the
 * destructor both go through close, which flushes first.
 */
#include "terminal/capture/text_capture.h"

#include <errno.h>
#include <unistd.h>

#include "platform/file_create.h"

namespace kivra {

TextCapture::~TextCapture() { close(); }

bool TextCapture::start_replacing(const std::string& path) {
  // Created before start closes the running capture, so a failure here leaves that capture going.
  const int fd = files::create_replacing(path);
  if (fd < 0) return false;
  start(fd);
  return true;
}

void TextCapture::start(int fd) {
  close();
  fd_ = fd;
}

void TextCapture::close() {
  if (fd_ < 0) return;
  flush();
  ::close(fd_);
  fd_ = -1;
}

void TextCapture::flush() {
  size_t done = 0;
  while (fd_ >= 0 && done < used_) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Cleared after a failed write too, so that capture_byte has room for its next byte.
  used_ = 0;
}

}  // namespace kivra
