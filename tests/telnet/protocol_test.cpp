// The Telnet layer without sockets: received bytes in, data and replies out. Every case also
// runs byte by byte and split in the middle, which must give the same result.
#include "terminal/connection/telnet/telnet_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivra {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace telnet;

// Joins the pieces in the order given, so a case can mix raw command bytes with text() and
// type_answer() output in one stream.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
// Takes the characters as they are, without a terminating NUL, so the expected data ends with the
// last character.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

const Bytes kTypeRequest = {kIac, kSb, kOptionTerminalType, kTerminalTypeSend, kIac, kSe};
// The name goes in unescaped, so this fits only names without a 255 byte; the case with one spells
// out its doubled IAC by hand.
Bytes type_answer(const std::string& name) {
  return cat({{kIac, kSb, kOptionTerminalType, kTerminalTypeIs}, text(name), {kIac, kSe}});
}

struct Output {
  Bytes data;
  Bytes replies;
};

// Feeds `in` in pieces of `piece` bytes (0: all at once) to a fresh protocol.
Output run(const Bytes& in, size_t piece, bool strip, bool transfer, const std::string& name = "WYSE-50") {
  // One protocol lives through all the pieces, so a command, a CR or a subnegotiation cut at a
  // piece boundary has to be carried over from one receive() to the next.
  TelnetProtocol protocol;
  protocol.reset(strip);
  protocol.set_terminal_type(name);
  Output out;
  size_t at = 0;
  while (at < in.size()) {
    const size_t n = piece == 0 ? in.size() - at : std::min(piece, in.size() - at);
    // As large as the piece: undoubling IAC and dropping bytes only shrink the data, so the
    // destination cannot be what stops receive() early.
    Bytes data(n);
    // Replies from successive calls collect in the same vector, which is why the split runs can be
    // compared with the whole one.
    const auto got = protocol.receive(std::span<const uint8_t>(in.data() + at, n), data, transfer, out.replies);
    EXPECT_EQ(got.consumed, n);
    // Only the first `produced` bytes were written; the rest of the buffer is filler.
    out.data.insert(out.data.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(got.produced));
    at += n;
  }
  return out;
}

// `strip` goes to reset() and `transfer` to each receive() call; `what` only labels a failure.
struct ParserCase {
  const char* what;
  bool strip = false;
  bool transfer = false;
  Bytes in;
  Bytes data;
  Bytes replies;
};

void check(const ParserCase& c, const std::string& name = "WYSE-50") {
  SCOPED_TRACE(c.what);
  const Output whole = run(c.in, 0, c.strip, c.transfer, name);
  EXPECT_EQ(whole.data, c.data);
  EXPECT_EQ(whole.replies, c.replies);
  // The max() keeps a one-byte input from giving a piece size of 0, which run() takes as "all at
  // once". An odd length gives three pieces: 7 bytes go in as 3, 3 and 1.
  for (const size_t piece : {size_t{1}, std::max<size_t>(1, c.in.size() / 2)}) {
    SCOPED_TRACE("in pieces of " + std::to_string(piece));
    const Output split = run(c.in, piece, c.strip, c.transfer, name);
    EXPECT_EQ(split.data, c.data);
    EXPECT_EQ(split.replies, c.replies);
  }
}

// An answer goes out when a request changes an option's state or is refused; a repeat of the
// agreed state stays silent, which keeps two ends from answering each other forever. Strip sets
// where BINARY starts: with strip off it counts as on both ways, so DO 0 and WILL 0 get nothing
// while WONT 0 is a change and gets DONT 0; with strip on, WILL 0 is the change and gets DO 0.
TEST(TelnetProtocol, Negotiation) {
  const ParserCase cases[] = {
      {"terminal type asked twice, same answer", false, false,
       cat({{kIac, kDo, kOptionTerminalType}, kTypeRequest, text("x"), kTypeRequest}), text("x"),
       cat({{kIac, kWill, kOptionTerminalType}, type_answer("WYSE-50"), type_answer("WYSE-50")})},
      {"terminal type asked before DO gets nothing", false, false, kTypeRequest, {}, {}},
      {"IS from the server is no question", false, false,
       cat({{kIac, kDo, 24, kIac, kSb, 24, kTerminalTypeIs}, text("VT100"), {kIac, kSe}}), {},
       {kIac, kWill, 24}},
      {"unsupported options refused", false, false,
       {kIac, kDo, 31, kIac, kWill, 5, kIac, kDo, 200, kIac, kWill, 255}, {},
       {kIac, kWont, 31, kIac, kDont, 5, kIac, kWont, 200, kIac, kDont, 255}},
      {"WONT and DONT of an unknown option past the table answered", false, false,
       {kIac, kWont, 20, kIac, kWont, 40, kIac, kDont, 40}, {}, {kIac, kDont, 40, kIac, kWont, 40}},
      {"repeated WILL ECHO answered once, WONT once", false, false,
       {kIac, kWill, 1, kIac, kWill, 1, kIac, kWont, 1, kIac, kWont, 1}, {}, {kIac, kDo, 1, kIac, kDont, 1}},
      {"DO and DONT for local options", false, false,
       {kIac, kDo, 1, kIac, kDo, 3, kIac, kDo, 3, kIac, kDont, 1, kIac, kDont, 1, kIac, kDont, 24}, {},
       {kIac, kWill, 1, kIac, kWill, 3, kIac, kWont, 1}},
      {"strip off: BINARY assumed both ways, no answer", false, false, {kIac, kDo, 0, kIac, kWill, 0}, {}, {}},
      {"strip on: BINARY negotiated", true, false, {kIac, kWill, 0, kIac, kDo, 0}, {}, {kIac, kDo, 0, kIac, kWill, 0}},
      {"strip off: WONT BINARY turns it off", false, false, {kIac, kWont, 0}, {}, {kIac, kDont, 0}},
  };
  for (const ParserCase& c : cases) check(c);
}

TEST(TelnetProtocol, TerminalTypeNameIsCutAndItsIacDoubled) {
  // The name literal is split after \xff because B is a hex digit and would otherwise be read as
  // part of the escape.
  check({"255 in the name", false, false, cat({{kIac, kDo, 24}, kTypeRequest}), {},
         cat({{kIac, kWill, 24, kIac, kSb, 24, kTerminalTypeIs, 'A', kIac, kIac, 'B', kIac, kSe}})},
        "A\xff" "B");
  const std::string longer(40, 'N');
  check({"cut to 31", false, false, cat({{kIac, kDo, 24}, kTypeRequest}), {},
         cat({{kIac, kWill, 24}, type_answer(longer.substr(0, kTerminalTypeMax))})},
        longer);
}

// IAC is recognised before masking and CR after it: IAC IAC becomes 0xFF and then 0x7F, while 0x8D
// & 0x7F gives 0x0D, a CR whose NUL is dropped. A command between CR and NUL leaves the CR
// pending, but IAC IAC is a data byte and ends it, so the NUL after it stays.
TEST(TelnetProtocol, DataBytes) {
  const ParserCase cases[] = {
      {"strip off keeps bit 8", false, false, {0xC1, 'a'}, {0xC1, 'a'}, {}},
      {"strip on masks even with BINARY agreed", true, false, {kIac, kWill, 0, 0xC1}, {0x41}, {kIac, kDo, 0}},
      {"strip on masks without BINARY", true, false, {0xC1}, {0x41}, {}},
      {"a transfer is never masked", true, true, {0xC1}, {0xC1}, {}},
      {"server BINARY off masks", false, false, {kIac, kWont, 0, 0xC1}, {0x41}, {kIac, kDont, 0}},
      {"IAC IAC is one 255", false, false, {'a', kIac, kIac, 'b'}, {'a', 0xFF, 'b'}, {}},
      {"IAC IAC masked", true, false, {kIac, kIac}, {0x7F}, {}},
      {"CR NUL becomes CR, CR LF stays", false, false, {'a', kCr, kNul, 'b', kCr, '\n', kNul},
       {'a', kCr, 'b', kCr, '\n', kNul}, {}},
      {"CR CR NUL", false, false, {kCr, kCr, kNul}, {kCr, kCr}, {}},
      {"commands between CR and NUL", false, false, {kCr, kIac, kWill, 1, kNul, 'x'}, {kCr, 'x'}, {kIac, kDo, 1}},
      {"CR IAC IAC NUL keeps the NUL", false, false, {kCr, kIac, kIac, kNul}, {kCr, 0xFF, kNul}, {}},
      {"masked 0x8D is a CR too", true, false, {0x8D, kNul}, {kCr}, {}},
      {"agreed binary keeps CR NUL", true, true, {kIac, kWill, 0, kCr, kNul}, {kCr, kNul}, {kIac, kDo, 0}},
      {"commands without meaning", false, false, {kIac, 241, kIac, kDm, kIac, 249, kIac, kBrk, kIac, kSe, 'z'},
       {'z'}, {}},
  };
  for (const ParserCase& c : cases) check(c);
}

// Inside a subnegotiation IAC IAC is content and IAC SE the end; IAC with another command ends it
// too, and that command is still obeyed, so WILL 1 gets its DO 1 and the x after it is data.
TEST(TelnetProtocol, ForeignSubnegotiationsAreSwallowed) {
  const ParserCase cases[] = {
      {"window size", false, false, cat({text("a"), {kIac, kSb, 31, 0, 80, 0, 24, kIac, kSe}, text("b")}),
       text("ab"), {}},
      {"IAC IAC and SEND inside", false, false, cat({{kIac, kSb, 32, kTerminalTypeSend, kIac, kIac, 9, kIac, kSe}, text("c")}),
       text("c"), {}},
      {"SEND for another option gets no name", false, false,
       cat({{kIac, kDo, 24, kIac, kSb, 39, kTerminalTypeSend, kIac, kSe}}), {}, {kIac, kWill, 24}},
      {"a command breaks off a subnegotiation", false, false, cat({{kIac, kSb, 31, 1, 2, kIac, kWill, 1}, text("x")}),
       text("x"), {kIac, kDo, 1}},
  };
  for (const ParserCase& c : cases) check(c);
  // A long one is still swallowed whole.
  Bytes big = {kIac, kSb, 36};
  // With its 3 bytes before and after, the input is 100006 bytes, so the split run cuts it at
  // 50003, in the middle of the payload.
  big.insert(big.end(), 100000, 'q');
  big.insert(big.end(), {kIac, kSe, 'y'});
  check({"100000 bytes", false, false, big, text("y"), {}});
}

TEST(TelnetProtocol, ReceiveStopsWhenTheDestinationIsFull) {
  TelnetProtocol protocol;
  Bytes replies;
  const Bytes in = text("abcdef");
  // Room for 4 of the 6 bytes: `consumed` stops at 4, so a caller knows that "ef" must be offered
  // again.
  Bytes data(4);
  const auto got = protocol.receive(in, data, false, replies);
  EXPECT_EQ(got.consumed, 4u);
  EXPECT_EQ(got.produced, 4u);
  EXPECT_EQ(data, text("abcd"));
}

// The NUL follows a CR at once, whatever comes next: a CR at the end of the input gets one, and so
// does a CR before LF. IAC is doubled with either setting.
TEST(TelnetProtocol, EncodeDoublesIacAndPadsCrWithSendNul) {
  struct EncodeCase {
    bool send_nul;
    Bytes in;
    Bytes out;
  };
  const EncodeCase cases[] = {
      {false, {'a', kCr, 'b'}, {'a', kCr, 'b'}},
      {true, {'a', kCr, 'b', kCr}, {'a', kCr, kNul, 'b', kCr, kNul}},
      {false, {kIac, 'x', kIac, kIac}, {kIac, kIac, 'x', kIac, kIac, kIac, kIac}},
      {true, {kCr, kIac}, {kCr, kNul, kIac, kIac}},
      {true, {kCr, '\n'}, {kCr, kNul, '\n'}},
  };
  for (const EncodeCase& c : cases) {
    TelnetProtocol protocol;
    protocol.set_send_nul(c.send_nul);
    Bytes out = {'>'};  // appended, not replaced
    protocol.encode(c.in, out);
    EXPECT_EQ(out, cat({{'>'}, c.out}));
  }
}

}  // namespace
}  // namespace kivra
