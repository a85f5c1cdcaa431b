#include "terminal/transfer/disk_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "terminal/transfer/received_name.h"

namespace kivra {

namespace {

constexpr const char* kOpenError = "Error opening file";
constexpr const char* kWriteError = " Cannot write file";

// A received file being written: the folder is held open, so removing a partial file hits
// the file created, whatever happens to the folder's path meanwhile.
class DiskFileSink final : public FileSink {
 public:
  DiskFileSink(int folder_fd, int fd, std::string name, std::string path)
      : folder_fd_(folder_fd), fd_(fd), name_(std::move(name)), path_(std::move(path)) {}
  ~DiskFileSink() override {
    if (fd_ >= 0) close(false);
    ::close(folder_fd_);
  }
  DiskFileSink(const DiskFileSink&) = delete;
  DiskFileSink& operator=(const DiskFileSink&) = delete;

  bool write(const uint8_t* data, size_t size) override {
    if (fd_ < 0) return false;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
      written_ += static_cast<uint64_t>(n);
    }
    return true;
  }

  uint64_t size_written() const override { return written_; }

  bool close(bool keep) override {
    if (fd_ < 0) return false;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (keep) return closed;
    unlinkat(folder_fd_, name_.c_str(), 0);
    return true;
  }

  std::string path_utf8() const override { return path_; }

 private:
  int folder_fd_;
  int fd_;
  std::string name_;
  std::string path_;
  uint64_t written_ = 0;
};

}  // namespace

std::unique_ptr<DiskFileSource> DiskFileSource::open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    error = kOpenError;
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
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return -1;
  for (;;) {
    const ssize_t n = pread(fd_, dest, capacity, static_cast<off_t>(offset));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

std::unique_ptr<FileSink> DownloadSinkFactory::create(const std::string& sender_name, uint64_t,
                                                      std::string& error) {
  error = kWriteError;
  const int folder_fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return nullptr;
  const std::string name = safe_received_name(sender_name);
  for (unsigned k = 0; k < kMaxNameTries; ++k) {
    const std::string candidate = k == 0 ? name : numbered_name(name, k);
    const int fd = openat(folder_fd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      error.clear();
      const bool slash = !folder_.empty() && folder_.back() == '/';
      return std::make_unique<DiskFileSink>(folder_fd, fd, candidate, folder_ + (slash ? "" : "/") + candidate);
    }
    if (errno != EEXIST) break;  // a full disk or a refused name: numbering cannot help
  }
  ::close(folder_fd);
  return nullptr;
}

}  // namespace kivra
