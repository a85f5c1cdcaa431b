// Paced output off the window thread. A paced send writes each byte and then waits its delay
// (also after the last byte); a pause waits; a break holds the line in the break state. These
// waits run on the pacer's own thread, so the window keeps handling input and paints while a
// text file trickles out, and no received byte is consumed by the wait itself.
//
// Ordering: while anything is queued or running here, the connection queues its plain sends
// behind it (delay 0), so the host receives bytes in the order the terminal sent them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "platform/worker_thread.h"

namespace kivra {

class TransmitPacer {
 public:
  using WriteFn = std::function<void(std::span<const uint8_t>)>;
  using BreakFn = std::function<void(bool on)>;

  TransmitPacer() = default;
  ~TransmitPacer() { stop(); }
  TransmitPacer(const TransmitPacer&) = delete;
  TransmitPacer& operator=(const TransmitPacer&) = delete;

  // Both functions are called on the pacer's thread.
  bool start(WriteFn write, BreakFn line_break);
  // Drops what is queued, ends a running wait early and joins. Idempotent.
  void stop();

  // Window thread. Nothing happens unless started.
  void send(std::span<const uint8_t> bytes, uint32_t delay_ms);
  void pause(uint32_t ms);
  void line_break(uint32_t ms);
  // Drops what is queued; a byte already being written still goes out.
  void cancel();

  // Something is queued or running (a wait included).
  bool busy() const;
  // Bytes queued or being paced and not yet written.
  size_t queued_bytes() const;

 private:
  enum class Kind { Bytes, Pause, Break };
  struct Item {
    Kind kind = Kind::Bytes;
    std::vector<uint8_t> bytes;
    uint32_t delay_ms = 0;
  };

  void enqueue(Item item);
  void run();
  void run_item(const Item& item, uint64_t generation);
  void write_paced(const Item& item, uint64_t generation);
  // Neither stopped nor cancelled since the item began.
  bool still_wanted(uint64_t generation) const;
  // Waits `ms` on the monotonic clock; false when stopped or cancelled meanwhile.
  bool wait_ms(uint32_t ms, uint64_t generation);

  WriteFn write_;
  BreakFn break_;
  WorkerThread worker_;
  mutable std::mutex mutex_;
  std::deque<Item> queue_;    // guarded by mutex_
  bool running_item_ = false;  // guarded by mutex_
  size_t queue_bytes_ = 0;     // guarded by mutex_; bytes of the items in queue_
  size_t running_left_ = 0;    // guarded by mutex_; bytes of the running item not yet written
  uint64_t generation_ = 0;    // guarded by mutex_; cancel() advances it
};

}  // namespace kivra
