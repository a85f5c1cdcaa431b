// Feeds arbitrary line input to the Kermit packet reader and checks what must hold whatever
// arrives:
//   - a packet taken is never longer than the largest length accepted (one past KermitRcvSize,
//     as Kermit programs send it) nor than the buffer;
//   - a packet taken, built again with the same fields, reads back the same;
//   - its data field decodes under every prefix set without a write past the decoder's pieces,
//     and with repeat counts of at most 94;
//   - its data read as a Send-Init gives padding of at most 94 and a packet size within
//     20 .. 2048, and a packet built with that framing fits the outgoing buffer.
// Input: byte 0 options (bit 0 block check 3, bit 1 verify the CRC), byte 1 KermitRcvSize in
// steps of 8 above 94, then the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "terminal/transfer/kermit_packet.h"

namespace {

using namespace kivra::kermit;

constexpr size_t kHeader = 2;

void check(bool ok) {
  if (!ok) std::abort();
}

class Bounded final : public ByteSink {
 public:
  bool put(const uint8_t* data, size_t size) override {
    check(size > 0 && size <= 4096);
    total += size;
    for (size_t i = 0; i < size; ++i) last = data[i];
    return true;
  }
  size_t total = 0;
  uint8_t last = 0;
};

void check_packet(const PacketParser& p, int check_type, size_t max_length) {
  check(p.size() <= max_length + 1 && p.size() <= kBufferSize);
  const std::vector<uint8_t> data(p.data(), p.data() + p.size());
  const int used = p.type() == 'S' ? 1 : check_type;
  std::vector<uint8_t> wire(kOutgoingSize);
  wire.resize(build_packet(p.type(), p.seq(), data.data(), data.size(), used, Framing{}, wire.data()));
  PacketParser again;
  again.reset(check_type, true, kMaxPacket);
  PacketParser::Status status = PacketParser::Status::More;
  for (size_t i = 0; i < wire.size() && status == PacketParser::Status::More; ++i) status = again.feed(wire[i]);
  check(status == PacketParser::Status::Done);
  check(again.type() == p.type() && again.seq() == p.seq() && again.size() == data.size());
  check(std::equal(data.begin(), data.end(), again.data()));

  Prefixes plain;
  Prefixes all;
  all.qbin = '&';
  all.rept = '~';
  for (const Prefixes& prefixes : {plain, all}) {
    Bounded sink;
    check(decode_field(data.data(), data.size(), prefixes, sink));
    check(sink.total <= data.size() * 94);
  }

  const PeerInit peer = parse_send_init(data.data(), data.size());
  check(peer.padding <= kMaxPadding);
  LocalInit local;
  local.long_packets = true;
  const Agreement a = agree(local, kMaxPacket, peer);
  check(a.packet_size >= 20 && a.packet_size <= kMaxPacket);
  std::vector<uint8_t> out(kOutgoingSize);
  const std::vector<uint8_t> field(a.packet_size, 'x');
  check(build_packet('D', 1, field.data(), field.size(), 3, a.framing, out.data()) <= out.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const int check_type = (data[0] & 1) != 0 ? 3 : 1;
  const bool verify = (data[0] & 2) != 0;
  const size_t max_length = std::min<size_t>(kShortPacket + size_t{data[1]} * 8, kMaxPacket);
  PacketParser parser;
  parser.reset(check_type, verify, max_length);
  for (size_t i = kHeader; i < size; ++i) {
    const PacketParser::Status status = parser.feed(data[i]);
    if (status == PacketParser::Status::Done) check_packet(parser, check_type, max_length);
    if (status != PacketParser::Status::More) parser.reset(check_type, verify, max_length);
  }
  return 0;
}
