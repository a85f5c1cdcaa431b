// The fuzz targets' receive source: hands the input over a chunk per read, and the chunk
// sizes a target picks from its first input byte.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "terminal/connection/receive_source.h"

namespace kivra::fuzzing {

// Bytes per read of the receive path (SIZE_MAX: all at once).
inline constexpr std::array<size_t, 8> kChunks = {SIZE_MAX, 512, 64, 16, 7, 3, 2, 1};

class InputSource final : public ReceiveSource {
 public:
  size_t read(uint8_t* dest, size_t capacity) override {
    const size_t n = std::min({capacity, chunk, bytes.size()});
    std::copy_n(bytes.begin(), n, dest);
    bytes = bytes.subspan(n);
    return n;
  }
  std::span<const uint8_t> bytes;
  size_t chunk = SIZE_MAX;
};

}  // namespace kivra::fuzzing
