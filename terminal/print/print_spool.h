// The print spool: the bytes of one print document, collected in a private temporary file
// until the document ends and is sent out. Each document (the running log, a printed page,
// the host's transparent print) has a spool of its own, so one never replaces another.
//
// The file is created exclusively under a name nobody can guess (mkostemp), mode 0600, in the
// private cache folder, and removed when the spool goes away.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kivra {

// Where a document's bytes are read back from: the spool, or a test's memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `capacity` bytes into `dest`; 0 at the end.
  virtual size_t read(uint8_t* dest, size_t capacity) = 0;
};

class PrintSpool final : public ByteSource {
 public:
  // A new empty spool in `folder` (the private folder when empty); nullptr when the file
  // cannot be created.
  static std::unique_ptr<PrintSpool> create(const std::string& folder = {});
  ~PrintSpool() override;
  PrintSpool(const PrintSpool&) = delete;
  PrintSpool& operator=(const PrintSpool&) = delete;

  void put(uint8_t byte);
  // Set by the first byte put.
  bool has_data() const { return has_data_; }
  const std::string& path() const { return path_; }

  // Ends writing and starts reading from the first byte.
  bool rewind();
  size_t read(uint8_t* dest, size_t capacity) override;

 private:
  PrintSpool(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  void flush();

  int fd_;
  std::string path_;
  bool has_data_ = false;
  std::array<uint8_t, 4096> buffer_{};
  size_t buffered_ = 0;
};

}  // namespace kivra
