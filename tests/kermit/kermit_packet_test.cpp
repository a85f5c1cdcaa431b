// Kermit packets without a line: the block checks, building and reading packets of every
// shape, hostile packets the reader must refuse, the prefix encoding and the Send-Init.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/transfer/crc.h"
#include "terminal/transfer/kermit_packet.h"

namespace kivra::kermit {
namespace {

// The text becomes a std::string first, so a literal with a NUL byte inside it would end there.
std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> packet(uint8_t type, unsigned seq, const std::vector<uint8_t>& data, int check,
                            Framing framing = {}) {
  std::vector<uint8_t> out(kOutgoingSize);
  // The returned length covers everything that goes on the line, from any padding and the mark to
  // the end-of-line byte.
  out.resize(build_packet(type, seq, data.data(), data.size(), check, framing, out.data()));
  return out;
}

// The type, sequence number and data are filled in only when the status is Done; otherwise they
// keep these defaults.
struct Parsed {
  PacketParser::Status status = PacketParser::Status::More;
  uint8_t type = 0;
  unsigned seq = 0;
  std::vector<uint8_t> data;
};

// Feeds the bytes one by one and stops at the first Done or Bad, so anything after that is not
// looked at. A packet cut short ends with status More, which lets a test tell a refusal from a
// parser that is still waiting.
Parsed parse(const std::vector<uint8_t>& wire, int check, size_t max_length = kMaxPacket, bool verify = true) {
  PacketParser parser;
  parser.reset(check, verify, max_length);
  Parsed p;
  for (uint8_t b : wire) {
    p.status = parser.feed(b);
    if (p.status != PacketParser::Status::More) break;
  }
  if (p.status == PacketParser::Status::Done) {
    p.type = parser.type();
    p.seq = parser.seq();
    p.data.assign(parser.data(), parser.data() + parser.size());
  }
  return p;
}

TEST(KermitPacketTest, Crc16KermitMatchesItsPublishedCheckValue) {
  const std::vector<uint8_t> check = bytes("123456789");
  // The byte order counts too: the same CRC with its two bytes swapped would be 0x8921.
  EXPECT_EQ(crc16_kermit(check.data(), check.size()), 0x2189);
}

// Packets as C-Kermit sent them: its Send-Init (check 1) and an end of file (check 3).
TEST(KermitPacketTest, ShortPacketsAreBuiltAsPeersBuildThem) {
  // The literal is split after the mark because "\x019" would be read as one hex escape. LEN is
  // "9", 57 - 32 = 25: SEQ, TYPE, 22 data bytes and one check byte.
  EXPECT_EQ(packet('S', 0, bytes("~/ @-#Y3~^>J)0___B\"U1@"), 1), bytes("\x01" "9 S~/ @-#Y3~^>J)0___B\"U1@;\r"));
  // LEN "%" is 5, for SEQ, TYPE and the three check bytes of an empty packet; SEQ 2 is sent as a
  // double quote, 34.
  EXPECT_EQ(packet('Z', 2, {}, 3), bytes("\x01%\"Z-?:\r"));
}

TEST(KermitPacketTest, EveryShapeReadsBackAsBuilt) {
  struct Case {
    const char* what;
    size_t size;
    int check;
  };
  // The sizes sit on both sides of the switch to the extended header. LEN counts SEQ, TYPE, data
  // and check and reaches 94 at most: 91 + 2 + 1 and 89 + 2 + 3 just fit, and one byte more needs
  // the long form. In the last two cases data and check together make 2048.
  const Case cases[] = {
      {"empty, check 1", 0, 1},          {"empty, check 3", 0, 3},
      {"longest short, check 1", 91, 1}, {"longest short, check 3", 89, 3},
      {"first long, check 1", 92, 1},    {"first long, check 3", 90, 3},
      {"2045 bytes, check 3", 2045, 3},  {"2047 bytes, check 1", 2047, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.size);
    // The values run from 33 to 122, all printable, so no data byte can be taken for a mark.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(33 + i % 90);
    // Sequence 63 is the highest there is, so its encoding is tested at the upper end too.
    const std::vector<uint8_t> wire = packet('D', 63, data, c.check);
    // A blank LEN, the encoding of 0, announces an extended header. It must appear exactly when
    // the short form cannot hold the packet.
    EXPECT_EQ(wire[1] == ' ', c.size + 2 + check_size(c.check) > kShortPacket) << c.what;
    const Parsed p = parse(wire, c.check);
    ASSERT_EQ(p.status, PacketParser::Status::Done) << c.what;
    EXPECT_EQ(p.type, 'D') << c.what;
    EXPECT_EQ(p.seq, 63u) << c.what;
    EXPECT_EQ(p.data, data) << c.what;
  }
}

// A Send-Init is read with check 1 whatever is in force: a sender repeats it after its ACK
// was lost, when the receiver already uses check 3.
TEST(KermitPacketTest, SendInitIsReadWithCheckOneWhenCheckThreeIsInForce) {
  const Parsed p = parse(packet('S', 0, bytes("~* @-#Y3~"), 1), 3);
  EXPECT_EQ(p.status, PacketParser::Status::Done);
  EXPECT_EQ(p.type, 'S');
}

TEST(KermitPacketTest, HostilePacketsAreBadPackets) {
  std::vector<uint8_t> big(2040, 'x');
  // In an extended packet the mark is at index 0, HCHECK at 6 and the data starts at 7. The cases
  // below that damage this packet rely on those places.
  const std::vector<uint8_t> long3 = packet('D', 5, big, 3);
  // The packet is taken by value, so each case damages a copy and long3 stays whole for the next.
  auto with = [](std::vector<uint8_t> wire, size_t at, uint8_t value) {
    wire[at] = value;
    return wire;
  };
  // An extended header claiming 2100 bytes (LENX1 22, LENX2 10), HCHECK made right for it.
  std::vector<uint8_t> past = {kMark, ' ', tochar(5), 'D', tochar(22), tochar(10), 0};
  // HCHECK covers the five bytes from LEN to LENX2. It has to be right, or the packet would be
  // refused for a bad header check and the length limit would never be tested. The claimed length
  // is 22 * 95 + 10 = 2100.
  past[6] = tochar(check1(past.data() + 1, 5));
  // All 2100 claimed bytes really follow, so a parser that missed the limit would have them to
  // store.
  past.insert(past.end(), 2100, 'x');
  struct Case {
    const char* what;
    std::vector<uint8_t> wire;
    size_t max_length;
  };
  // The second case is an intact packet: its length of 2040 data bytes and 3 check bytes, 2043, is
  // over the limit of 1024 set for that case alone.
  const Case cases[] = {
      {"extended length past the buffer", past, kMaxPacket},
      {"extended length past KermitRcvSize", long3, 1024},
      {"bad HCHECK", with(long3, 6, static_cast<uint8_t>(long3[6] ^ 1)), kMaxPacket},
      {"damaged data, check 3", with(long3, 100, 'y'), kMaxPacket},
      {"damaged data, check 1", with(packet('D', 5, bytes("abc"), 1), 5, 'y'), kMaxPacket},
      {"LEN too short for SEQ and TYPE", bytes("\x01\"!Y"), kMaxPacket},
      {"LEN shorter than the check", with(packet('Y', 1, {}, 3), 1, tochar(4)), kMaxPacket},
      {"LEN a control byte", bytes("\x01\x05!Y"), kMaxPacket},
      {"SEQ past 63", with(packet('Y', 1, {}, 1), 2, tochar(64)), kMaxPacket},
      {"TYPE not a letter", with(packet('Y', 1, {}, 1), 3, '5'), kMaxPacket},
      {"header byte with bit 8", with(packet('Y', 1, {}, 1), 3, 'Y' | 0x80), kMaxPacket},
  };
  for (const Case& c : cases) {
    const bool verify_crc = true;
    // The status must be Bad. More would fail as well, since a parser left waiting for the rest
    // has not refused the packet.
    EXPECT_EQ(parse(c.wire, 3, c.max_length, verify_crc).status, PacketParser::Status::Bad) << c.what;
  }
}

TEST(KermitPacketTest, AMarkAnywhereStartsThePacketOver) {
  // The blank LEN announces an extended header, so the parser is waiting for its length bytes when
  // the mark of the good packet arrives. It must drop what it has and begin again there.
  std::vector<uint8_t> wire = bytes("\x01 !D");  // a packet cut short in its header
  const std::vector<uint8_t> good = packet('D', 2, bytes("data"), 3);
  wire.insert(wire.end(), good.begin(), good.end());
  const Parsed p = parse(wire, 3);
  ASSERT_EQ(p.status, PacketParser::Status::Done);
  EXPECT_EQ(p.seq, 2u);
  EXPECT_EQ(p.data, bytes("data"));
}

TEST(KermitPacketTest, CheckThreeIsNotVerifiedWithoutErrorDetect) {
  std::vector<uint8_t> wire = packet('D', 5, bytes("abcdef"), 3);
  // Index 5 is the second data byte, after the mark, LEN, SEQ, TYPE and "a". The check bytes stay
  // as built, so they no longer match the data.
  wire[5] = 'z';
  // With verification off the same damaged packet is Done, so the flag alone decides the outcome.
  EXPECT_EQ(parse(wire, 3, kMaxPacket, false).status, PacketParser::Status::Done);
  EXPECT_EQ(parse(wire, 3, kMaxPacket, true).status, PacketParser::Status::Bad);
}

TEST(KermitPacketTest, PaddingOf94BeforeALongestPacketStaysInTheBuffer) {
  const std::vector<uint8_t> data(kBufferSize, 'x');
  const Framing framing{kMaxPadding, 0x7F, 13};
  std::vector<uint8_t> out(kOutgoingSize);
  const size_t n = build_packet('D', 1, data.data(), data.size(), 3, framing, out.data());
  // An assertion and not an expectation, because the lines below index the buffer by n.
  ASSERT_LE(n, out.size());
  // All the padding stands before the mark and none after it, and the packet still ends with its
  // end-of-line byte.
  EXPECT_EQ(std::count(out.begin(), out.begin() + kMaxPadding, 0x7F), static_cast<long>(kMaxPadding));
  EXPECT_EQ(out[kMaxPadding], kMark);
  EXPECT_EQ(out[n - 1], 13);
}

// ---------------------------------------------------------------------------------------------
// Data fields

std::vector<uint8_t> encode(const std::vector<uint8_t>& in, const Prefixes& p) {
  std::vector<uint8_t> out;
  for (uint8_t b : in) {
    uint8_t one[3];
    out.insert(out.end(), one, one + encode_byte(b, p, one));
  }
  return out;
}

class Collect final : public ByteSink {
 public:
  // Returning true each time means the sink never reports a failed write, so what is collected
  // depends on the decoder alone.
  bool put(const uint8_t* d, size_t n) override {
    got.insert(got.end(), d, d + n);
    return true;
  }
  std::vector<uint8_t> got;
};

std::vector<uint8_t> decode(const std::vector<uint8_t>& in, const Prefixes& p) {
  Collect c;
  decode_field(in.data(), in.size(), p, c);
  return c.got;
}

TEST(KermitFieldTest, ControlsAndPrefixesArePrefixedAndBit8IsSentAsItIs) {
  // Byte 1 goes out as "#A" because 1 with bit 6 flipped is 65. The prefix itself is doubled, and
  // 200 passes unchanged because no eighth-bit prefix is set.
  EXPECT_EQ(encode({1, '#', 200}, Prefixes{}), (std::vector<uint8_t>{'#', 'A', '#', '#', 200}));
}

TEST(KermitFieldTest, EveryByteValueSurvivesEachPrefixSet) {
  std::vector<uint8_t> all(256);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
  Prefixes eighth;  // a 7-bit line with "&" agreed
  eighth.qbin = '&';
  eighth.eighth_bit_out = true;
  Prefixes everything = eighth;
  // With a repeat prefix in force "~" has a meaning of its own in the field, so as data it must be
  // prefixed in turn.
  everything.rept = '~';
  const Prefixes sets[] = {Prefixes{}, eighth, everything};
  for (const Prefixes& p : sets) {
    const std::vector<uint8_t> wire = encode(all, p);
    if (p.eighth_bit_out) {
      for (uint8_t b : wire) EXPECT_LT(b, 0x80) << "a byte with bit 8 on a 7-bit line";
    }
    EXPECT_EQ(decode(wire, p), all);
  }
}

// Fields cut from a file: together the byte encoding of it, each as full as its room allows.
TEST(KermitFieldTest, FieldsFillTheirRoomWithTheByteEncoding) {
  // Two rounds of all byte values enclose one of plain letters, so fields are cut among encodings
  // of mixed length as well as among single bytes. No two neighbours are equal, so there is no run
  // a repeat count could shorten.
  std::vector<uint8_t> file;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) file.push_back(static_cast<uint8_t>(round == 1 ? 'a' + b % 26 : b));
  Prefixes eighth;
  eighth.qbin = '&';
  eighth.eighth_bit_out = true;
  eighth.rept = '~';
  for (const Prefixes& p : {Prefixes{}, eighth}) {
    // Room for 3 is the least that can take any byte, as the longest encoding has three bytes.
    // With less, a field might take nothing at all.
    for (const size_t room : {size_t{3}, size_t{4}, size_t{7}, size_t{100}, size_t{2040}}) {
      std::vector<uint8_t> joined;
      for (size_t at = 0; at < file.size();) {
        std::vector<uint8_t> field(room);
        size_t written = 0;
        const size_t taken = encode_field(file.data() + at, file.size() - at, p, field.data(), room, written);
        // If nothing were taken, the position would never move and the loop would not end.
        ASSERT_GT(taken, 0u) << room;
        ASSERT_LE(written, room);
        at += taken;
        if (at < file.size()) {
          // The field must be too full for the encoding of the next byte. With a room of 4 and 3
          // bytes written, stopping is right only if that byte needs two or more.
          EXPECT_GT(written + encode({file[at]}, p).size(), room) << "room left at " << at;
        }
        joined.insert(joined.end(), field.begin(), field.begin() + static_cast<long>(written));
      }
      // The joined fields must equal the reference byte for byte, so no prefix is parted from its
      // byte at a cut and nothing is lost or doubled between fields.
      EXPECT_EQ(joined, encode(file, p)) << room;
    }
  }
}

TEST(KermitFieldTest, RepeatCountsAndTruncatedPrefixes) {
  Prefixes p;
  p.rept = '}';
  // The count is sent with 32 added: "%" is 37, so "x" is repeated 5 times.
  EXPECT_EQ(decode(bytes("}%x"), p), bytes("xxxxx"));
  // The first "#" is the count, 35 - 32 = 3, and the second is the control prefix, with "#A"
  // standing for the byte 1. A decoder that took the count for a prefix would get this wrong.
  EXPECT_EQ(decode(bytes("}##A"), p), std::vector<uint8_t>(3, 1));  // a count of a prefixed byte
  EXPECT_EQ(decode(bytes("ab#"), p), bytes("ab"));                 // a prefix with nothing after it
  // A count with no byte after it adds nothing, and the bytes before it are still delivered.
  EXPECT_EQ(decode(bytes("ab}%"), p), bytes("ab"));
  Prefixes none;  // no repeat prefix agreed: '}' is a byte like any other
  EXPECT_EQ(decode(bytes("}%x"), none), bytes("}%x"));
}

// ---------------------------------------------------------------------------------------------
// Send-Init

std::string init_of(const LocalInit& local) {
  uint8_t out[kSendInitSize];
  build_send_init(local, out);
  // The length is fixed, so fields that are not in use still show up, as blanks.
  return std::string(out, out + kSendInitSize);
}

TEST(KermitSendInitTest, WhatThisSideAnnounces) {
  LocalInit local;
  local.compression = true;
  const std::string plain = init_of(local);
  // The blanks after the repeat prefix are encoded zeros. The first is the capability field, where
  // no bit is set.
  EXPECT_EQ(plain, std::string("~* @-#Y1}       "));  // 94 both ways: no long-packet capability
  local.long_packets = true;
  local.receive_size = 1024;
  local.eighth_bit = true;
  local.check = '3';
  const std::string long_init = init_of(local);
  EXPECT_EQ(long_init[6], '&');
  EXPECT_EQ(long_init[7], '3');
  // The double quote is 34, so the capability value is 2, the bit for long packets. Bit 0 is
  // clear, which marks it as the last capability byte.
  EXPECT_EQ(long_init[9], '"');
  EXPECT_EQ(long_init[11], tochar(10));  // 1024 = 10 * 95 + 74
  EXPECT_EQ(long_init[12], tochar(74));
}

TEST(KermitSendInitTest, PeersSendInitsAreRead) {
  // As C-Kermit sends it: CAPAS '^' (long packets, windows, attributes ...), WINDO '>',
  // MAXLX "J)" = 42 * 95 + 9.
  const std::vector<uint8_t> ckermit = bytes("~/ @-#Y3~^>J)0___B\"U1@");
  const PeerInit peer = parse_send_init(ckermit.data(), ckermit.size());
  // "/" is 47, and 47 - 32 = 15.
  EXPECT_EQ(peer.time_s, 15u);
  EXPECT_EQ(peer.check, '3');
  EXPECT_EQ(peer.rept, '~');
  EXPECT_TRUE(peer.long_packets);
  EXPECT_EQ(peer.long_length, 3999u);
  EXPECT_EQ(peer.qbin, 'Y');
  // CAPAS over two bytes (bit 0 set in the first): WINDO and MAXLX come after the second.
  const std::vector<uint8_t> two = bytes("~/ @-#Y3~#\" 5V");
  // "#" is 3, long packets plus "another byte follows"; the double quote is 2 and ends the list.
  // The blank is the window, then "5" and "V" give 21 * 95 + 54 = 2049. Without stepping over the
  // second capability byte the length would come out as 21.
  EXPECT_EQ(parse_send_init(two.data(), two.size()).long_length, 21u * 95 + 54);
  // A short Send-Init leaves the rest at the defaults.
  const std::vector<uint8_t> short_init = bytes("P");
  const PeerInit minimal = parse_send_init(short_init.data(), short_init.size());
  // "P" is 80, and 80 - 32 = 48, the only field this peer sent.
  EXPECT_EQ(minimal.max_length, 48u);
  EXPECT_EQ(minimal.eol, 13);
  EXPECT_EQ(minimal.qctl, '#');
  EXPECT_FALSE(minimal.long_packets);
}

TEST(KermitSendInitTest, AgreementRules) {
  LocalInit ours;
  ours.long_packets = true;
  ours.compression = true;
  ours.check = '3';
  PeerInit peer;
  peer.long_packets = true;
  peer.long_length = 4000;
  peer.check = '3';
  peer.rept = '}';
  peer.padding = kMaxPadding;
  Agreement a = agree(ours, 2048, peer);
  EXPECT_EQ(a.packet_size, 2048u);  // min(peer's, KermitSendSize)
  EXPECT_EQ(a.check, 3);
  EXPECT_EQ(a.prefixes.rept, '}');
  // The padding the peer asks for goes into the framing of the packets this side sends.
  EXPECT_EQ(a.framing.padding, kMaxPadding);

  peer.check = '2';  // never used: type 1 instead
  peer.rept = '~';   // not the one we announced: no repeat counts
  peer.long_packets = false;
  a = agree(ours, 2048, peer);
  EXPECT_EQ(a.check, 1);
  // A repeat prefix is used only when both sides name the same character, and with compression on
  // this side announces "}".
  EXPECT_EQ(a.prefixes.rept, 0);
  EXPECT_FALSE(a.long_packets);
  // Without long packets on both sides the 2048 given here no longer counts, and the peer's
  // ordinary packet length is the limit.
  EXPECT_EQ(a.packet_size, peer.max_length);
  EXPECT_EQ(answer_check('2'), '1');

  const std::vector<uint8_t> padding = bytes("~*\xff");  // NPAD unchar(255) = 223 is clamped
  EXPECT_LE(parse_send_init(padding.data(), padding.size()).padding, kMaxPadding);

  // Eighth-bit prefixing: asked for on a 7-bit line, used when the peer agrees.
  ours.eighth_bit = true;
  // "Y" means the peer will accept eighth-bit prefixing but does not ask for it. That is enough
  // here, because this side does ask.
  peer.qbin = 'Y';
  a = agree(ours, 2048, peer);
  EXPECT_EQ(a.prefixes.qbin, '&');
  EXPECT_TRUE(a.prefixes.eighth_bit_out);
  ours.eighth_bit = false;  // an 8-bit line: both only willing, nothing prefixed
  a = agree(ours, 2048, peer);
  EXPECT_EQ(a.prefixes.qbin, 0);
}

}  // namespace
}  // namespace kivra::kermit
