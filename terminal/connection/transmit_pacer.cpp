/*
 * Runs a queue of byte sends, pauses and breaks one item at a time on a worker thread. Callers
 * append under the mutex and wake the worker, which moves the front item out and runs it without
 * the lock, so a slow write does not hold up callers. Cancelling works by a generation number: an
 * item runs with the number it began under, and its waits and paced writes end once that number
 * has moved on.
 */
#include "terminal/connection/transmit_pacer.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/clock.h"

namespace kivra {

bool TransmitPacer::start(WriteFn write, BreakFn line_break) {
  // The old thread must be joined first, since it calls write_ and break_ without the lock.
  stop();
  write_ = std::move(write);
  break_ = std::move(line_break);
  return worker_.start([this] { run(); });
}

void TransmitPacer::stop() {
  // Joined before the lock is taken: the worker needs mutex_ to finish its item, so joining with
  // it held would deadlock.
  worker_.stop();
  std::lock_guard lock(mutex_);
  queue_.clear();
  queue_bytes_ = 0;
  running_left_ = 0;
  running_item_ = false;
}

void TransmitPacer::send(std::span<const uint8_t> bytes, uint32_t delay_ms) {
  if (bytes.empty()) return;
  enqueue(Item{Kind::Bytes, std::vector<uint8_t>(bytes.begin(), bytes.end()), delay_ms});
}

void TransmitPacer::pause(uint32_t ms) { enqueue(Item{Kind::Pause, {}, ms}); }

void TransmitPacer::line_break(uint32_t ms) { enqueue(Item{Kind::Break, {}, ms}); }

void TransmitPacer::enqueue(Item item) {
  {
    std::lock_guard lock(mutex_);
    if (!worker_.running() || worker_.stopping()) return;
    queue_bytes_ += item.bytes.size();
    queue_.push_back(std::move(item));
  }
  worker_.wake();
}

void TransmitPacer::cancel() {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    queue_bytes_ = 0;
    // The running item is not in queue_, so only the new number tells it to end. Its unwritten
    // bytes stay in queued_bytes() until it does.
    ++generation_;
  }
  worker_.wake();
}

bool TransmitPacer::busy() const {
  std::lock_guard lock(mutex_);
  return running_item_ || !queue_.empty();
}

size_t TransmitPacer::queued_bytes() const {
  std::lock_guard lock(mutex_);
  return queue_bytes_ + running_left_;
}

bool TransmitPacer::still_wanted(uint64_t generation) const {
  std::lock_guard lock(mutex_);
  return !worker_.stopping() && generation_ == generation;
}

void TransmitPacer::run() {
  for (;;) {
    Item item;
    uint64_t generation = 0;
    {
      std::unique_lock lock(mutex_);
      while (queue_.empty() && !worker_.stopping()) {
        lock.unlock();
        (void)worker_.wait(nullptr, -1);
        lock.lock();
      }
      if (worker_.stopping()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      // The item's bytes change counters under one lock, so queued_bytes() neither loses nor
      // doubles them: with items of 3 and 2 bytes, 5 + 0 becomes 2 + 3.
      queue_bytes_ -= item.bytes.size();
      running_left_ = item.bytes.size();
      running_item_ = true;
      // Taken under the same lock as the item, so a cancel() from here on counts against it.
      generation = generation_;
    }
    run_item(item, generation);
    std::lock_guard lock(mutex_);
    running_left_ = 0;
    running_item_ = false;
  }
}

void TransmitPacer::run_item(const Item& item, uint64_t generation) {
  switch (item.kind) {
    case Kind::Break:
      break_(true);
      (void)wait_ms(item.delay_ms, generation);
      break_(false);  // the line never stays in the break state, not even when stopped
      return;
    case Kind::Pause:
      (void)wait_ms(item.delay_ms, generation);
      return;
    case Kind::Bytes:
      if (item.delay_ms == 0) {
        // Written in one call that cancel() cannot cut short; running_left_ keeps the full size
        // until the call returns.
        write_(item.bytes);
      } else {
        write_paced(item, generation);
      }
      return;
  }
}

// Each byte, then its delay; the delay also follows the last byte.
void TransmitPacer::write_paced(const Item& item, uint64_t generation) {
  for (size_t i = 0; i < item.bytes.size(); ++i) {
    if (!still_wanted(generation)) return;
    write_(std::span<const uint8_t>(&item.bytes[i], 1));
    {
      std::lock_guard lock(mutex_);
      --running_left_;
    }
    if (!wait_ms(item.delay_ms, generation)) return;
  }
}

bool TransmitPacer::wait_ms(uint32_t ms, uint64_t generation) {
  // A fixed deadline keeps early wake-ups from stretching the delay. A delay of 0 returns true at
  // once if the item is still wanted.
  const int64_t deadline = monotonic_ms() + static_cast<int64_t>(ms);
  for (;;) {
    if (!still_wanted(generation)) return false;
    const int64_t left = deadline - monotonic_ms();
    if (left <= 0) return true;
    // A wake-up for a new item ends the poll early; the rest of the delay is waited again.
    (void)worker_.wait(nullptr, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
  }
}

}  // namespace kivra
