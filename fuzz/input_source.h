// The receive source of the parser fuzz targets: hands the input over a chunk per read, the
// chunk size picked by the input's first byte.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "terminal/receive/receive_source.h"

namespace kivra::fuzzing {

// Bytes per read of the receive path, from the top three option bits (0: all at once).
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
