// Kermit packets without any I/O: building a packet, reading one byte by byte, the prefix
// encoding of data fields, and the Send-Init parameters both sides exchange. The engines
// (kermit_sender.h, kermit_receiver.h) put these on a line; tests and the fuzz target use them
// directly.
//
// A packet, every field a printable character (tochar(x) = x + 32):
//
//   MARK LEN SEQ TYPE [LENX1 LENX2 HCHECK] DATA... CHECK EOL
//
// LEN counts the bytes after it up to the end of the check. A blank LEN announces the extended
// header of a long packet: LENX1 * 95 + LENX2 counts the bytes after HCHECK (data and check),
// and HCHECK is the one-character check of LEN .. LENX2. The extended header is built and read
// for every block check type. The block check covers every byte from LEN to the end of DATA:
// type 1 is one character of a folded 8-bit sum, type 3 three characters of CRC-16/KERMIT.
// Type 2 is never used: a peer asking for it is answered with type 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kivra::kermit {

inline constexpr uint8_t kMark = 1;               // SOH
inline constexpr size_t kShortPacket = 94;        // the largest packet without the extended header
inline constexpr size_t kMaxPacket = 2048;        // the largest KermitRcvSize and KermitSendSize
inline constexpr size_t kBufferSize = 2100;       // received data, data to send
inline constexpr unsigned kMaxPadding = 94;       // padding the peer may ask for before each packet
inline constexpr size_t kSendInitSize = 16;
// Padding, MARK, LEN, SEQ, TYPE, the extended header, data, a 3-character check and EOL.
inline constexpr size_t kOutgoingSize = kMaxPadding + 7 + kBufferSize + 3 + 1;

inline constexpr uint8_t tochar(unsigned x) { return static_cast<uint8_t>(x + 32); }
inline constexpr unsigned unchar(uint8_t c) { return c >= 32 ? c - 32u : 0u; }
inline constexpr uint8_t ctl(uint8_t c) { return static_cast<uint8_t>(c ^ 64); }

// Number of check characters of block check `type` (1 or 3).
inline constexpr size_t check_size(int type) { return type == 3 ? 3 : 1; }
// The one-character check of `data`: the 8-bit sum folded to 6 bits.
uint8_t check1(const uint8_t* data, size_t size);

// How a packet leaves this side: what the peer asked for before each packet and after it.
struct Framing {
  unsigned padding = 0;  // 0 .. kMaxPadding
  uint8_t pad_char = 0;
  uint8_t eol = 13;
};

// Builds padding and the packet into `out` (kOutgoingSize bytes); `size` is at most
// kBufferSize. Returns the number of bytes to send.
size_t build_packet(uint8_t type, unsigned seq, const uint8_t* data, size_t size, int check, const Framing& framing,
                    uint8_t* out);

// The prefixes in force on a link. 0 means none.
struct Prefixes {
  uint8_t qctl_out = '#';    // the control prefix we send (announced in our Send-Init)
  uint8_t qctl_in = '#';     // the control prefix the peer sends
  uint8_t qbin = 0;          // eighth-bit prefix, when agreed
  bool eighth_bit_out = false;  // we prefix bytes with bit 8 set (a 7-bit line)
  uint8_t rept = 0;          // repeat prefix, when both sides announced the same one
};

// The encoding of one byte of a data field into `out` (room for 3); returns its length.
size_t encode_byte(uint8_t byte, const Prefixes& prefixes, uint8_t* out);
// Encodes from `in` into `out` while the next encoding fits within `capacity`; returns the
// number of input bytes taken and sets `written`.
size_t encode_field(const uint8_t* in, size_t size, const Prefixes& prefixes, uint8_t* out, size_t capacity,
                    size_t& written);

// Decodes a received data field, handing the bytes to `emit` in pieces. A prefix without the
// byte it needs at the end of the field is dropped. False as soon as `emit` fails.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool put(const uint8_t* data, size_t size) = 0;
};
bool decode_field(const uint8_t* in, size_t size, const Prefixes& prefixes, ByteSink& emit);
// A decoded field as text (names, error messages), at most `limit` bytes.
std::string decode_text(const uint8_t* in, size_t size, const Prefixes& prefixes, size_t limit);

// ---------------------------------------------------------------------------------------------
// Reading packets

// A packet read byte by byte. reset() before each packet with the block check in use (a
// Send-Init is always read with type 1), whether a type-3 CRC is verified, and the largest
// length accepted (KermitRcvSize). A byte whose 7-bit value is MARK starts the packet over
// wherever it appears; every length is checked against that limit and the buffer before a
// data byte is stored, and HCHECK is verified.
class PacketParser {
 public:
  enum class Status { More, Done, Bad };

  void reset(int check, bool verify_crc, size_t max_length);
  Status feed(uint8_t byte) {
    // The bytes of a data field but its last take the short way: they are stored, unless one
    // is a MARK.
    if (field_ == Field::Data && data_at_ + 1 < data_size_ && (byte & 0x7F) != kMark) {
      data_[data_at_++] = byte;
      return Status::More;
    }
    return feed_field(byte);
  }
  bool in_packet() const { return field_ != Field::Hunt; }  // a MARK has been seen
  // The bytes feed_run can take now: the data field but its last byte, while one is read.
  size_t data_wanted() const { return field_ == Field::Data ? data_size_ - data_at_ - 1 : 0; }
  // Stores data bytes from `bytes` up to data_wanted() or the first MARK, which is left for
  // feed(); the count taken.
  size_t feed_run(const uint8_t* bytes, size_t size);

  uint8_t type() const { return type_; }
  unsigned seq() const { return seq_; }
  const uint8_t* data() const { return data_.data(); }
  size_t size() const { return data_size_; }

 private:
  enum class Field { Hunt, Len, Seq, Type, Lenx1, Lenx2, Hcheck, Data, Check };
  Status feed_field(uint8_t byte);
  Status start_data(size_t length_after_header);
  Status finish();
  Status bad();

  Field field_ = Field::Hunt;
  int check_ = 1;
  int packet_check_ = 1;
  bool verify_crc_ = true;
  size_t max_length_ = kShortPacket;
  std::array<uint8_t, 6> header_{};  // LEN SEQ TYPE LENX1 LENX2 HCHECK as received
  size_t header_size_ = 0;
  unsigned length_ = 0;    // LEN as a number
  uint8_t type_ = 0;
  unsigned seq_ = 0;
  size_t data_size_ = 0;
  size_t data_at_ = 0;
  std::array<uint8_t, 3> check_bytes_{};
  size_t check_at_ = 0;
  std::array<uint8_t, kBufferSize> data_{};
};

// ---------------------------------------------------------------------------------------------
// Send-Init

// What this side announces.
struct LocalInit {
  size_t receive_size = kShortPacket;  // KermitRcvSize
  bool long_packets = false;
  bool compression = false;
  uint8_t rept = '}';       // the repeat prefix announced with compression (a receiver echoes the sender's)
  bool eighth_bit = false;  // ask for eighth-bit prefixing (a 7-bit line)
  char check = '1';         // the type asked for (sender) or agreed (receiver's answer)
};

// What the peer announced, each missing or unusable field at its default.
struct PeerInit {
  unsigned max_length = 80;
  unsigned time_s = 0;      // 0: none given
  unsigned padding = 0;     // clamped to 0 .. kMaxPadding
  uint8_t pad_char = 0;
  uint8_t eol = 13;
  uint8_t qctl = '#';
  uint8_t qbin = 0;         // 'Y' (willing), a prefix character, or 0 (no)
  char check = '1';
  uint8_t rept = 0;
  bool long_packets = false;
  unsigned long_length = 0;  // MAXLX1 * 95 + MAXLX2, 0 when absent
};

size_t build_send_init(const LocalInit& local, uint8_t out[kSendInitSize]);
PeerInit parse_send_init(const uint8_t* data, size_t size);

// The link as both Send-Inits leave it.
struct Agreement {
  size_t packet_size = kShortPacket;  // the largest packet we send
  int check = 1;
  unsigned time_s = 10;
  Framing framing;
  Prefixes prefixes;
  bool long_packets = false;
};

// `send_size` is KermitSendSize. The check: 3 when both announced 3, else 1.
Agreement agree(const LocalInit& local, size_t send_size, const PeerInit& peer);
// The block check a receiver answers a sender's request with: 3 for 3, 1 for anything else.
char answer_check(char requested);

}  // namespace kivra::kermit
