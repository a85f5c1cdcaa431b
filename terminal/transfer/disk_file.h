// Files on disk for the protocol engines: a FileSource over a local file, and the sink
// factory that puts received files into the download folder under safe names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "terminal/transfer/transfer_io.h"

namespace kivra {

// A regular file opened for reading. Sizes and offsets are 64-bit.
class DiskFileSource final : public FileSource {
 public:
  // nullptr when `path` cannot be opened or is not a regular file (devices, folders and
  // pipes are refused); `error` then holds "Error opening file".
  static std::unique_ptr<DiskFileSource> open(const std::string& path, std::string& error);
  ~DiskFileSource() override;
  DiskFileSource(const DiskFileSource&) = delete;
  DiskFileSource& operator=(const DiskFileSource&) = delete;

  std::string name_utf8() const override { return name_; }
  uint64_t size() const override { return size_; }
  int64_t mtime() const override { return mtime_; }
  int64_t read_at(uint64_t offset, uint8_t* dest, size_t capacity) override;

 private:
  DiskFileSource(int fd, std::string name, uint64_t size, int64_t mtime);
  int fd_;
  std::string name_;
  uint64_t size_;
  int64_t mtime_;
};

// A file being written through its descriptor (owned). close(false) removes it: by `name`
// inside the folder descriptor when one is given (owned too; so the file removed is the one
// created, whatever happens to the folder's path meanwhile), else by `path`. Destroyed
// unclosed, it is removed when `remove_unclosed`, else kept as written.
class FdFileSink final : public FileSink {
 public:
  FdFileSink(int fd, std::string path, bool remove_unclosed, int folder_fd = -1, std::string name = {});
  ~FdFileSink() override;
  FdFileSink(const FdFileSink&) = delete;
  FdFileSink& operator=(const FdFileSink&) = delete;

  bool write(const uint8_t* data, size_t size) override;
  uint64_t size_written() const override { return written_; }
  bool close(bool keep) override;
  std::string path_utf8() const override { return path_; }

 private:
  int fd_;
  std::string path_;
  bool remove_unclosed_;
  int folder_fd_;
  std::string name_;
  uint64_t written_ = 0;
};

// Creates each received file in `folder`: named by safe_received_name() from the sender's
// name, created exclusively without following links, mode 0644 (less the umask, never
// executable), numbered by numbered_name() while the name is taken. Any other failure, or
// kMaxNameTries taken names, refuses the file with " Cannot write file". A sink closed with
// keep == false (or destroyed unclosed) removes its file.
class DownloadSinkFactory final : public FileSinkFactory {
 public:
  static constexpr unsigned kMaxNameTries = 1000;

  explicit DownloadSinkFactory(std::string folder) : folder_(std::move(folder)) {}
  std::unique_ptr<FileSink> create(const std::string& sender_name, uint64_t announced_size,
                                   std::string& error) override;

 private:
  std::string folder_;
};

}  // namespace kivra
