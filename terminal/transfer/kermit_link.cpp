#include "terminal/transfer/kermit_link.h"

#include <algorithm>

namespace kivra::kermit {

namespace {

// The packet size counts what a short packet's LEN counts, the bytes after LEN: the header
// fields after it, the data and the check.
constexpr size_t kShortOverhead = 2;  // SEQ, TYPE
constexpr size_t kLongOverhead = 5;   // SEQ, TYPE, LENX1, LENX2, HCHECK

}  // namespace

Link::Link(TransferChannel& channel, const KermitOptions& options) : channel_(channel), options_(options) {
  agreement_.time_s = static_cast<unsigned>(std::max(options_.timeout_s, 1));
}

LocalInit Link::local_init(char check) const {
  LocalInit local;
  local.receive_size = options_.receive_size;
  local.long_packets = options_.receive_size > kShortPacket || options_.send_size > kShortPacket;
  local.compression = options_.compression;
  local.eighth_bit = options_.seven_bit_line;
  local.check = check;
  return local;
}

size_t Link::data_capacity() const {
  const size_t size = agreement_.packet_size;
  const size_t overhead = (size > kShortPacket ? kLongOverhead : kShortOverhead) + check_size(agreement_.check);
  return std::min(size > overhead ? size - overhead : 0, kBufferSize);
}

void Link::send(uint8_t type, unsigned seq, const uint8_t* data, size_t size, int check) {
  const size_t n = build_packet(type, seq, data, size, check == 0 ? agreement_.check : check, agreement_.framing,
                                outgoing_.data());
  channel_.write(outgoing_.data(), n);
}

void Link::send_text(uint8_t type, unsigned seq, std::string_view text, int check) {
  std::array<uint8_t, kBufferSize> field{};
  size_t written = 0;
  const size_t capacity = std::min(data_capacity(), field.size());
  encode_field(reinterpret_cast<const uint8_t*>(text.data()), text.size(), agreement_.prefixes, field.data(), capacity,
               written);
  send(type, seq, field.data(), written, check);
}

Read Link::read(int check, int64_t timeout_ms) {
  parser_.reset(check == 0 ? agreement_.check : check, options_.error_detect, options_.receive_size);
  if (timeout_ms <= 0) timeout_ms = int64_t{agreement_.time_s} * 1000;
  // Until a packet begins the wait counts from here. Once one has begun it counts from the
  // byte before, which has just been read: each read may then wait the whole time-out, and a
  // byte the channel already holds costs no look at the clock.
  const int64_t deadline = channel_.now_ms() + timeout_ms;
  for (;;) {
    int c = 0;
    if (held_at_ < held_end_) {
      c = held_[held_at_++];
    } else {
      int64_t wait = timeout_ms;
      if (!parser_.in_packet()) wait = std::max<int64_t>(deadline - channel_.now_ms(), 0);
      c = channel_.read_byte(wait);
      if (c == kReadTimeout) return Read::Timeout;
      if (c == kReadCancelled) return Read::Cancelled;
      if (c < 0) return Read::Closed;
    }
    switch (parser_.feed(static_cast<uint8_t>(c))) {
      case PacketParser::Status::Done: return Read::Packet;
      case PacketParser::Status::Bad: return Read::Bad;
      case PacketParser::Status::More: break;
    }
    // The rest of a data field, as far as the channel has it at hand, in one piece.
    if (held_at_ == held_end_ && parser_.data_wanted() > 0) {
      held_at_ = 0;
      held_end_ = channel_.read_held(held_.data(), std::min(parser_.data_wanted(), held_.size()));
    }
    if (held_at_ < held_end_) held_at_ += parser_.feed_run(held_.data() + held_at_, held_end_ - held_at_);
  }
}

std::string Link::packet_text() const {
  return decode_text(parser_.data(), parser_.size(), agreement_.prefixes, kTextLimit);
}

void Link::send_abort(unsigned seq) {
  send_text('E', seq, kKermitAbortedText);
  held_at_ = held_end_ = 0;
  channel_.purge_input();
}

}  // namespace kivra::kermit
