// ZMODEM framing, after the public ZMODEM protocol description: hex and binary headers (16- and
// 32-bit CRC), data subpackets with their frame ends, and ZDLE escaping. The encoders are pure
// functions into a caller's buffer; ZmodemLink reads headers and subpackets from a
// TransferChannel, counts CAN bytes toward an abort and measures how long the peer has been
// silent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "terminal/transfer/transfer_io.h"
#include "terminal/transfer/zmodem.h"

namespace kivra::zm {

// Characters.
inline constexpr uint8_t kZpad = '*';
inline constexpr uint8_t kZdle = 24;  // also CAN
inline constexpr uint8_t kZbin = 'A';
inline constexpr uint8_t kZhex = 'B';
inline constexpr uint8_t kZbin32 = 'C';
inline constexpr uint8_t kXon = 17;
inline constexpr uint8_t kXoff = 19;

// Frame types (standard numbering).
inline constexpr uint8_t kZrqinit = 0;
inline constexpr uint8_t kZrinit = 1;
inline constexpr uint8_t kZsinit = 2;
inline constexpr uint8_t kZack = 3;
inline constexpr uint8_t kZfile = 4;
inline constexpr uint8_t kZskip = 5;
inline constexpr uint8_t kZfin = 8;
inline constexpr uint8_t kZrpos = 9;
inline constexpr uint8_t kZdata = 10;
inline constexpr uint8_t kZeof = 11;
inline constexpr uint8_t kZcommand = 18;

// Frame ends of a data subpacket (after ZDLE).
inline constexpr uint8_t kZcrce = 'h';  // end of frame, no answer
inline constexpr uint8_t kZcrcg = 'i';  // more follows, no answer
inline constexpr uint8_t kZcrcq = 'j';  // more follows, answer ZACK
inline constexpr uint8_t kZcrcw = 'k';  // end of frame, answer ZACK

// ZRINIT capability flags (ZF0, the fourth header byte).
inline constexpr uint8_t kCanFdx = 0x01;
inline constexpr uint8_t kCanOvio = 0x02;
inline constexpr uint8_t kCanBrk = 0x04;
inline constexpr uint8_t kCanFc32 = 0x20;
inline constexpr uint8_t kEscCtl = 0x40;
// ZSINIT flag: the sender wants every control character escaped.
inline constexpr uint8_t kTescCtl = 0x40;

// Limits.
inline constexpr size_t kMaxSubpacket = 8192;     // data bytes of one received subpacket
inline constexpr size_t kSendChunk = 8192;        // data bytes of one sent subpacket, at most
inline constexpr size_t kRecoveryChunk = 1024;    // ... while recovering from a ZRPOS
inline constexpr size_t kEscapeBufferSize = 2 * kSendChunk + 16; // one escaped subpacket being sent
inline constexpr size_t kMaxHeaderBytes = 32;     // one encoded header, escaped
inline constexpr int kCanAbortCount = 5;          // CAN bytes in a row that abort
inline constexpr size_t kCancelCanCount = 25;     // CAN bytes we send to cancel
// A sent subpacket escaped in full, its frame end, a 32-bit CRC escaped and the XON fit.
static_assert(2 * kSendChunk + 2 + 2 * 4 + 1 <= kEscapeBufferSize);

struct Header {
  uint8_t type = 0;
  std::array<uint8_t, 4> f{};  // ZP0..ZP3; ZF0 is f[3]

  // The 32-bit position of ZRPOS, ZDATA, ZEOF and ZACK (ZP0 the low byte).
  uint32_t position() const;
  static Header at(uint8_t type, uint64_t position);  // keeps the low 32 bits
  static Header flags(uint8_t type, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3);
};

// The 64-bit offset nearest to `near` whose low 32 bits are `wire`.
uint64_t unwrap_position(uint32_t wire, uint64_t near);

// Whether `byte` goes out as ZDLE, byte ^ 0x40.
bool needs_escape(uint8_t byte, bool escape_all_control);

// Encoders. Each writes at most `capacity` bytes and returns the length, or 0 when the
// encoding would not fit.
size_t encode_hex_header(const Header& header, uint8_t* out, size_t capacity);
size_t encode_binary_header(const Header& header, bool crc32, bool escape_all_control, uint8_t* out,
                            size_t capacity);
size_t encode_subpacket(const uint8_t* data, size_t size, uint8_t frame_end, bool crc32,
                        bool escape_all_control, uint8_t* out, size_t capacity);

// Results of ZmodemLink reads other than a frame type or frame end.
enum LinkError : int {
  kLinkTimeout = -1,     // nothing within the time-out
  kLinkCancelled = -2,   // the user pressed Cancel
  kLinkClosed = -3,      // the connection is gone
  kLinkAbort = -4,       // five CAN in a row
  kLinkBad = -5,         // a damaged header or subpacket, or too much garbage
  kLinkOverflow = -6,    // a subpacket longer than the buffer
};

inline constexpr size_t kGarbageLimit = 2048;         // bytes skipped while looking for a header
inline constexpr size_t kGarbageLimitInData = 65536;  // ... after a ZRPOS, while old data drains

class ZmodemLink {
 public:
  ZmodemLink(TransferChannel& channel, const ZmodemOptions& options);

  // --- reading
  // A header; its type (0..255) or a LinkError. `garbage_limit` bounds the bytes skipped first.
  int read_header(Header& header, int64_t timeout_ms, size_t garbage_limit = kGarbageLimit);
  // A data subpacket after a binary header: its frame end ('h'..'k') or a LinkError. The CRC
  // width is the one of the last binary header read. The sender writes a header and its
  // subpackets in one go, so within them a pause longer than frame_gap_ms() means the rest is
  // lost; waiting longer would let a trickle of later bytes keep a broken frame open.
  int read_subpacket(uint8_t* data, size_t capacity, size_t& size);
  int64_t frame_gap_ms() const;  // half the answer time-out
  // One byte (0..255) already received, or kLinkTimeout when none is waiting.
  int poll_byte();
  // One byte (0..255) within the time-out, or a LinkError. A wait that is not for the peer's
  // answer (`counts_as_silence` false) does not count toward the inactivity limit.
  int read_byte(int64_t timeout_ms, bool counts_as_silence = true);
  // Puts a byte back in front of the input (a small queue; false when it is full).
  bool push_back(uint8_t byte);
  // Whether the peer has been silent, while we waited for it, for the inactivity limit.
  bool silent_too_long() const { return silent_ms_ >= options_.inactivity_limit_ms; }
  bool last_header_crc32() const { return rx_crc32_; }

  // --- writing
  void send_hex_header(const Header& header);
  void send_binary_header(const Header& header);
  void send_subpacket(const uint8_t* data, size_t size, uint8_t frame_end);
  void send_raw(const uint8_t* data, size_t size) { channel_.write(data, size); }
  // 25 CAN: makes the peer give up.
  void send_cancel();
  // Reads and drops input for `ms` (or until Cancel or a closed line), then purges.
  void discard_input(int64_t ms);
  // Send side settings, fixed once the peer's capabilities are known.
  void set_tx_crc32(bool on) { tx_crc32_ = on; }
  void set_escape_all(bool on) { escape_all_ = on; }

 private:
  size_t decode_received(uint8_t* data, size_t room);
  int raw(int64_t timeout_ms, bool counts_as_silence = true);
  int raw7(int64_t timeout_ms);
  int zdl_byte(int64_t timeout_ms);
  int read_header_body(Header& header, int64_t timeout_ms);
  int read_hex_header(Header& header, int64_t timeout_ms);
  int read_binary_header(Header& header, bool crc32, int64_t timeout_ms);
  int hex_pair(int64_t timeout_ms);
  void skip_hex_trailer();

  TransferChannel& channel_;
  const ZmodemOptions& options_;
  std::array<uint8_t, 16> queue_{};  // bytes put back
  size_t queue_begin_ = 0;
  size_t queue_size_ = 0;
  int can_count_ = 0;
  int64_t silent_ms_ = 0;
  bool rx_crc32_ = false;
  bool tx_crc32_ = false;
  bool escape_all_ = false;
  std::array<uint8_t, kEscapeBufferSize> out_{};
};

}  // namespace kivra::zm
