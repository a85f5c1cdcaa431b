// Inside the XMODEM/YMODEM engine: control bytes, time-outs and the byte-level helpers both
// directions share. Not for use outside xymodem*.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "terminal/transfer/transfer_io.h"
#include "terminal/transfer/xymodem.h"

namespace kivra::xy {

inline constexpr uint8_t kSoh = 0x01;  // 128-byte block
inline constexpr uint8_t kStx = 0x02;  // 1024-byte block
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kCan = 0x18;
inline constexpr uint8_t kCrcRequest = 'C';
inline constexpr uint8_t kStreamRequest = 'G';

inline constexpr size_t kShortBlock = 128;
inline constexpr size_t kLongBlock = 1024;
inline constexpr size_t kMaxFrame = 3 + kLongBlock + 2;

inline constexpr int kMaxAttempts = 10;    // sends of one frame; damaged or silent waits of a receiver
inline constexpr int kCrcRequests = 5;     // 'C' requests before a receiver falls back to NAK
inline constexpr size_t kCancelBytes = 25;

inline constexpr int64_t kRequestWaitMs = 2000;      // receiver: after each start request
inline constexpr int64_t kBlockByteMs = 2000;        // receiver: between the bytes of a block
inline constexpr int64_t kAckRepeatMs = 2000;        // receiver: silence after an ACK that repeats it
inline constexpr int64_t kNextBlockMs = 10000;       // receiver: for the next block
inline constexpr int64_t kStartWaitMs = 20000;       // sender: for the receiver's start request
inline constexpr int64_t kFirstAnswerMs = 45000;     // sender: answer to the first frame
inline constexpr int64_t kAnswerMs = 10000;          // sender: answer to any later frame
inline constexpr int64_t kQuietMs = 1000;            // a purge ends after this much silence
inline constexpr int64_t kPurgeLimitMs = 10000;      // ... or after this long in all
inline constexpr int64_t kSecondCanMs = 1000;        // a CAN counts when another follows within this

// The channel with the few operations the protocol is built from.
class Line {
 public:
  explicit Line(TransferChannel& channel) : channel_(channel) {}

  int read(int64_t timeout_ms) { return channel_.read_byte(timeout_ms); }
  void put(uint8_t byte) { channel_.write(&byte, 1); }
  void write(const std::vector<uint8_t>& bytes) { channel_.write(bytes.data(), bytes.size()); }
  void drop_input() { channel_.purge_input(); }
  bool cancel_requested() { return channel_.cancel_requested(); }
  int64_t now_ms() { return channel_.now_ms(); }

  // Reads and drops what arrives until the line has been quiet for a second: the rest of a
  // damaged block must not be taken for the start of the next one.
  void purge_until_quiet() {
    const int64_t until = channel_.now_ms() + kPurgeLimitMs;
    while (channel_.now_ms() < until)
      if (read(kQuietMs) < 0) return;  // quiet, cancelled or closed: each is noticed by the caller
  }

  // After one CAN: true when a second follows. A single CAN is a damaged byte.
  bool second_can() { return read(kSecondCanMs) == kCan; }

  // Tells the peer the transfer is over and drops what it had already sent.
  void cancel_peer() {
    write(std::vector<uint8_t>(kCancelBytes, kCan));
    drop_input();
  }

 private:
  TransferChannel& channel_;
};

inline XyResult make_result(XyStatus status, uint32_t files, const std::string& message = {}) {
  XyResult result;
  result.status = status;
  result.files = files;
  result.message = !message.empty() ? message : std::string(xy_status_message(status));
  return result;
}

// The two directions, one object per transfer (xymodem_send.cpp, xymodem_receive.cpp).
XyResult run_send(Line& line, TransferProgress& progress, const XyOptions& options, size_t count,
                  const XySourceOpener& open);
XyResult run_receive(Line& line, TransferProgress& progress, const XyOptions& options, FileSinkFactory& sinks);

}  // namespace kivra::xy
