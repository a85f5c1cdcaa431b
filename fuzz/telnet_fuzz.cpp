// Feeds arbitrary server output (option negotiation, subnegotiations and data, in any mix) to
// the Telnet layer and checks what must hold whatever arrives:
//   - no call writes more data bytes than its destination holds, takes more input than it was
//     given, or stops early while the destination still has room;
//   - the same stream parsed in one piece and split at any point, into destinations of any
//     size, gives the same data and the same replies;
//   - the replies are well-formed: IAC DO/DONT/WILL/WONT option, or the terminal-type answer
//     IAC SB 24 IS <name, IAC doubled> IAC SE; only the four supported options are agreed to;
//   - after the cancel sequence IAC SE IAC SE, which ends a pending command and a pending
//     subnegotiation alike, a long run of plain bytes is all data and gets no reply: the parser
//     is back in the data state. (A bare run of plain bytes cannot show that: inside a
//     subnegotiation it is swallowed until IAC SE, as it should be.)
// Input: byte 0 options (bit 0 "Strip bit 8", bit 1 transfer running, bit 2 an awkward
// terminal-type name), bytes 1-2 the split point, byte 3 the destination size of the split
// run (0: as long as the input), then the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "terminal/connection/telnet/telnet_protocol.h"

namespace {

using namespace kivra;
using namespace kivra::telnet;

constexpr size_t kHeader = 4;
constexpr size_t kPlainRun = 1024;
// Longer than the 31 bytes that are sent, with IAC inside the part that is.
const std::string kAwkwardName = std::string("WY\xff" "SE-50-") + std::string(40, 'x');

void check(bool ok) {
  if (!ok) std::abort();
}

struct Options {
  bool strip_bit_8;
  bool transfer_running;
  std::string name;
};

struct Output {
  std::vector<uint8_t> data;
  std::vector<uint8_t> replies;
};

// Parses `in` into destinations of `capacity` bytes (each one exactly that large, so that a
// write past it is a heap overflow), collecting data and replies.
void feed(TelnetProtocol& protocol, std::span<const uint8_t> in, size_t capacity, bool transfer_running,
          Output& out) {
  while (!in.empty()) {
    std::vector<uint8_t> dest(capacity);
    const TelnetProtocol::Received got = protocol.receive(in, dest, transfer_running, out.replies);
    check(got.produced <= capacity);
    check(got.consumed <= in.size());
    check(got.consumed > 0);  // there was room, so something was taken
    if (got.produced < capacity) check(got.consumed == in.size());
    out.data.insert(out.data.end(), dest.begin(), dest.begin() + static_cast<std::ptrdiff_t>(got.produced));
    in = in.subspan(got.consumed);
  }
}

bool agreeable(uint8_t option) {
  return option == kOptionBinary || option == kOptionEcho || option == kOptionSuppressGoAhead ||
         option == kOptionTerminalType;
}

// The terminal-type answer starting at replies[i] (just after IAC SB); returns the index after it.
size_t check_terminal_type_answer(const std::vector<uint8_t>& replies, size_t i, const std::string& name) {
  check(i + 2 <= replies.size() && replies[i] == kOptionTerminalType && replies[i + 1] == kTerminalTypeIs);
  i += 2;
  std::string sent;
  for (;;) {
    check(i < replies.size());
    if (replies[i] != kIac) {
      sent.push_back(static_cast<char>(replies[i++]));
      continue;
    }
    check(i + 1 < replies.size());
    if (replies[i + 1] == kSe) break;
    check(replies[i + 1] == kIac);
    sent.push_back(static_cast<char>(kIac));
    i += 2;
  }
  check(sent == name.substr(0, kTerminalTypeMax));
  return i + 2;
}

void check_replies(const std::vector<uint8_t>& replies, const std::string& name) {
  size_t i = 0;
  while (i < replies.size()) {
    check(replies[i] == kIac && i + 1 < replies.size());
    const uint8_t verb = replies[i + 1];
    if (verb == kSb) {
      i = check_terminal_type_answer(replies, i + 2, name);
      continue;
    }
    check(verb == kDo || verb == kDont || verb == kWill || verb == kWont);
    check(i + 2 < replies.size());
    if (verb == kDo || verb == kWill) check(agreeable(replies[i + 2]));
    i += 3;
  }
}

TelnetProtocol make_protocol(const Options& options) {
  TelnetProtocol protocol;
  protocol.reset(options.strip_bit_8);
  protocol.set_terminal_type(options.name);
  return protocol;
}

void check_back_in_data_state(TelnetProtocol& protocol, const Options& options) {
  Output cancel;
  const uint8_t sequence[] = {kIac, kSe, kIac, kSe};
  feed(protocol, sequence, sizeof sequence, options.transfer_running, cancel);
  check_replies(cancel.replies, options.name);
  Output run;
  const std::vector<uint8_t> plain(kPlainRun, 'x');
  feed(protocol, plain, plain.size(), options.transfer_running, run);
  check(run.data == plain);
  check(run.replies.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const Options options{(data[0] & 0x01) != 0, (data[0] & 0x02) != 0, (data[0] & 0x04) != 0 ? kAwkwardName : "WYSE-50"};
  const std::span<const uint8_t> stream(data + kHeader, size - kHeader);
  const size_t split = stream.empty() ? 0 : ((size_t{data[1]} << 8) | data[2]) % (stream.size() + 1);
  const size_t capacity = data[3] == 0 ? stream.size() + 1 : data[3];

  TelnetProtocol whole = make_protocol(options);
  Output one;
  feed(whole, stream, stream.size() + 1, options.transfer_running, one);
  check_replies(one.replies, options.name);

  TelnetProtocol parts = make_protocol(options);
  Output two;
  feed(parts, stream.first(split), capacity, options.transfer_running, two);
  feed(parts, stream.subspan(split), capacity, options.transfer_running, two);
  check(two.data == one.data);
  check(two.replies == one.replies);

  check_back_in_data_state(whole, options);
  return 0;
}
