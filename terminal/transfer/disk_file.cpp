/*
 * Puts local files behind the source and sink interfaces of the transfer engines, using POSIX
 * descriptors. Opening a source records its name, size and time once; reads then go by offset. For
 * a received file the factory opens the folder first, creates the file relative to that descriptor
 * and hands both descriptors to the sink, which takes bytes in order until close() decides whether
 * the file stays.
 */
#include "terminal/transfer/disk_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "platform/file_create.h"
#include "terminal/transfer/received_name.h"

namespace kivra {

FdFileSink::FdFileSink(int fd, std::string path, bool remove_unclosed, int folder_fd, std::string name)
    : fd_(fd), path_(std::move(path)), remove_unclosed_(remove_unclosed), folder_fd_(folder_fd), name_(std::move(name)) {}

FdFileSink::~FdFileSink() {
  if (fd_ >= 0) {
    if (remove_unclosed_) {
      close(false);
    } else {
      ::close(fd_);
    }
  }
  // Must follow close(false) above, which still needs the folder descriptor to remove the file.
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

bool FdFileSink::write(const uint8_t* data, size_t size) {
  if (fd_ < 0) return false;
  size_t done = 0;
  // Of 1000 bytes write() may take 600; the next round then offers the other 400. A result of 0
  // counts as failure, so the loop cannot spin.
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
  return true;
}

bool FdFileSink::close(bool keep) {
  if (fd_ < 0) return false;
  const bool closed = ::close(fd_) == 0;
  // Set whatever ::close() returned: a second close() or a later write() then fails, and the
  // destructor cannot close a number that may already belong to another file.
  fd_ = -1;
  if (keep) return closed;
  if (folder_fd_ >= 0) {
    unlinkat(folder_fd_, name_.c_str(), 0);
  } else {
    ::unlink(path_.c_str());
  }
  return closed;
}

std::unique_ptr<DiskFileSource> DiskFileSource::open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    error = kErrorOpeningFile;
    return nullptr;
  }
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return std::unique_ptr<DiskFileSource>(new DiskFileSource(
      fd, std::move(name), static_cast<uint64_t>(info.st_size), static_cast<int64_t>(info.st_mtim.tv_sec)));
}

DiskFileSource::DiskFileSource(int fd, std::string name, uint64_t size, int64_t mtime)
    : fd_(fd), name_(std::move(name)), size_(size), mtime_(mtime) {}

DiskFileSource::~DiskFileSource() { ::close(fd_); }

int64_t DiskFileSource::read_at(uint64_t offset, uint8_t* dest, size_t capacity) {
  // A larger offset would turn negative in the cast to off_t below.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return -1;
  for (;;) {
    const ssize_t n = pread(fd_, dest, capacity, static_cast<off_t>(offset));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

std::unique_ptr<FileSink> DownloadSinkFactory::create(const std::string& sender_name, uint64_t,
                                                      std::string& error) {
  error = kCannotWriteFile;
  const int folder_fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return nullptr;
  const std::string name = safe_received_name(sender_name);
  for (unsigned k = 0; k < kMaxNameTries; ++k) {
    const std::string candidate = k == 0 ? name : numbered_name(name, k);
    const int fd = files::create_new_file_at(folder_fd, candidate.c_str());
    if (fd >= 0) {
      error.clear();
      const bool slash = !folder_.empty() && folder_.back() == '/';
      // The sink now owns folder_fd too, so only the failure path below closes it here.
      return std::make_unique<FdFileSink>(fd, folder_ + (slash ? "" : "/") + candidate, true, folder_fd, candidate);
    }
    if (errno != EEXIST) break;  // a full disk or a refused name: numbering cannot help
  }
  ::close(folder_fd);
  return nullptr;
}

}  // namespace kivra
