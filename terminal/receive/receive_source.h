// Where received bytes come from: the open connection in the terminal, a file in the replay
// tool. The receive path (rx_available, rx_take, rx_next_byte) refills the host input buffer
// from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivra {

class ReceiveSource {
 public:
  virtual ~ReceiveSource() = default;
  // Copies up to `capacity` waiting bytes into `dest` without blocking; the count copied.
  virtual size_t read(uint8_t* dest, size_t capacity) = 0;
};

}  // namespace kivra
