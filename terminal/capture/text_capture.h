// Text capture: every byte the emulation displays, written into a file the user named. The
// family display paths hand their shown bytes to capture_byte (and runs of cells to
// capture_cells); NUL and DEL never reach the file. Bytes are gathered in memory and written
// when the host stops sending (flush) and whenever the buffer is full.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "terminal/screen/terminal_context.h"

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
  // The characters of a run of cells; the same as capture_byte on each, in one straight pass
  // (the pointers do not overlap, so the compiler need not reload between cells). NUL and DEL
  // are rare on the screen: they are squeezed out only when they are there.
  void capture_cells(std::span<const Cell> cells) {
    while (fd_ >= 0 && !cells.empty()) {
      const size_t n = std::min(cells.size(), buffer_.size() - used_);
      uint8_t* __restrict out = buffer_.data() + used_;
      const Cell* __restrict in = cells.data();
      unsigned dropped = 0;
      for (size_t i = 0; i < n; ++i) {
        const uint8_t ch = in[i].ch;
        out[i] = ch;
        dropped |= static_cast<unsigned>(ch == 0) | static_cast<unsigned>(ch == 127);
      }
      used_ += n;
      if (dropped != 0) {
        used_ = static_cast<size_t>(std::remove_if(out, out + n, [](uint8_t ch) { return ch == 0 || ch == 127; }) -
                                    buffer_.data());
      }
      cells = cells.subspan(n);
      if (used_ == buffer_.size()) flush();
    }
  }
  // Writes what was gathered. Write errors (a full disk) are not reported.
  void flush();

 private:
  int fd_ = -1;
  size_t used_ = 0;
  std::array<uint8_t, 65536> buffer_{};
};

}  // namespace kivra
