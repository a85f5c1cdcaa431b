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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // (sixteen cells a step where the target has SSE2). NUL and DEL are rare on the screen: they
  // are squeezed out only when they are there.
  void capture_cells(std::span<const Cell> cells) {
    while (fd_ >= 0 && !cells.empty()) {
      const size_t n = std::min(cells.size(), buffer_.size() - used_);
      uint8_t* out = buffer_.data() + used_;
      const bool dropped = copy_characters(cells.data(), n, out);
      used_ += n;
      if (dropped) {
        used_ = static_cast<size_t>(std::remove_if(out, out + n, [](uint8_t ch) { return ch == 0 || ch == 127; }) -
                                    buffer_.data());
      }
      cells = cells.subspan(n);
      if (used_ == buffer_.size()) flush();
    }
  }
  // A run the display just wrote from host bytes: the characters of `cells`, each
  // `bytes[i] & mask` and none of them NUL or DEL, where `readable` bytes from `bytes` on may
  // be read (at least as many as the cells). They are copied from the bytes sixteen at a time
  // (the last step rounded up) when there are that many to read and room for them; else they
  // go through capture_cells.
  void capture_written(std::span<const Cell> cells, const uint8_t* bytes, size_t readable, uint8_t mask) {
#if defined(__SSE2__)
    const size_t n = cells.size();
    const size_t whole = (n + 15) & ~size_t{15};
    if (fd_ >= 0 && readable >= whole && buffer_.size() - used_ >= whole) {
      const __m128i m = _mm_set1_epi8(static_cast<char>(mask));
      uint8_t* out = buffer_.data() + used_;
      // The bytes past n land in the free part of the buffer and are written over later.
      for (size_t i = 0; i < n; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), m));
      }
      used_ += n;
      if (used_ == buffer_.size()) flush();
      return;
    }
#else
    (void)bytes, (void)readable, (void)mask;
#endif
    capture_cells(cells);
  }
  // Writes what was gathered. Write errors (a full disk) are not reported.
  void flush();

 private:
  // Copies the characters of `n` cells to `out`; true when a NUL or DEL was among them.
  static bool copy_characters(const Cell* __restrict in, size_t n, uint8_t* __restrict out) {
    size_t i = 0;
    bool dropped = false;
#if defined(__SSE2__)
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0);
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i nul = _mm_setzero_si128(), del = _mm_set1_epi8(127);
    __m128i seen = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
      const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), low);
      const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8)), low);
      const __m128i chars = _mm_packus_epi16(a, b);
      seen = _mm_or_si128(seen, _mm_or_si128(_mm_cmpeq_epi8(chars, nul), _mm_cmpeq_epi8(chars, del)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), chars);
    }
    dropped = _mm_movemask_epi8(seen) != 0;
#endif
    unsigned rest = 0;
    for (; i < n; ++i) {
      const uint8_t ch = in[i].ch;
      out[i] = ch;
      rest |= static_cast<unsigned>(ch == 0) | static_cast<unsigned>(ch == 127);
    }
    return dropped || rest != 0;
  }

  int fd_ = -1;
  size_t used_ = 0;
  std::array<uint8_t, 65536> buffer_{};
};

}  // namespace kivra
