// ZMODEM framing: header and subpacket encodings against vectors worked out by hand from the
// protocol description (and the headers lrzsz really sends), the reader's handling of damage,
// garbage and CAN, and the small parsers around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "terminal/transfer/zmodem.h"
#include "terminal/transfer/zmodem_frame.h"
#include "terminal/transfer/zmodem_receiver.h"
#include "tests/support/transfer_test_support.h"

namespace kivra::test {
namespace {

using zm::Header;

// Taking the literal as an array reference keeps embedded NULs, and N - 1 drops only the
// terminating one. Callers split literals after a hex escape because the escape takes every hex
// digit that follows: "\x18B01" would be one oversized character, "\x18" "B01" is four.
template <size_t N>
std::vector<uint8_t> bytes(const char (&text)[N]) {
  return std::vector<uint8_t>(text, text + N - 1);
}

std::vector<uint8_t> hex_header(const Header& h) {
  std::vector<uint8_t> out(zm::kMaxHeaderBytes);
  // The encoder writes into the full-size buffer first, then resize cuts it to the length
  // returned. A refusal returns 0, so it appears as an empty vector and fails the comparison.
  out.resize(zm::encode_hex_header(h, out.data(), out.size()));
  return out;
}

std::vector<uint8_t> binary_header(const Header& h, bool crc32, bool escape_all = false) {
  std::vector<uint8_t> out(zm::kMaxHeaderBytes);
  out.resize(zm::encode_binary_header(h, crc32, escape_all, out.data(), out.size()));
  return out;
}

std::vector<uint8_t> subpacket(const std::vector<uint8_t>& data, uint8_t end, bool crc32, bool escape_all = false) {
  // Worst case: each data byte doubles behind a ZDLE. The fixed 16 cover the two-byte frame end,
  // four CRC bytes that may double to eight, and the XON after ZCRCW, 11 in all.
  std::vector<uint8_t> out(2 * data.size() + 16);
  out.resize(zm::encode_subpacket(data.data(), data.size(), end, crc32, escape_all, out.data(), out.size()));
  return out;
}

// The left operand is taken by value, so appending to it leaves the caller's vector alone and sums
// can be chained.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A reader over bytes already on the line; once they are read, waits time out.
struct Feed {
  explicit Feed(const std::vector<uint8_t>& input) {
    line.a().write(input.data(), input.size());
    line.finish(0);
  }
  SimulatedLine line;
  ZmodemOptions options;
  // Built from line and options, so it has to stay declared after both; members are initialised in
  // declaration order.
  zm::ZmodemLink link{line.b(), options};
};

// ---------------------------------------------------------------------------------------------
// Encoding

TEST(ZmodemFrameTest, HeadersEncodeAsTheProtocolDescribes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> got;
    std::vector<uint8_t> expected;
  };
  // Header::flags takes its four bytes in wire order, so the 7 of ZRINIT comes last, just before
  // the CRC: 01 00000007 dab6. Positions go low byte first: 5000 is 0x1388, sent as 88 13 00 00.
  // In the binary form 0x13 is XOFF and leaves as ZDLE 'S' (0x13 ^ 0x40 = 0x53). With all controls
  // escaped, even the type byte 4 becomes ZDLE 'D' and each zero ZDLE '@'.
  const Case cases[] = {
      {"ZRQINIT as sz sends it (sz ends the line with 0x8a)", hex_header(Header::flags(zm::kZrqinit, 0, 0, 0, 0)),
       bytes("**\x18" "B00000000000000\r\n\x11")},
      {"our ZRINIT: CANFDX, CANOVIO, CANBRK, no buffer limit", hex_header(Header::flags(zm::kZrinit, 0, 0, 0, 7)),
       bytes("**\x18" "B0100000007dab6\x0d\x0a\x11")},
      {"ZFIN has no XON", hex_header(Header::flags(zm::kZfin, 0, 0, 0, 0)),
       bytes("**\x18" "B0800000000022d\x0d\x0a")},
      {"ZACK has no XON, position low byte first", hex_header(Header::at(zm::kZack, 0x12345678)),
       bytes("**\x18" "B03785634123e28\x0d\x0a")},
      {"ZRPOS 5000", hex_header(Header::at(zm::kZrpos, 5000)), bytes("**\x18" "B0988130000eab4\x0d\x0a\x11")},
      {"binary ZDATA 5000, CRC byte 0x13 escaped", binary_header(Header::at(zm::kZdata, 5000), false),
       bytes("*\x18" "A\x0a\x88\x18S\x00\x00\x04" "f")},
      {"binary flags that need escaping", binary_header(Header::flags(zm::kZdata, 0x11, 0x0d, 0x18, 0x90), false),
       bytes("*\x18" "A\x0a\x18Q\x18M\x18X\x18\xd0`\x8f")},
      {"32-bit CRC header, CRC low byte first",
       binary_header(Header::flags(zm::kZdata, 0x11, 0x0d, 0x18, 0x90), true),
       bytes("*\x18" "C\x0a\x18Q\x18M\x18X\x18\xd0\x08G\xfb\x1e")},
      {"every control character escaped", binary_header(Header::flags(zm::kZfile, 0, 0, 0, 1), false, true),
       bytes("*\x18" "A\x18" "D\x18@\x18@\x18@\x18" "A\x18\xd9'")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(ZmodemFrameTest, SubpacketsEscapeAndCloseWithTheirFrameEnd) {
  // 17 -> ZDLE 'Q', 'A' as is, 13 -> ZDLE 'M', CAN -> ZDLE 'X', 0x7f as is, 0x90 -> ZDLE 0xd0;
  // a ZCRCW end is followed by XON.
  EXPECT_EQ(subpacket({0x11, 0x41, 0x0d, 0x18, 0x7f, 0x90}, zm::kZcrcw, false),
            bytes("\x18QA\x18M\x18X\x7f\x18\xd0\x18k.\xab\x11"));
  // With all controls escaped, 0x01 becomes ZDLE 'A' and 0x9f becomes ZDLE 0xdf, while the space
  // and the real 'A' stay plain. ZDLE 'h' is the ZCRCE end, followed by the two CRC bytes.
  EXPECT_EQ(subpacket({0x01, 0x9f, 0x20, 0x41}, zm::kZcrce, false, true), bytes("\x18" "A\x18\xdf A\x18h\xed\xb5"));
  // Without escape_all, 1, 2 and 3 go out plain. ZDLE 'i' is ZCRCG, then come four CRC bytes and
  // no XON, since the frame goes on.
  EXPECT_EQ(subpacket({1, 2, 3}, zm::kZcrcg, true), bytes("\x01\x02\x03\x18i(\xe6?\x85"));
}

TEST(ZmodemFrameTest, EscapeSetIsExactlyTheZmodemOneUnlessAllControlsAreAsked) {
  // CR, DLE, XON, XOFF and CAN, then the first four again with bit 8 set. CAN with bit 8 (152) is
  // not among them, so it is escaped only when all controls are.
  const std::vector<uint8_t> always = {13, 16, 17, 19, 24, 141, 144, 145, 147};
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    const bool in_set = std::find(always.begin(), always.end(), byte) != always.end();
    EXPECT_EQ(zm::needs_escape(byte, false), in_set) << b;
    EXPECT_EQ(zm::needs_escape(byte, true), in_set || b < 0x20 || (b >= 0x80 && b < 0xa0)) << b;
  }
}

TEST(ZmodemFrameTest, EncodersRefuseABufferTooSmall) {
  uint8_t small[8];
  // A hex header takes at least 20 bytes: two ZPAD, ZDLE, 'B', 14 hex digits, CR and LF. A result
  // of 0 can mean only refusal, as no encoded header is empty.
  EXPECT_EQ(zm::encode_hex_header(Header{}, small, sizeof small), 0u);
  const std::vector<uint8_t> data(100, 0x18);  // each byte doubles
  // 150 bytes would hold the 100 raw bytes but not the 200 they escape to, so a size check that
  // ignored escaping would be caught here.
  std::vector<uint8_t> out(150);
  EXPECT_EQ(zm::encode_subpacket(data.data(), data.size(), zm::kZcrcg, false, false, out.data(), out.size()), 0u);
}

// ---------------------------------------------------------------------------------------------
// Reading headers

TEST(ZmodemFrameTest, HeaderReaderTakesGoodHeadersAndRejectsDamage) {
  const std::vector<uint8_t> zrinit_lrzsz = bytes("**\x18" "B0100000023be50\r\x8a\x11");
  struct Case {
    const char* what;
    std::vector<uint8_t> input;
    int result;  // frame type or LinkError
    // In wire order, low position byte first. Compared only when a header is expected.
    std::array<uint8_t, 4> flags;
  };
  // The ZEOF position 0x90181311 is made of four bytes that all need escaping, so the reader must
  // undo each one. In the flow control row the plain 0x11, 0x13 and 0x91 vanish, while ZDLE 'S'
  // still yields the 0x13 of position 5000. The two garbage rows fix the limit as inclusive:
  // exactly kGarbageLimit bytes may precede a header, one more gives kLinkBad.
  const Case cases[] = {
      {"ZRINIT as rz sends it", zrinit_lrzsz, zm::kZrinit, {0, 0, 0, 0x23}},
      {"sz's start: \"rz\\r\" and ZRQINIT", bytes("rz\r**\x18" "B00000000000000\r\x8a\x11"), zm::kZrqinit, {}},
      {"a lone ZPAD in the garbage", bytes("x*y") + zrinit_lrzsz, zm::kZrinit, {0, 0, 0, 0x23}},
      {"four CAN are not an abort", bytes("\x18\x18\x18\x18") + zrinit_lrzsz, zm::kZrinit, {0, 0, 0, 0x23}},
      {"five CAN are", bytes("\x18\x18\x18\x18\x18") + zrinit_lrzsz, zm::kLinkAbort, {}},
      {"hex CRC wrong", bytes("**\x18" "B0100000023be51\r\n"), zm::kLinkBad, {}},
      {"upper-case hex", bytes("**\x18" "B0100000023BE50\r\n"), zm::kLinkBad, {}},
      {"ZPAD ZDLE in data, then a header", bytes("*\x18M") + zrinit_lrzsz, zm::kZrinit, {0, 0, 0, 0x23}},
      {"binary CRC-16", binary_header(Header::at(zm::kZdata, 5000), false), zm::kZdata, {0x88, 0x13, 0, 0}},
      {"binary CRC-32", binary_header(Header::at(zm::kZeof, 0x90181311), true), zm::kZeof, {0x11, 0x13, 0x18, 0x90}},
      {"XON and XOFF on the line are skipped",
       bytes("*\x11\x18" "A\x0a\x13\x88\x18S\x00\x00\x91\x04" "f"), zm::kZdata, {0x88, 0x13, 0, 0}},
      {"binary CRC wrong", bytes("*\x18" "A\x0a\x88\x18S\x00\x00\x04" "g"), zm::kLinkBad, {}},
      {"a frame end inside a header", bytes("*\x18" "A\x0a\x18k\x00\x00\x00\x04" "f"), zm::kLinkBad, {}},
      {"too much garbage first", std::vector<uint8_t>(zm::kGarbageLimit + 1, 'x') + zrinit_lrzsz, zm::kLinkBad, {}},
      {"garbage up to the limit", std::vector<uint8_t>(zm::kGarbageLimit, 'x') + zrinit_lrzsz, zm::kZrinit,
       {0, 0, 0, 0x23}},
      {"nothing", {}, zm::kLinkTimeout, {}},
      {"a header cut short", bytes("**\x18" "B01000000"), zm::kLinkTimeout, {}},
  };
  for (const Case& c : cases) {
    // A new line and link for each row, so unread input or a CAN count from one row cannot affect
    // the next.
    Feed feed(c.input);
    Header h;
    EXPECT_EQ(feed.link.read_header(h, 1000), c.result) << c.what;
    // Errors are negative; 0 is a valid result, since ZRQINIT is frame type 0.
    if (c.result >= 0) {
      EXPECT_EQ(h.f, c.flags) << c.what;
    }
  }
}

// rz sends a ZRPOS twice and a ZRINIT three times in one write: the CR LF XON after the first
// is consumed, and the second, already waiting, is read whole instead of spoiling the first.
TEST(ZmodemFrameTest, BackToBackHexHeadersAreBothRead) {
  Feed feed(hex_header(Header::at(zm::kZrpos, 7)) + hex_header(Header::at(zm::kZrpos, 9)));
  Header h;
  ASSERT_EQ(feed.link.read_header(h, 1000), zm::kZrpos);
  EXPECT_EQ(h.position(), 7u);
  // This has to be the same link as above: the second header is still on its line.
  ASSERT_EQ(feed.link.read_header(h, 1000), zm::kZrpos);
  EXPECT_EQ(h.position(), 9u);
}

// ---------------------------------------------------------------------------------------------
// Reading subpackets

TEST(ZmodemFrameTest, SubpacketReaderChecksCrcLengthAndEscapes) {
  const std::vector<uint8_t> data = random_bytes(1000, 3);
  // 0x55 needs no escaping, so these rows test the length limit alone.
  const std::vector<uint8_t> full(zm::kMaxSubpacket, 0x55);
  struct Case {
    const char* what;
    bool crc32;
    std::vector<uint8_t> input;
    int result;
    std::vector<uint8_t> expected;
  };
  std::vector<uint8_t> damaged = subpacket(data, zm::kZcrcg, false);
  // The index counts encoded bytes, so escapes before it shift which data byte is hit. The CRC at
  // the end is left as it was and no longer matches.
  damaged[500] ^= 0x04;
  // In the bit 6 row, 'l' (0x6c) becomes ',' (0x2c) and 'm' (0x6d) becomes '-' (0x2d), while 'h'
  // after a ZDLE ends the frame. The subpacket of kMaxSubpacket + 1 bytes has a correct CRC, so
  // only its length can make it fail.
  const std::vector<Case> cases = {
      {"ZCRCE", false, subpacket(data, zm::kZcrce, false), zm::kZcrce, data},
      {"ZCRCG", false, subpacket(data, zm::kZcrcg, false), zm::kZcrcg, data},
      {"ZCRCQ", false, subpacket(data, zm::kZcrcq, false), zm::kZcrcq, data},
      {"ZCRCW", false, subpacket(data, zm::kZcrcw, false), zm::kZcrcw, data},
      {"32-bit CRC", true, subpacket(data, zm::kZcrcw, true), zm::kZcrcw, data},
      {"every control escaped", false, subpacket(data, zm::kZcrce, false, true), zm::kZcrce, data},
      {"empty", false, subpacket({}, zm::kZcrce, false), zm::kZcrce, {}},
      {"ZDLE before any other byte flips bit 6", false, bytes("\x18l\x18m\x18hn\xb3"), zm::kZcrce, {',', '-'}},
      {"a damaged byte", false, damaged, zm::kLinkBad, {}},
      {"a 32-bit CRC read as 16-bit", false, subpacket({1, 2, 3}, zm::kZcrcg, true), zm::kLinkBad, {}},
      {"the largest subpacket", false, subpacket(full, zm::kZcrce, false), zm::kZcrce, full},
      {"one byte more", false, subpacket(full + std::vector<uint8_t>{1}, zm::kZcrce, false), zm::kLinkOverflow, {}},
      {"five CAN", false, bytes("ab\x18\x18\x18\x18\x18"), zm::kLinkAbort, {}},
  };
  for (const Case& c : cases) {
    // The header before a subpacket decides its CRC width.
    Feed feed(binary_header(Header::at(zm::kZdata, 0), c.crc32) + c.input);
    Header h;
    ASSERT_EQ(feed.link.read_header(h, 1000), zm::kZdata) << c.what;
    // Exactly the largest size allowed, so the full subpacket has to fit without any slack.
    std::vector<uint8_t> got(zm::kMaxSubpacket);
    size_t size = 0;
    EXPECT_EQ(feed.link.read_subpacket(got.data(), got.size(), size), c.result) << c.what;
    got.resize(size);
    if (c.result >= 0) {
      EXPECT_EQ(got, c.expected) << c.what;
    }
  }
}

// Bytes on the line handed out at most `piece` at a time by received() (0: one by one through
// read_byte only), so a subpacket's escapes and flow control fall on every kind of boundary.
class PieceChannel final : public TransferChannel {
 public:
  PieceChannel(std::vector<uint8_t> input, size_t piece) : input_(std::move(input)), piece_(piece) {}
  // The timeout is ignored: at the end of the input the read gives up at once, so no test waits.
  int read_byte(int64_t) override { return next_ < input_.size() ? input_[next_++] : kReadTimeout; }
  std::span<const uint8_t> received() override {
    // Offers bytes without consuming them; only skip() and read_byte() move on. With piece 0 the
    // span is always empty, which leaves the reader nothing but read_byte.
    return std::span<const uint8_t>(input_).subspan(next_, std::min(piece_, input_.size() - next_));
  }
  // count must not exceed what received() offered: with next_ past the end, the subtraction there
  // would wrap around.
  void skip(size_t count) override { next_ += count; }
  void write(const uint8_t*, size_t) override {}
  size_t output_pending() override { return 0; }
  void purge_input() override { next_ = input_.size(); }
  bool cancel_requested() override { return false; }
  int64_t now_ms() override { return 0; }

 private:
  std::vector<uint8_t> input_;
  size_t piece_;
  // The one read position, shared by read_byte, received, skip and purge_input, so a reader may
  // mix them freely without losing or repeating a byte.
  size_t next_ = 0;
};

TEST(ZmodemFrameTest, SubpacketReadsTheSameInAnyPieces) {
  std::vector<uint8_t> data(256);
  // Each byte value appears once, so both the escaped and the plain ones are covered whatever the
  // random part holds.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  data = data + random_bytes(3000, 7);
  // Unescaped XON and XOFF (with and without bit 8) are flow control, also right after a ZDLE.
  std::vector<uint8_t> input;
  for (uint8_t b : subpacket(data, zm::kZcrcw, true)) {
    input.push_back(b);
    // The size tested counts the bytes inserted so far, so each insertion also shifts where the
    // later ones fall. The encoder escapes its own 0x11 and 0x93, so a reader can drop the plain
    // ones without losing data.
    if (input.size() % 97 == 0) input.push_back(zm::kXon);
    if (input.size() % 101 == 0) input.push_back(0x93);
    // A ZDLE in encoded output always opens a pair, since a data 0x18 is sent as ZDLE 'X'. This
    // byte therefore lands between the ZDLE and its partner.
    if (b == zm::kZdle && input.size() % 5 == 0) input.push_back(0x91);
  }
  // 0 forces single reads, the small sizes cut pairs and the CRC at different points, and 100000
  // exceeds the whole input, so everything left is offered at once.
  for (const size_t piece : {0, 1, 2, 3, 7, 8, 9, 15, 64, 100000}) {
    // The header is sent with a 32-bit CRC because the subpacket was encoded with one, and the
    // reader takes the width from the header.
    PieceChannel channel(binary_header(Header::at(zm::kZdata, 0), true) + input, piece);
    ZmodemOptions options;
    zm::ZmodemLink link(channel, options);
    Header h;
    ASSERT_EQ(link.read_header(h, 1000), zm::kZdata) << piece;
    std::vector<uint8_t> got(zm::kMaxSubpacket);
    size_t size = 0;
    EXPECT_EQ(link.read_subpacket(got.data(), got.size(), size), zm::kZcrcw) << piece;
    got.resize(size);
    EXPECT_EQ(got, data) << piece;
  }
}

// ---------------------------------------------------------------------------------------------
// Small parsers

TEST(ZmodemFrameTest, PositionsUnwrapToTheNearest64BitOffset) {
  // The operand has to be 64 bits wide before the shift; shifting a 32-bit int by 32 is undefined.
  constexpr uint64_t k4G = uint64_t{1} << 32;
  struct Case {
    uint32_t wire;
    uint64_t near;
    uint64_t expected;
  };
  // Wire 0xfffffff0 near 4G + 0x10 could mean 0xfffffff0, only 0x20 away, or that plus 4G, so the
  // lower one wins. Wire 0x10 near 4G - 0x10 goes up across the wrap in the same way. In the last
  // row the nearest match would be -1, so the value stays as sent.
  const Case cases[] = {
      {5000, 0, 5000},
      {5000, 6000, 5000},
      {0x10, k4G + 0x20, k4G + 0x10},
      {0xfffffff0, k4G + 0x10, 0xfffffff0},     // just before the wrap
      {0x10, k4G - 0x10, k4G + 0x10},            // just after it
      {0xffffffff, 0, 0xffffffff},               // never below 0
  };
  for (const Case& c : cases) EXPECT_EQ(zm::unwrap_position(c.wire, c.near), c.expected) << c.wire << " " << c.near;
}

TEST(ZmodemFrameTest, FileInfoGivesNameAndSize) {
  struct Case {
    std::vector<uint8_t> info;
    std::string name;
    uint64_t size;
  };
  // The size is the decimal number after the name's NUL, and later fields are ignored. A missing
  // size reads as 0 and one too large for 64 bits stops at UINT64_MAX. The literals are split
  // after "\0" because digits there would join the octal escape: "\012" is a line feed.
  const Case cases[] = {
      {bytes("report.txt\0" "3000\0"), "report.txt", 3000},
      {bytes("a.bin\0" "1048576 14707250035 100644 0 1 1048576\0"), "a.bin", 1048576},  // as sz sends it
      {bytes("empty\0" "0\0"), "empty", 0},
      {bytes("nosize\0"), "nosize", 0},
      {bytes("no-nul"), "no-nul", 0},
      {bytes("big\0" "99999999999999999999999\0"), "big", UINT64_MAX},
      {bytes("\0" "12\0"), "", 12},
  };
  for (const Case& c : cases) {
    const ZmodemFileInfo info = zmodem_parse_file_info(c.info.data(), c.info.size());
    EXPECT_EQ(info.name, c.name);
    EXPECT_EQ(info.size, c.size) << c.name;
  }
}

TEST(ZmodemFrameTest, AutostartDetectorMatchesCanThenB00Or000) {
  struct Case {
    const char* what;
    std::vector<uint8_t> input;
    int fires_at;  // index of the byte that completes the start, -1 for none
  };
  // In sz's start the CAN is byte 5 and "B00" fills 6 to 8, hence 8. After a broken start the next
  // CAN begins afresh: CAN at 4, match at 7. A second CAN in a row also restarts the match instead
  // of spoiling it.
  const Case cases[] = {
      {"sz's start", bytes("rz\r**\x18" "B00000000000000\r\x8a\x11"), 8},
      {"no ZPAD needed", bytes("\x18" "B00"), 3},
      {"CAN 000", bytes("\x18" "000"), 3},
      {"ZRINIT is not a start", bytes("**\x18" "B0100000023be50"), -1},
      {"a binary header", bytes("*\x18" "A\x00\x00"), -1},
      {"CAN B then another byte", bytes("\x18" "Bx0"), -1},
      {"a broken start, then a good one", bytes("\x18" "B0*\x18" "B00"), 7},
      {"CAN CAN B00", bytes("\x18\x18" "B00"), 4},
  };
  for (const Case& c : cases) {
    ZmodemAutostart detector;
    int fired = -1;
    // Every byte is fed even after a match, because feed() comes first in the condition; only the
    // first match is recorded.
    for (size_t i = 0; i < c.input.size(); ++i)
      if (detector.feed(c.input[i]) && fired < 0) fired = static_cast<int>(i);
    EXPECT_EQ(fired, c.fires_at) << c.what;
  }
}

// What a parser shows when a start breaks: the bytes after the CAN held so far.
TEST(ZmodemFrameTest, AutostartDetectorHoldsTheBytesAfterCan) {
  ZmodemAutostart detector;
  std::vector<std::string> held;
  // The comma operator makes feed() run before held() is read, and the std::string copy keeps each
  // state as it was after that byte.
  for (uint8_t b : bytes("\x18" "B0x\x18" "0"))
    held.push_back((detector.feed(b), std::string(detector.held())));
  EXPECT_EQ(held, (std::vector<std::string>{"", "B", "B0", "", "", "0"}));
  // Goes on from the CAN '0' that ended the loop: two more zeros complete CAN "000", and the held
  // bytes are dropped once the start is recognised.
  detector.feed('0');
  EXPECT_TRUE(detector.feed('0'));
  EXPECT_EQ(detector.held(), "");
}

}  // namespace
}  // namespace kivra::test
