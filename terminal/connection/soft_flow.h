// Kivra's own XON/XOFF flow control on the receive side of a serial line. The driver's IXON and
// IXOFF stay off; this decides from the ring's fill level when to hold the host back.
//
// XOFF goes out once when the ring holds more than 43200 bytes and XOFF is not outstanding;
// XON follows on the first take that leaves fewer than 24000. The XON check does not look at
// whether soft flow is still on, so an XOFF sent before a transfer switched it off is always
// followed by an XON. The decision and its write happen under one lock, so the host never sees
// XON and XOFF in an order that contradicts the recorded state.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kivra {

inline constexpr size_t kXoffAbove = 43200;
inline constexpr size_t kXonBelow = 24000;
inline constexpr uint8_t kXon = 17;
inline constexpr uint8_t kXoff = 19;

class SoftFlow {
 public:
  // `send` writes one byte to the line; it is called from both threads.
  explicit SoftFlow(std::function<void(uint8_t)> send) : send_(std::move(send)) {}

  void set_enabled(bool enabled) { enabled_.store(enabled); }
  bool enabled() const { return enabled_.load(); }
  bool xoff_sent() const;
  // A fresh line: no XOFF outstanding. Only while no receiver runs.
  void reset();

  // Receiver thread, after storing: `count` is the ring's fill level now.
  void after_put(size_t count);
  // Window thread, after every take (also one that took nothing).
  void after_take(size_t count);

 private:
  std::function<void(uint8_t)> send_;
  std::atomic<bool> enabled_{false};
  mutable std::mutex mutex_;
  bool xoff_sent_ = false;  // guarded by mutex_
};

}  // namespace kivra
