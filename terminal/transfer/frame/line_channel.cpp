#include "terminal/transfer/frame/line_channel.h"

#include <algorithm>
#include <array>

#include "platform/clock.h"
#include "terminal/connection/connection.h"
#include "terminal/receive/receive_path.h"
#include "terminal/receive/receive_ring.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {

bool line_is_open(TerminalContext& context) {
  const Connection* connection = connection_of(context);
  return connection != nullptr && connection->line_state() == LineState::Open;
}

int64_t LineChannel::now_ms() { return monotonic_ms(); }

// What the receive path holds now, up to a block.
bool LineChannel::take_block() {
  const size_t waiting = rx_available(context_);
  if (waiting == 0) return false;
  block_begin_ = 0;
  block_end_ = rx_take(context_, std::min(waiting, kReadBlock), block_);
  return block_end_ > 0;
}

// A sender that never pauses would otherwise keep the window from its events.
void LineChannel::pump_if_due() {
  const int64_t now = now_ms();
  if (now - last_pump_ms_ < kBusyPumpMs) return;
  last_pump_ms_ = now;
  pump_.pump(0);
}

int LineChannel::read_byte(int64_t timeout_ms) {
  if (pump_.cancel_requested()) return kReadCancelled;
  if (block_begin_ < block_end_) return block_[block_begin_++];
  pump_if_due();
  if (take_block()) return block_[block_begin_++];
  const int64_t deadline = now_ms() + std::max<int64_t>(timeout_ms, 0);
  for (;;) {
    // What arrived before the line went away is still read first.
    if (!line_is_open(context_)) return kReadLineClosed;
    const int64_t left = deadline - now_ms();
    if (left <= 0) return kReadTimeout;
    pump_.pump(std::min(left, kPumpSliceMs));
    last_pump_ms_ = now_ms();
    if (pump_.cancel_requested()) return kReadCancelled;
    if (take_block()) return block_[block_begin_++];
  }
}

// What the block holds, or else what the receive path holds now; never a wait.
size_t LineChannel::read_held(uint8_t* dest, size_t capacity) {
  if (block_begin_ == block_end_ && !take_block()) return 0;
  const size_t n = std::min(capacity, block_end_ - block_begin_);
  std::copy(block_ + block_begin_, block_ + block_begin_ + n, dest);
  block_begin_ += n;
  return n;
}

bool LineChannel::wait_for_room() {
  int64_t give_up_at = -1;
  while (conn_output_pending(context_) > kOutputHighWater) {
    if (!line_is_open(context_)) return false;
    if (pump_.cancel_requested()) {
      if (give_up_at < 0) give_up_at = now_ms() + kCancelledDrainMs;
      if (now_ms() >= give_up_at) return false;
    }
    // The port's queue drains without telling anyone: look again after a short wait.
    pump_.pump(5);
    last_pump_ms_ = now_ms();
  }
  return true;
}

void LineChannel::write(const uint8_t* data, size_t size) {
  while (size > 0) {
    if (!wait_for_room()) return;  // the engine learns of it from its next read
    const size_t piece = std::min(size, write_limit_);
    conn_send(context_, data, piece);
    // A queue left empty says the line took the piece as fast as it was given.
    write_limit_ = conn_output_pending(context_) == 0 ? kWholeWrite : kWriteChunk;
    data += piece;
    size -= piece;
    if (size > 0) pump_if_due();
  }
}

size_t LineChannel::output_pending() { return conn_output_pending(context_); }

// Drops what the host input buffer and the receive ring hold now; bytes still arriving
// meanwhile are bounded, so a sender that never stops cannot keep this loop going.
void LineChannel::purge_input() {
  block_begin_ = block_end_ = 0;
  std::array<uint8_t, 1024> scratch{};
  size_t dropped = 0;
  constexpr size_t kAtMost = kReceiveRingSize + kHostInputSize;
  while (dropped < kAtMost) {
    const size_t waiting = rx_available(context_);
    if (waiting == 0) return;
    dropped += rx_take(context_, std::min(waiting, scratch.size()), scratch.data());
  }
}

}  // namespace kivra
