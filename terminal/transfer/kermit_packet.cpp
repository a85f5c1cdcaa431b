/*
 * Turns Kermit packets and their data fields into bytes and back, and settles a session's terms
 * from the two Send-Init fields. parse_send_init reads the peer's announcement and agree combines
 * it with ours; the resulting prefixes, framing and check then steer encode_field, build_packet
 * and the reading side. PacketParser is reset before a packet, then takes bytes until that packet
 * is whole and checked. Its data is still encoded at that point, and decode_field or decode_text
 * undoes the prefixes.
 */
#include "terminal/transfer/kermit_packet.h"

#include <algorithm>
#include <cstring>

#include "terminal/transfer/crc.h"

namespace kivra::kermit {

namespace {

constexpr uint8_t kBlank = ' ';
constexpr unsigned kLongBase = 95;
constexpr unsigned kLongCapability = 2;  // CAPAS bit: long packets
constexpr unsigned kMoreCapas = 1;       // CAPAS bit: another CAPAS byte follows
constexpr unsigned kDefaultLongLength = 500;  // a long-packet peer that gives no size
constexpr unsigned kSmallestPacket = 20;

// Kermit programs fill packets to one byte past the size the receiver announced: LEN 95
// (DEL) for 94, an extended length of 2049 for 2048. Accepted, as they accept it themselves.
constexpr size_t kLengthAllowance = 1;

bool is_mark(uint8_t byte) { return (byte & 0x7F) == kMark; }

// A character that may serve as a prefix: '!' .. '>' or '`' .. '~'.
bool prefix_char(uint8_t c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); }

// The one-character check of an 8-bit sum: its top two bits folded into the low six.
uint8_t fold(unsigned s) { return static_cast<uint8_t>((s + ((s >> 6) & 3u)) & 63u); }

// Splits the 16 bits into 4, 6 and 6 so that each part is a printable character: 0x1234 gives 1, 8
// and 52, sent as "!(T".
void crc_chars(uint16_t crc, uint8_t* out) {
  out[0] = tochar((crc >> 12) & 15u);
  out[1] = tochar((crc >> 6) & 63u);
  out[2] = tochar(crc & 63u);
}

// The count returned must equal check_size(check), because build_packet has already written that
// size into the length field.
size_t put_check(int check, const uint8_t* from, size_t size, uint8_t* out) {
  if (check == 3) {
    crc_chars(crc16_kermit(from, size), out);
    return 3;
  }
  out[0] = tochar(check1(from, size));
  return 1;
}

}  // namespace

// Serves both as the one-character block check and as a long header's own check. A sum of 197 has
// 3 in its top two bits, and (197 + 3) & 63 is 8.
uint8_t check1(const uint8_t* data, size_t size) { return fold(checksum8(data, size)); }

size_t build_packet(uint8_t type, unsigned seq, const uint8_t* data, size_t size, int check, const Framing& framing,
                    uint8_t* out) {
  size = std::min(size, kBufferSize);
  // `out` must have room for this padding in front of the largest packet.
  const size_t padding = std::min<size_t>(framing.padding, kMaxPadding);
  std::fill(out, out + padding, framing.pad_char);
  uint8_t* packet = out + padding;
  size_t at = 0;
  packet[at++] = kMark;
  // Both checks start at LEN; the padding and the MARK are not covered.
  const size_t checked_from = at;
  const size_t after_len = 2 + size + check_size(check);
  // With check 1, 91 data bytes make 94 and stay short, while 92 make 95 and take the long form.
  // Size alone decides, so a caller whose peer takes no long packets has to keep within
  // Link::data_capacity.
  if (after_len <= kShortPacket) {
    packet[at++] = tochar(static_cast<unsigned>(after_len));
    packet[at++] = tochar(seq & 63u);
    packet[at++] = type;
  } else {
    const unsigned extended = static_cast<unsigned>(size + check_size(check));
    // A blank LEN reads as 0 and announces two base-95 digits after TYPE. They count only the data
    // and the check, not SEQ and TYPE: 2048 is sent as 21 and 53.
    packet[at++] = kBlank;
    packet[at++] = tochar(seq & 63u);
    packet[at++] = type;
    packet[at++] = tochar(extended / kLongBase);
    packet[at++] = tochar(extended % kLongBase);
    packet[at] = tochar(check1(packet + checked_from, at - checked_from));
    ++at;
  }
  std::copy(data, data + size, packet + at);
  at += size;
  // In a long packet this covers the header check too, and the parser adds that byte to its header
  // for the same reason.
  at += put_check(check, packet + checked_from, at - checked_from, packet + at);
  packet[at++] = framing.eol;
  return padding + at;
}

// ---------------------------------------------------------------------------------------------
// Data fields

size_t encode_byte(uint8_t byte, const Prefixes& p, uint8_t* out) {
  // The eighth-bit prefix comes first and strips the bit, then the rest is quoted as a seven-bit
  // byte: 0x81 becomes '&', '#', 'A'. That makes three bytes the longest result, which is the size
  // of `one` in encode_field.
  size_t at = 0;
  if (p.eighth_bit_out && p.qbin != 0 && (byte & 0x80) != 0) {
    out[at++] = p.qbin;
    byte &= 0x7F;
  }
  const uint8_t low = byte & 0x7F;
  if (low < 32 || low == 127) {
    out[at++] = p.qctl_out;
    out[at++] = ctl(byte);
  } else if (low == p.qctl_out || (p.rept != 0 && low == p.rept) || (p.qbin != 0 && low == p.qbin)) {
    // Repeat counts are not produced here, but a literal repeat prefix still needs quoting once it
    // is in force, or the peer would read a count.
    out[at++] = p.qctl_out;
    out[at++] = byte;
  } else {
    out[at++] = byte;
  }
  return at;
}

namespace {

// The bytes encode_byte changes on any line: the control characters, with or without bit 8.
constexpr std::array<bool, 256> make_controls() {
  std::array<bool, 256> controls{};
  for (unsigned b = 0; b < 256; ++b) controls[b] = (b & 0x7F) < 32 || (b & 0x7F) == 127;
  return controls;
}
constexpr std::array<bool, 256> kControls = make_controls();

}  // namespace

// Returns how many input bytes were taken, so the caller can go on from there in the next packet;
// `written` is the encoded size.
size_t encode_field(const uint8_t* in, size_t size, const Prefixes& prefixes, uint8_t* out, size_t capacity,
                    size_t& written) {
  // Most bytes of a file stand for themselves: runs of them are copied as they are, and only
  // the others go through encode_byte.
  std::array<bool, 256> changed = kControls;
  for (const uint8_t prefix : {prefixes.qctl_out, prefixes.rept, prefixes.qbin}) {
    // encode_byte compares the low seven bits, so the table must mark a prefix character both with
    // and without bit 8.
    if (prefix != 0) changed[prefix & 0x7F] = changed[prefix | 0x80] = true;
  }
  if (prefixes.eighth_bit_out && prefixes.qbin != 0) std::fill(changed.begin() + 128, changed.end(), true);
  size_t at = 0;
  size_t taken = 0;
  uint8_t one[3];
  while (taken < size) {
    // A plain byte costs exactly one output byte, so one limit guards both the input and the
    // output.
    const size_t limit = taken + std::min(size - taken, capacity - at);
    size_t plain = taken;
    while (plain < limit && !changed[in[plain]]) ++plain;
    std::copy(in + taken, in + plain, out + at);
    at += plain - taken;
    taken = plain;
    if (taken == size || at == capacity) break;
    // The run ended at a byte to change.
    const size_t n = encode_byte(in[taken], prefixes, one);
    // A prefixed sequence is not split between packets: the byte stays untaken, even if that
    // leaves a little room unused.
    if (at + n > capacity) break;
    std::copy(one, one + n, out + at);
    at += n;
    ++taken;
  }
  written = at;
  return taken;
}

namespace {

// Collects decoded bytes and hands them on in pieces.
class Collector {
 public:
  explicit Collector(ByteSink& sink) : sink_(sink) {}
  // Flushes only when another byte needs room, so the last piece stays in the buffer until the
  // caller flushes.
  bool put(uint8_t byte, unsigned count) {
    while (count > 0) {
      if (used_ == buffer_.size() && !flush()) return false;
      const size_t n = std::min<size_t>(count, buffer_.size() - used_);
      std::fill_n(buffer_.data() + used_, n, byte);
      used_ += n;
      count -= static_cast<unsigned>(n);
    }
    return true;
  }
  bool put_run(const uint8_t* bytes, size_t size) {
    while (size > 0) {
      if (used_ == buffer_.size() && !flush()) return false;
      const size_t n = std::min(size, buffer_.size() - used_);
      std::copy(bytes, bytes + n, buffer_.data() + used_);
      used_ += n;
      bytes += n;
      size -= n;
    }
    return true;
  }
  bool flush() {
    // An empty buffer counts as success without calling the sink.
    const bool ok = used_ == 0 || sink_.put(buffer_.data(), used_);
    used_ = 0;
    return ok;
  }

 private:
  ByteSink& sink_;
  std::array<uint8_t, 4096> buffer_;  // only the first used_ bytes are ever read
  size_t used_ = 0;
};

}  // namespace

// Undoes the prefixes in the order repeat, eighth bit, control: "~(&#A" is eight times 0x81. False
// means that the sink refused data; a sequence cut off at the end of the field is dropped and does
// not count as a failure.
bool decode_field(const uint8_t* in, size_t size, const Prefixes& p, ByteSink& emit) {
  // The bytes that begin a prefixed sequence; every other byte stands for itself.
  std::array<bool, 256> starts{};
  starts[p.qctl_in] = true;
  if (p.qbin != 0) starts[p.qbin] = true;
  if (p.rept != 0) starts[p.rept] = true;
  Collector out(emit);
  size_t i = 0;
  while (i < size) {
    size_t plain = i;
    while (plain < size && !starts[in[plain]]) ++plain;
    if (plain > i) {
      if (!out.put_run(in + i, plain - i)) return false;
      i = plain;
      continue;
    }
    uint8_t c = in[i++];
    unsigned count = 1;
    if (p.rept != 0 && c == p.rept) {
      // Both the count and the character after it must be present.
      if (i + 1 >= size) break;
      count = unchar(in[i++]);
      c = in[i++];
    }
    uint8_t bit8 = 0;
    if (p.qbin != 0 && c == p.qbin) {
      if (i >= size) break;
      bit8 = 0x80;
      c = in[i++];
    }
    if (c == p.qctl_in) {
      if (i >= size) break;
      c = in[i++];
      const uint8_t low = c & 0x7F;
      // A quoted prefix stands for itself, also with bit 8 set; anything else is turned back into
      // a control character, so "#M" is a carriage return. Only prefixes in force are treated as
      // literal.
      const bool literal = low == p.qctl_in || (p.qbin != 0 && low == p.qbin) || (p.rept != 0 && low == p.rept);
      if (!literal) c = ctl(c);
    }
    if (!out.put(static_cast<uint8_t>(c | bit8), count)) return false;
  }
  return out.flush();
}

std::string decode_text(const uint8_t* in, size_t size, const Prefixes& prefixes, size_t limit) {
  class TextSink final : public ByteSink {
   public:
    explicit TextSink(size_t limit) : limit_(limit) {}
    bool put(const uint8_t* data, size_t n) override {
      text.append(reinterpret_cast<const char*>(data), std::min(n, limit_ - text.size()));
      // Returning false at the limit ends the decoding early, which is why decode_text ignores the
      // result of decode_field.
      return text.size() < limit_;
    }
    std::string text;

   private:
    size_t limit_;
  } sink(limit);
  if (limit > 0) decode_field(in, size, prefixes, sink);
  return sink.text;
}

// ---------------------------------------------------------------------------------------------
// Reading

void PacketParser::reset(int check, bool verify_crc, size_t max_length) {
  field_ = Field::Hunt;
  check_ = check == 3 ? 3 : 1;
  verify_crc_ = verify_crc;
  max_length_ = std::min(max_length, kMaxPacket);
}

PacketParser::Status PacketParser::bad() {
  field_ = Field::Hunt;
  return Status::Bad;
}

PacketParser::Status PacketParser::feed_field(uint8_t byte) {
  // encode_byte quotes control characters, so a bare MARK begins a new packet wherever it turns
  // up. A packet cut short by lost bytes is thus abandoned without a Bad, and the new one is read
  // from its start.
  if (is_mark(byte)) {
    field_ = Field::Len;
    header_size_ = 0;
    return Status::More;
  }
  switch (field_) {
    case Field::Hunt:
      return Status::More;
    case Field::Len:
      // 127 is let through for the one byte of allowance: it reads as 95.
      if (byte < 32 || byte > 127) return bad();
      length_ = unchar(byte);
      // LEN counts at least SEQ, TYPE and one check character, so 1 and 2 are impossible and the
      // subtraction of 2 below cannot wrap. 0 marks the long form.
      if (length_ == 1 || length_ == 2) return bad();
      header_[header_size_++] = byte;
      field_ = Field::Seq;
      return Status::More;
    case Field::Seq:
      if (byte < 32 || unchar(byte) > 63) return bad();
      seq_ = unchar(byte);
      header_[header_size_++] = byte;
      field_ = Field::Type;
      return Status::More;
    case Field::Type:
      if (byte < 'A' || byte > 'Z') return bad();
      type_ = byte;
      header_[header_size_++] = byte;
      // A Send-Init is read with type 1 whatever is in force: it may be a repeat of one sent
      // before the check was agreed.
      packet_check_ = type_ == 'S' ? 1 : check_;
      if (length_ == 0) {
        field_ = Field::Lenx1;
        return Status::More;
      }
      return start_data(length_ - 2);
    case Field::Lenx1:
    case Field::Lenx2:
      if (byte < 32 || byte > 126) return bad();
      header_[header_size_++] = byte;
      field_ = field_ == Field::Lenx1 ? Field::Lenx2 : Field::Hcheck;
      return Status::More;
    case Field::Hcheck: {
      // The header is verified before its length is used, so a damaged digit does not make the
      // parser wait for data that will not come.
      if (byte != tochar(check1(header_.data(), header_size_))) return bad();
      header_[header_size_++] = byte;
      // The header holds LEN, SEQ, TYPE, LENX1, LENX2, so the digits are at 3 and 4; 21 and 53
      // give 21 * 95 + 53 = 2048.
      const size_t extended = unchar(header_[3]) * size_t{kLongBase} + unchar(header_[4]);
      if (extended > max_length_ + kLengthAllowance) return bad();
      return start_data(extended);
    }
    case Field::Data:
      data_[data_at_++] = byte;
      if (data_at_ == data_size_) field_ = Field::Check;
      return Status::More;
    case Field::Check:
      check_bytes_[check_at_++] = byte;
      return check_at_ == check_size(packet_check_) ? finish() : Status::More;
  }
  return bad();
}

size_t PacketParser::feed_run(const uint8_t* bytes, size_t size) {
  // field_ is left as it is: the step to the check is taken in feed_field when it stores the last
  // data byte, so that byte has to arrive there.
  size_t taken = std::min(size, data_wanted());
  // A MARK is SOH with or without bit 8.
  for (const int mark : {int{kMark}, kMark | 0x80}) {
    const auto* at = static_cast<const uint8_t*>(std::memchr(bytes, mark, taken));
    // The second search covers only what the first one left, so the copy ends before the earlier
    // MARK, which the caller then feeds as the start of a packet.
    if (at != nullptr) taken = static_cast<size_t>(at - bytes);
  }
  std::copy(bytes, bytes + taken, data_.data() + data_at_);
  data_at_ += taken;
  return taken;
}

// `length` counts the data and the check.
PacketParser::Status PacketParser::start_data(size_t length) {
  const size_t check = check_size(packet_check_);
  // The first test keeps the subtraction in the second from wrapping.
  if (length < check || length - check > data_.size()) return bad();
  data_size_ = length - check;
  data_at_ = 0;
  check_at_ = 0;
  // Data is left only after a byte has been stored, so an empty field must go straight to the
  // check.
  field_ = data_size_ == 0 ? Field::Check : Field::Data;
  return Status::More;
}

PacketParser::Status PacketParser::finish() {
  field_ = Field::Hunt;
  const uint8_t* got = check_bytes_.data();
  // The check covers the header as received and the data, read in two pieces.
  if (packet_check_ == 3) {
    // Switching verification off affects only check 3, whose three characters are still read; the
    // one-character check is compared regardless.
    if (!verify_crc_) return Status::Done;
    uint8_t expected[3];
    crc_chars(crc16_kermit(data_.data(), data_size_, crc16_kermit(header_.data(), header_size_)), expected);
    return std::equal(expected, expected + 3, got) ? Status::Done : Status::Bad;
  }
  const uint8_t sum = checksum8(data_.data(), data_size_, checksum8(header_.data(), header_size_));
  return got[0] == tochar(fold(sum)) ? Status::Done : Status::Bad;
}

// ---------------------------------------------------------------------------------------------
// Send-Init

size_t build_send_init(const LocalInit& local, uint8_t out[kSendInitSize]) {
  std::fill(out, out + kSendInitSize, kBlank);
  // The plain length stays at 94 even when long packets are offered; the larger size goes into the
  // last two fields.
  out[0] = tochar(kShortPacket);
  out[1] = tochar(10);
  out[2] = tochar(0);
  out[3] = ctl(0);  // '@': NUL as the pad character
  out[4] = tochar(13);
  out[5] = '#';
  out[6] = local.eighth_bit ? '&' : 'Y';
  out[7] = static_cast<uint8_t>(local.check);
  out[8] = local.compression ? local.rept : kBlank;
  // Sent as the digit character itself, not through tochar.
  if (local.long_packets) {
    const unsigned size = static_cast<unsigned>(std::min(local.receive_size, kMaxPacket));
    out[9] = tochar(kLongCapability);
    out[11] = tochar(size / kLongBase);
    out[12] = tochar(size % kLongBase);
  }
  return kSendInitSize;
}

PeerInit parse_send_init(const uint8_t* data, size_t size) {
  PeerInit peer;
  // Gives -1 past the end, so a field that a short Send-Init leaves out fails each test below and
  // keeps its default.
  auto field = [&](size_t i) -> int { return i < size ? data[i] : -1; };
  if (field(0) >= 32) {
    peer.max_length = std::clamp(unchar(data[0]), kSmallestPacket, static_cast<unsigned>(kShortPacket));
  }
  if (field(1) > 32) peer.time_s = unchar(data[1]);
  if (field(2) >= 32) peer.padding = std::min(unchar(data[2]), kMaxPadding);
  if (field(3) >= 0) peer.pad_char = ctl(data[3]);
  if (field(4) >= 32) {
    const unsigned eol = unchar(data[4]);
    // A MARK as end of line would look like the start of another packet.
    if (eol > kMark && eol < 32) peer.eol = static_cast<uint8_t>(eol);
  }
  if (field(5) >= 0 && prefix_char(data[5])) peer.qctl = data[5];
  // The three prefixes must differ or decoding would be ambiguous, so each is tested against those
  // before it and the order of these lines matters. An 'N' is not a prefix character and leaves
  // the default.
  if (field(6) >= 0 && (data[6] == 'Y' || (prefix_char(data[6]) && data[6] != peer.qctl))) peer.qbin = data[6];
  if (field(7) == '2' || field(7) == '3') peer.check = static_cast<char>(data[7]);
  if (field(8) >= 0 && prefix_char(data[8]) && data[8] != peer.qctl && data[8] != peer.qbin) peer.rept = data[8];
  // CAPAS may run over several bytes, each with bit 0 set when another follows; WINDO and the
  // long length come after the last.
  size_t at = 9;
  if (field(at) >= 32) peer.long_packets = (unchar(data[at]) & kLongCapability) != 0;
  while (field(at) >= 32 && (unchar(data[at]) & kMoreCapas) != 0) ++at;
  // `at` is now the last CAPAS byte. With a single one at 9, WINDO is at 10 and the length at 11
  // and 12, as build_send_init places them.
  const size_t maxlx = at + 2;
  if (peer.long_packets) {
    if (field(maxlx) >= 32 && field(maxlx + 1) >= 32) {
      peer.long_length = unchar(data[maxlx]) * kLongBase + unchar(data[maxlx + 1]);
    }
    if (peer.long_length == 0) peer.long_length = kDefaultLongLength;
  }
  return peer;
}

// Anything but '3', including '2', is answered with '1', the one other check put_check can
// produce.
char answer_check(char requested) { return requested == '3' ? '3' : '1'; }

Agreement agree(const LocalInit& local, size_t send_size, const PeerInit& peer) {
  Agreement a;
  a.long_packets = local.long_packets && peer.long_packets;
  // The smaller of the peer's limit and our own send size wins: 4000 against 1000 gives 1000.
  // Without long packets the peer's plain length applies.
  a.packet_size = a.long_packets ? std::clamp<size_t>(std::min<size_t>(peer.long_length, send_size), kSmallestPacket,
                                                      kMaxPacket)
                                 : peer.max_length;
  a.check = local.check == '3' && peer.check == '3' ? 3 : 1;
  if (peer.time_s > 0) a.time_s = peer.time_s;
  a.framing = Framing{peer.padding, peer.pad_char, peer.eol};
  a.prefixes.qctl_in = peer.qctl;
  // Eighth-bit prefixing when one side asks for it with a character and the other agrees.
  const uint8_t ours = local.eighth_bit ? '&' : 'Y';
  // 'Y' only consents, so two of them leave qbin unset; 'Y' against our '&' gives '&', and a
  // character named by the peer is used as it is.
  if (peer.qbin != 0 && !(peer.qbin == 'Y' && ours == 'Y')) a.prefixes.qbin = peer.qbin == 'Y' ? ours : peer.qbin;
  a.prefixes.eighth_bit_out = local.eighth_bit && a.prefixes.qbin != 0;
  // A different repeat character is not adopted: rept then keeps its default.
  if (local.compression && peer.rept == local.rept) a.prefixes.rept = local.rept;
  return a;
}

}  // namespace kivra::kermit
