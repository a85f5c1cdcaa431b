// The channel a protocol engine talks through while it owns the terminal's line. Transfers run
// on the window thread: every wait hands the window its events through a TransferPump, so the
// window paints, its menus work and the Cancel button is seen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "terminal/transfer/transfer_io.h"

namespace kivra {

struct TerminalContext;

// What a transfer needs from the window that runs it.
class TransferPump {
 public:
  virtual ~TransferPump() = default;
  // Handles the window's pending events. When none is pending, waits at most `wait_ms` for one
  // (received data arrives as an event); 0 only handles what is already there.
  virtual void pump(int64_t wait_ms) = 0;
  // The transfer dialog's Cancel was pressed (or the window is closing).
  virtual bool cancel_requested() = 0;
};

// True while the terminal's connection can carry bytes.
bool line_is_open(TerminalContext& context);

// Reads through the receive path (rx_available, rx_take), which hands a transfer every byte as
// received, and writes through conn_send. The caller sets transfer_running for as long as the
// channel is in use, so the emulation is not fed meanwhile. Received bytes are taken a block at
// a time: a byte already taken is handed out without a look at the clock or the line, which
// only a wait (or a new block) reads.
class LineChannel final : public TransferChannel {
 public:
  // The longest single wait inside the pump; the channel looks at the line again after it.
  static constexpr int64_t kPumpSliceMs = 50;
  // While bytes keep coming, the window still gets its events this often.
  static constexpr int64_t kBusyPumpMs = 20;
  // Writes go out once the port's queue is below kOutputHighWater: whole (up to kWholeWrite a
  // call) while the line takes each write at once, as a pty or a fast link does, else in pieces
  // of kWriteChunk, so that a slow line never holds the window for long in one call.
  static constexpr size_t kWriteChunk = 1024;
  static constexpr size_t kWholeWrite = 32 * 1024;
  static constexpr size_t kOutputHighWater = 4096;
  // After Cancel a line that takes nothing (held by flow control) is given up this long.
  static constexpr int64_t kCancelledDrainMs = 5000;
  // Received bytes taken from the receive path in one go.
  static constexpr size_t kReadBlock = 16384;

  LineChannel(TerminalContext& context, TransferPump& pump) : context_(context), pump_(pump) {}

  int read_byte(int64_t timeout_ms) override;
  size_t read_held(uint8_t* dest, size_t capacity) override;
  void write(const uint8_t* data, size_t size) override;
  size_t output_pending() override;
  void purge_input() override;
  bool cancel_requested() override { return pump_.cancel_requested(); }
  int64_t now_ms() override;

  // Waits, pumping, until the port's queue has room for another piece. False when the line is
  // gone, or when it took nothing for kCancelledDrainMs after a Cancel.
  bool wait_for_room();

 private:
  bool take_block();
  void pump_if_due();

  TerminalContext& context_;
  TransferPump& pump_;
  int64_t last_pump_ms_ = 0;
  size_t write_limit_ = kWriteChunk;  // the largest piece the line is given in one call now
  uint8_t block_[kReadBlock] = {};
  size_t block_begin_ = 0;
  size_t block_end_ = 0;
};

}  // namespace kivra
