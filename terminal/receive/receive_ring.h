// The serial receive ring: 48000 bytes between the receiver thread (the only producer) and the
// window thread (the only consumer). The write position belongs to the producer, the read
// position to the consumer; the shared count is the authority on how much is stored, so a full
// ring never reads as empty. Nothing is ever overwritten: the producer stores at most the free
// space and leaves the rest in the device until room is made.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kivra {

inline constexpr size_t kReceiveRingSize = 48000;
inline constexpr size_t kReceiveReadSize = 32000;  // one read from the device

class ReceiveRing {
 public:
  // Producer side. Room left; stores min(length, free) bytes and gives the count stored.
  size_t free_space() const { return kReceiveRingSize - count_.load(); }
  size_t put(const uint8_t* bytes, size_t length);

  // Consumer side. Copies up to `capacity` bytes in arrival order; the count copied.
  size_t take(uint8_t* dest, size_t capacity);

  // Bytes stored and not yet taken. Either thread.
  size_t count() const { return count_.load(); }

 private:
  std::array<uint8_t, kReceiveRingSize> bytes_{};
  size_t write_pos_ = 0;  // producer only
  size_t read_pos_ = 0;   // consumer only
  std::atomic<size_t> count_{0};
};

}  // namespace kivra
