#include "terminal/transfer/frame/transfer_choices.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace kivra {
namespace {

constexpr char kOpenError[] = "Error opening file";
constexpr char kWriteError[] = " Cannot write file";

class ChosenFileSink final : public FileSink {
 public:
  ChosenFileSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~ChosenFileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  ChosenFileSink(const ChosenFileSink&) = delete;
  ChosenFileSink& operator=(const ChosenFileSink&) = delete;

  bool write(const uint8_t* data, size_t size) override {
    if (fd_ < 0) return false;
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
      written_ += static_cast<uint64_t>(n);
    }
    return true;
  }
  uint64_t size_written() const override { return written_; }
  bool close(bool keep) override {
    if (fd_ < 0) return false;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!keep) ::unlink(path_.c_str());
    return closed;
  }
  std::string path_utf8() const override { return path_; }

 private:
  int fd_;
  std::string path_;
  uint64_t written_ = 0;
};

}  // namespace

bool sender_names_files(int protocol) {
  return protocol == kProtocolKermit || protocol == kProtocolYmodem || protocol == kProtocolYmodemG ||
         protocol == kProtocolZmodem;
}

bool protocol_available(int protocol) { return is_protocol(protocol) && protocol != kProtocolKermit; }

std::string TransferChoices::send_folder() const { return last_folder.empty() ? paths::documents_dir() : last_folder; }

std::string TransferChoices::receive_folder() const {
  return last_folder.empty() ? paths::download_dir() : last_folder;
}

void TransferChoices::remember_file(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return;
  last_folder = slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::unique_ptr<FileSink> open_chosen_file(const std::string& path, std::string& error) {
  // Non-blocking only for the open itself: a FIFO without a reader must not hang the window.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ftruncate(fd, 0) != 0 ||
      fcntl(fd, F_SETFL, 0) != 0) {
    if (fd >= 0) ::close(fd);
    error = kOpenError;
    return nullptr;
  }
  return std::make_unique<ChosenFileSink>(fd, path);
}

std::unique_ptr<FileSink> ChosenFileFactory::create(const std::string&, uint64_t, std::string& error) {
  if (!sink_) error = kWriteError;
  return std::move(sink_);
}

}  // namespace kivra
