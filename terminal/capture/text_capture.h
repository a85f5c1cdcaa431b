// Text capture: every byte the emulation displays, written into a file the user named. The
// family display paths hand their shown bytes to capture_byte; NUL and DEL never reach the
// file. Bytes are gathered in memory and written at the end of each turn of received data
// (flush), and when the buffer is full.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kivra {

class TextCapture {
 public:
  TextCapture() = default;
  ~TextCapture();
  TextCapture(const TextCapture&) = delete;
  TextCapture& operator=(const TextCapture&) = delete;

  bool on() const { return fd_ >= 0; }
  // Starts capturing into `path`, which the user chose in a save dialog: an existing file
  // there is replaced (the dialog asked first). False when the file cannot be created.
  bool start_replacing(const std::string& path);
  // Starts capturing into an open descriptor, which the capture then owns.
  void start(int fd);
  // close_text_capture: the rest written, the file closed, capture off.
  void close();

  void capture_byte(uint8_t byte) {
    if (fd_ < 0 || byte == 0 || byte == 127) return;
    buffer_[used_++] = byte;
    if (used_ == buffer_.size()) flush();
  }
  // Writes what was gathered. Write errors (a full disk) are not reported.
  void flush();

 private:
  int fd_ = -1;
  size_t used_ = 0;
  std::array<uint8_t, 4096> buffer_{};
};

}  // namespace kivra
