#include "terminal/receive/receive_ring.h"

#include <algorithm>
#include <cstring>

namespace kivra {

size_t ReceiveRing::put(const uint8_t* bytes, size_t length) {
  const size_t stored = std::min(length, free_space());
  size_t done = 0;
  while (done < stored) {
    // Up to the ring's end, then wrap to its start.
    const size_t run = std::min(stored - done, kReceiveRingSize - write_pos_);
    std::memcpy(&bytes_[write_pos_], bytes + done, run);
    write_pos_ = (write_pos_ + run) % kReceiveRingSize;
    done += run;
  }
  // Publish only after the bytes are in place, so the consumer never reads a slot early.
  count_.fetch_add(stored);
  return stored;
}

size_t ReceiveRing::take(uint8_t* dest, size_t capacity) {
  const size_t taken = std::min(capacity, count_.load());
  size_t done = 0;
  while (done < taken) {
    const size_t run = std::min(taken - done, kReceiveRingSize - read_pos_);
    std::memcpy(dest + done, &bytes_[read_pos_], run);
    read_pos_ = (read_pos_ + run) % kReceiveRingSize;
    done += run;
  }
  // Release the slots only after they are copied out, so the producer never reuses one early.
  count_.fetch_sub(taken);
  return taken;
}

}  // namespace kivra
