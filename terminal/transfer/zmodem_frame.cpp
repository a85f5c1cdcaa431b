// ZMODEM headers, subpackets and escaping; see zmodem_frame.h.
#include "terminal/transfer/zmodem_frame.h"

#include <bit>
#include <cstring>

#include "terminal/transfer/crc.h"

namespace kivra::zm {

namespace {

constexpr uint64_t kWrap = uint64_t{1} << 32;

// CRC of `size` bytes continued from `crc`: 16-bit XMODEM form, and the 32-bit form ZMODEM
// uses (reflected, pre- and post-inverted, sent low byte first).
uint16_t crc16_continue(uint16_t crc, const uint8_t* data, size_t size) {
  return crc16_xmodem(data, size, crc);
}
uint32_t crc32_continue(uint32_t crc, const uint8_t* data, size_t size) {
  return crc32(data, size, crc);
}

// A bounded writer into a caller's buffer.
struct Out {
  uint8_t* p;
  size_t capacity;
  size_t size = 0;
  bool overflow = false;

  void put(uint8_t byte) {
    if (size < capacity) {
      p[size++] = byte;
    } else {
      overflow = true;
    }
  }
  void put_escaped(uint8_t byte, bool escape_all) {
    if (needs_escape(byte, escape_all)) {
      put(kZdle);
      put(static_cast<uint8_t>(byte ^ 0x40));
    } else {
      put(byte);
    }
  }
  void put_hex(uint8_t byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    put(static_cast<uint8_t>(kDigits[byte >> 4]));
    put(static_cast<uint8_t>(kDigits[byte & 15]));
  }
  size_t result() const { return overflow ? 0 : size; }
};

std::array<uint8_t, 5> header_bytes(const Header& header) {
  return {header.type, header.f[0], header.f[1], header.f[2], header.f[3]};
}

void put_crc(Out& out, bool crc32, const uint8_t* data, size_t size, const uint8_t* tail, size_t tail_size,
             bool escape_all) {
  if (crc32) {
    uint32_t crc = crc32_continue(crc32_continue(0, data, size), tail, tail_size);
    for (int i = 0; i < 4; ++i) out.put_escaped(static_cast<uint8_t>(crc >> (8 * i)), escape_all);
  } else {
    uint16_t crc = crc16_continue(crc16_continue(0, data, size), tail, tail_size);
    out.put_escaped(static_cast<uint8_t>(crc >> 8), escape_all);
    out.put_escaped(static_cast<uint8_t>(crc), escape_all);
  }
}

bool is_flow_control(int byte) { return (byte & 0x7f) == kXon || (byte & 0x7f) == kXoff; }

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes that stand for themselves inside a subpacket: all but ZDLE and unescaped XON and
// XOFF (with or without bit 8), which zdl_byte skips as flow control.
constexpr std::array<bool, 256> make_plain_table() {
  std::array<bool, 256> plain{};
  for (unsigned b = 0; b < 256; ++b) plain[b] = b != kZdle && (b & 0x7f) != kXon && (b & 0x7f) != kXoff;
  return plain;
}
constexpr std::array<bool, 256> kPlain = make_plain_table();

// The byte after a ZDLE that stands for one data byte: not another ZDLE, not flow control and
// not a frame end.
bool escapes_data(uint8_t byte) { return kPlain[byte] && (byte < kZcrce || byte > kZcrcw); }

// Eight bytes at a time: a mask whose lowest set bit falls in the first byte of `word` (low
// byte first) that is not plain, or 0 when all eight are. A byte's high bit is set where it is
// zero after the XOR; bits above the first such byte may be set falsely, the lowest never is.
constexpr uint64_t kEachByte = 0x0101010101010101u;
constexpr uint64_t zero_bytes(uint64_t v) { return (v - kEachByte) & ~v & (kEachByte << 7); }
constexpr uint64_t not_plain(uint64_t word) {
  // (b & 0x7D) == 0x11 is XON or XOFF with or without bit 8.
  return zero_bytes(word ^ (kEachByte * kZdle)) | zero_bytes((word & (kEachByte * 0x7D)) ^ (kEachByte * kXon));
}

constexpr int kFrameEndFlag = 0x100;
constexpr size_t kGarbageClockEvery = 64;
constexpr int kNotHeader = -100;  // ZPAD ZDLE and no format byte: the search goes on

}  // namespace

// ---------------------------------------------------------------------------------------------
// Headers and encoders

uint32_t Header::position() const {
  return uint32_t{f[0]} | uint32_t{f[1]} << 8 | uint32_t{f[2]} << 16 | uint32_t{f[3]} << 24;
}

Header Header::at(uint8_t type, uint64_t position) {
  Header h;
  h.type = type;
  for (int i = 0; i < 4; ++i) h.f[i] = static_cast<uint8_t>(position >> (8 * i));
  return h;
}

Header Header::flags(uint8_t type, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
  Header h;
  h.type = type;
  h.f = {p0, p1, p2, p3};
  return h;
}

uint64_t unwrap_position(uint32_t wire, uint64_t near) {
  auto distance = [near](uint64_t x) { return x > near ? x - near : near - x; };
  uint64_t best = (near & ~(kWrap - 1)) | wire;
  if (best >= kWrap && distance(best - kWrap) < distance(best)) best -= kWrap;
  if (best <= UINT64_MAX - kWrap && distance(best + kWrap) < distance(best)) best += kWrap;
  return best;
}

bool needs_escape(uint8_t byte, bool escape_all_control) {
  switch (byte) {
    case 13: case 16: case 17: case 19: case 24: case 141: case 144: case 145: case 147:
      return true;
    default:
      return escape_all_control && (byte & 0x60) == 0;
  }
}

size_t encode_hex_header(const Header& header, uint8_t* out_bytes, size_t capacity) {
  Out out{out_bytes, capacity};
  out.put(kZpad);
  out.put(kZpad);
  out.put(kZdle);
  out.put(kZhex);
  const auto bytes = header_bytes(header);
  for (uint8_t b : bytes) out.put_hex(b);
  const uint16_t crc = crc16_continue(0, bytes.data(), bytes.size());
  out.put_hex(static_cast<uint8_t>(crc >> 8));
  out.put_hex(static_cast<uint8_t>(crc));
  out.put('\r');
  out.put('\n');
  if (header.type != kZfin && header.type != kZack) out.put(kXon);
  return out.result();
}

size_t encode_binary_header(const Header& header, bool crc32, bool escape_all_control, uint8_t* out_bytes,
                            size_t capacity) {
  Out out{out_bytes, capacity};
  out.put(kZpad);
  out.put(kZdle);
  out.put(crc32 ? kZbin32 : kZbin);
  const auto bytes = header_bytes(header);
  for (uint8_t b : bytes) out.put_escaped(b, escape_all_control);
  put_crc(out, crc32, bytes.data(), bytes.size(), nullptr, 0, escape_all_control);
  return out.result();
}

size_t encode_subpacket(const uint8_t* data, size_t size, uint8_t frame_end, bool crc32,
                        bool escape_all_control, uint8_t* out_bytes, size_t capacity) {
  Out out{out_bytes, capacity};
  for (size_t i = 0; i < size; ++i) out.put_escaped(data[i], escape_all_control);
  out.put(kZdle);
  out.put(frame_end);
  put_crc(out, crc32, data, size, &frame_end, 1, escape_all_control);
  if (frame_end == kZcrcw) out.put(kXon);
  return out.result();
}

// ---------------------------------------------------------------------------------------------
// ZmodemLink: bytes

ZmodemLink::ZmodemLink(TransferChannel& channel, const ZmodemOptions& options)
    : channel_(channel), options_(options), escape_all_(options.escape_all_control) {}

int ZmodemLink::raw(int64_t timeout_ms, bool counts_as_silence) {
  if (queue_size_ > 0) {
    const uint8_t byte = queue_[queue_begin_];
    queue_begin_ = (queue_begin_ + 1) % queue_.size();
    --queue_size_;
    return byte;
  }
  const int c = channel_.read_byte(timeout_ms);
  if (c >= 0) {
    silent_ms_ = 0;
    return c;
  }
  switch (c) {
    case kReadTimeout:
      // A read that timed out waited its whole time-out: no clock is read per byte.
      if (counts_as_silence) silent_ms_ += timeout_ms;
      return kLinkTimeout;
    case kReadCancelled:
      return kLinkCancelled;
    default:
      return kLinkClosed;
  }
}

int ZmodemLink::raw7(int64_t timeout_ms) {
  for (;;) {
    const int c = raw(timeout_ms);
    if (c < 0) return c;
    if (!is_flow_control(c)) return c & 0x7f;
  }
}

int ZmodemLink::poll_byte() { return raw(0); }

int ZmodemLink::read_byte(int64_t timeout_ms, bool counts_as_silence) {
  return raw(timeout_ms, counts_as_silence);
}

bool ZmodemLink::push_back(uint8_t byte) {
  if (queue_size_ == queue_.size()) return false;
  queue_begin_ = (queue_begin_ + queue_.size() - 1) % queue_.size();
  queue_[queue_begin_] = byte;
  ++queue_size_;
  return true;
}

// One byte of a binary header or subpacket with ZDLE handling: the data byte, a frame end as
// kFrameEndFlag | end, or a LinkError. Unescaped XON and XOFF are flow control and skipped.
int ZmodemLink::zdl_byte(int64_t timeout_ms) {
  int c;
  do {
    c = raw(timeout_ms);
    if (c < 0) return c;
  } while (c != kZdle && is_flow_control(c));
  if (c != kZdle) return c;
  int cans = 1;
  for (;;) {
    c = raw(timeout_ms);
    if (c < 0) return c;
    if (c == kZdle) {
      if (++cans >= kCanAbortCount) return kLinkAbort;
      continue;
    }
    if (is_flow_control(c)) continue;
    if (c >= kZcrce && c <= kZcrcw) return kFrameEndFlag | c;
    return c ^ 0x40;  // senders here send 0x7F and 0xFF as they are (sz -e does too)
  }
}

// ---------------------------------------------------------------------------------------------
// ZmodemLink: headers

// The search for the header's start ends at the time-out even while noise keeps arriving;
// once a header has started, its bytes follow each other closely (frame_gap_ms).
int ZmodemLink::read_header(Header& header, int64_t timeout_ms, size_t garbage_limit) {
  const int64_t deadline = channel_.now_ms() + timeout_ms;
  size_t garbage = 0;
  int64_t left = timeout_ms;
  for (;;) {
    // The clock is looked at once in a while as garbage arrives, not for every byte.
    if (garbage > 0 && garbage % kGarbageClockEvery == 0) {
      left = deadline - channel_.now_ms();
      if (left <= 0) return kLinkTimeout;
    }
    int c = raw(left > 0 ? left : 0);
    if (c < 0) return c;
    if (c == kZdle) {
      if (++can_count_ >= kCanAbortCount) return kLinkAbort;
      continue;
    }
    can_count_ = 0;
    if ((c & 0x7f) == kZpad) {
      do {
        c = raw7(frame_gap_ms());
        if (c < 0) return c;
      } while (c == kZpad);
      if (c == kZdle) {
        const int r = read_header_body(header, frame_gap_ms());
        if (r != kNotHeader) return r;
      }
    }
    if (++garbage > garbage_limit) return kLinkBad;
  }
}

// After ZPAD ZDLE: the format byte and the header it introduces.
int ZmodemLink::read_header_body(Header& header, int64_t timeout_ms) {
  can_count_ = 1;
  int c = raw7(timeout_ms);
  while (c == kZdle) {
    if (++can_count_ >= kCanAbortCount) return kLinkAbort;
    c = raw7(timeout_ms);
  }
  if (c < 0) return c;
  int r;
  switch (c) {
    case kZhex: r = read_hex_header(header, timeout_ms); break;
    case kZbin: r = read_binary_header(header, false, timeout_ms); break;
    case kZbin32: r = read_binary_header(header, true, timeout_ms); break;
    default: return kNotHeader;  // data that only looked like a header start
  }
  if (r >= 0 || r == kLinkBad) can_count_ = 0;
  return r;
}

int ZmodemLink::hex_pair(int64_t timeout_ms) {
  const int hi = raw7(timeout_ms);
  if (hi < 0) return hi;
  const int lo = raw7(timeout_ms);
  if (lo < 0) return lo;
  const int h = hex_value(hi);
  const int l = hex_value(lo);
  if (h < 0 || l < 0) return kLinkBad;
  return h << 4 | l;
}

int ZmodemLink::read_hex_header(Header& header, int64_t timeout_ms) {
  std::array<uint8_t, 7> bytes{};  // type, four flags, CRC high and low
  for (uint8_t& b : bytes) {
    const int v = hex_pair(timeout_ms);
    if (v < 0) return v;
    b = static_cast<uint8_t>(v);
  }
  const uint16_t crc = crc16_continue(0, bytes.data(), 5);
  if (crc != (bytes[5] << 8 | bytes[6])) return kLinkBad;
  header.type = bytes[0];
  header.f = {bytes[1], bytes[2], bytes[3], bytes[4]};
  skip_hex_trailer();
  return header.type;
}

// The CR LF (and XON) after a hex header, as far as they have arrived. Anything else stays
// in the input: it may be the next header.
void ZmodemLink::skip_hex_trailer() {
  for (int i = 0; i < 5; ++i) {
    const int c = poll_byte();
    if (c < 0) return;
    const int c7 = c & 0x7f;
    if (c7 != '\r' && c7 != '\n' && c7 != kXon) {
      push_back(static_cast<uint8_t>(c));
      return;
    }
  }
}

int ZmodemLink::read_binary_header(Header& header, bool crc32, int64_t timeout_ms) {
  std::array<uint8_t, 9> bytes{};  // type, four flags, two or four CRC bytes
  const size_t count = crc32 ? 9 : 7;
  for (size_t i = 0; i < count; ++i) {
    const int c = zdl_byte(timeout_ms);
    if (c < 0) return c;
    if (c & kFrameEndFlag) return kLinkBad;
    bytes[i] = static_cast<uint8_t>(c);
  }
  if (crc32) {
    const uint32_t crc = crc32_continue(0, bytes.data(), 5);
    const uint32_t got = uint32_t{bytes[5]} | uint32_t{bytes[6]} << 8 | uint32_t{bytes[7]} << 16 |
                         uint32_t{bytes[8]} << 24;
    if (crc != got) return kLinkBad;
  } else if (crc16_continue(0, bytes.data(), 5) != (bytes[5] << 8 | bytes[6])) {
    return kLinkBad;
  }
  header.type = bytes[0];
  header.f = {bytes[1], bytes[2], bytes[3], bytes[4]};
  rx_crc32_ = crc32;
  return header.type;
}

// ---------------------------------------------------------------------------------------------
// ZmodemLink: subpackets and sending

int64_t ZmodemLink::frame_gap_ms() const {
  return options_.answer_timeout_ms > 1 ? options_.answer_timeout_ms / 2 : 1;
}

// Data bytes decoded straight from what the channel has already received, up to `room`: plain
// bytes and whole escapes, as zdl_byte would decode them one by one. Stops before anything
// else (a frame end, flow control, a ZDLE whose next byte has not arrived), which zdl_byte
// then reads; so does a byte put back, which comes first.
size_t ZmodemLink::decode_received(uint8_t* data, size_t room) {
  if (queue_size_ > 0 || room == 0) return 0;
  const std::span<const uint8_t> in = channel_.received();
  const size_t n = in.size();
  size_t i = 0;
  size_t out = 0;
  while (i < n && out < room) {
    if (std::endian::native == std::endian::little && n - i >= 8 && room - out >= 8) {
      uint64_t word;
      std::memcpy(&word, in.data() + i, 8);
      std::memcpy(data + out, &word, 8);  // the bytes before the first one that is not plain count
      const uint64_t mask = not_plain(word);
      const size_t run = mask == 0 ? 8 : static_cast<size_t>(std::countr_zero(mask)) / 8;
      i += run;
      out += run;
      if (run == 8) continue;
    }
    const uint8_t byte = in[i];
    if (kPlain[byte]) {
      data[out++] = byte;
      ++i;
    } else if (byte == kZdle && i + 1 < n && escapes_data(in[i + 1])) {
      data[out++] = static_cast<uint8_t>(in[i + 1] ^ 0x40);
      i += 2;
    } else {
      break;
    }
  }
  if (i > 0) {
    channel_.skip(i);
    silent_ms_ = 0;
  }
  return out;
}

int ZmodemLink::read_subpacket(uint8_t* data, size_t capacity, size_t& size) {
  const int64_t timeout_ms = frame_gap_ms();
  size = 0;
  int c;
  for (;;) {
    size += decode_received(data + size, capacity - size);
    c = zdl_byte(timeout_ms);
    if (c < 0) return c;
    if (c & kFrameEndFlag) break;
    if (size >= capacity) return kLinkOverflow;
    data[size++] = static_cast<uint8_t>(c);
  }
  const uint8_t end = static_cast<uint8_t>(c & 0xff);
  std::array<uint8_t, 4> crc_bytes{};
  const size_t crc_size = rx_crc32_ ? 4 : 2;
  for (size_t i = 0; i < crc_size; ++i) {
    c = zdl_byte(timeout_ms);
    if (c < 0) return c;
    if (c & kFrameEndFlag) return kLinkBad;
    crc_bytes[i] = static_cast<uint8_t>(c);
  }
  if (rx_crc32_) {
    const uint32_t crc = crc32_continue(crc32_continue(0, data, size), &end, 1);
    const uint32_t got = uint32_t{crc_bytes[0]} | uint32_t{crc_bytes[1]} << 8 |
                         uint32_t{crc_bytes[2]} << 16 | uint32_t{crc_bytes[3]} << 24;
    if (crc != got) return kLinkBad;
  } else {
    const uint16_t crc = crc16_continue(crc16_continue(0, data, size), &end, 1);
    if (crc != (crc_bytes[0] << 8 | crc_bytes[1])) return kLinkBad;
  }
  can_count_ = 0;
  return end;
}

void ZmodemLink::send_hex_header(const Header& header) {
  const size_t n = encode_hex_header(header, out_.data(), out_.size());
  channel_.write(out_.data(), n);
}

void ZmodemLink::send_binary_header(const Header& header) {
  const size_t n = encode_binary_header(header, tx_crc32_, escape_all_, out_.data(), out_.size());
  channel_.write(out_.data(), n);
}

void ZmodemLink::send_subpacket(const uint8_t* data, size_t size, uint8_t frame_end) {
  const size_t n = encode_subpacket(data, size, frame_end, tx_crc32_, escape_all_, out_.data(), out_.size());
  channel_.write(out_.data(), n);
}

void ZmodemLink::send_cancel() {
  std::array<uint8_t, kCancelCanCount> cans{};
  cans.fill(kZdle);
  channel_.write(cans.data(), cans.size());
}

void ZmodemLink::discard_input(int64_t ms) {
  const int64_t start = channel_.now_ms();
  for (;;) {
    const int64_t left = ms - (channel_.now_ms() - start);
    if (left <= 0) break;
    const int c = channel_.read_byte(left);
    if (c < 0 && c != kReadTimeout) break;
  }
  channel_.purge_input();
  queue_size_ = 0;
}

}  // namespace kivra::zm
