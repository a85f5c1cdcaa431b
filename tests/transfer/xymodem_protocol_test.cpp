// The XMODEM/YMODEM engine against scripted peers: what goes on the wire, the handshakes, the
// mends (repeated blocks, EOT confirmation, exact YMODEM sizes, CAN CAN) and the failures with
// their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "terminal/transfer/crc.h"
#include "terminal/transfer/xymodem.h"
#include "tests/support/transfer_test_support.h"

namespace kivra::test {
namespace {

constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18;

using Bytes = std::vector<uint8_t>;

// One block on the wire; `data` is padded with 0 to the block size.
Bytes frame(uint8_t number, Bytes data, bool crc = true, size_t size = 128) {
  data.resize(size, 0);
  Bytes out = {size == 1024 ? kStx : kSoh, number, static_cast<uint8_t>(0xFF - number)};
  out.insert(out.end(), data.begin(), data.end());
  if (crc) {
    const uint16_t check = crc16_xmodem(data.data(), data.size());
    out.push_back(static_cast<uint8_t>(check >> 8));
    out.push_back(static_cast<uint8_t>(check));
  } else {
    out.push_back(checksum8(data.data(), data.size()));
  }
  return out;
}

Bytes header(const std::string& fields, size_t size = 128) {
  Bytes body(fields.begin(), fields.end());
  body.resize(size, 0);
  return frame(0, body, true, size);
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A peer that answers in order: when the engine's next write starts with `on`, `reply` is fed.
struct Step {
  uint8_t on;
  Bytes reply;
};

ScriptedChannel::Reaction script(std::vector<Step> steps) {
  auto next = std::make_shared<size_t>(0);
  return [steps = std::move(steps), next](ScriptedChannel& line, const Bytes& written) {
    if (*next < steps.size() && written.front() == steps[*next].on) line.feed(steps[(*next)++].reply);
  };
}

size_t count_of(const Bytes& bytes, uint8_t value) {
  return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), value));
}

bool ends_with_cancel(const Bytes& written) {
  return written.size() >= 25 && std::all_of(written.end() - 25, written.end(), [](uint8_t b) { return b == kCan; });
}

XyOptions xmodem() { return xy_options_for_protocol(1); }

// --- Sending ------------------------------------------------------------------------------

// A 200-byte file: two 128-byte blocks, the second padded with 56 bytes of 0, then EOT, each
// with the check the receiver asked for.
TEST(XmodemSendTest, BlocksCarryTheCheckTheReceiverAskedFor) {
  struct Case {
    uint8_t request;
    bool crc;
  };
  for (const Case c : {Case{'C', true}, Case{kNak, false}}) {
    const Bytes data = random_bytes(200, 3);
    ScriptedChannel line(script({{kSoh, {kAck}}, {kSoh, {kAck}}, {kEot, {kAck}}}));
    line.feed({c.request});
    RecordingProgress progress;
    MemorySource source("a.bin", data);
    const XyResult result = XyModem(line, progress, xmodem()).send(source);
    ASSERT_TRUE(result.ok()) << result.message;
    const Bytes expected = frame(1, Bytes(data.begin(), data.begin() + 128), c.crc) +
                           frame(2, Bytes(data.begin() + 128, data.end()), c.crc) + Bytes{kEot};
    EXPECT_EQ(line.written(), expected) << "request " << int(c.request);
    EXPECT_EQ(progress.last_bytes(), 200u);
  }
}

TEST(XmodemSendTest, OneKiloByteVariantSendsLongBlocksEvenForAShortFile) {
  ScriptedChannel line(script({{kStx, {kAck}}, {kEot, {kAck}}}));
  line.feed({'C'});
  RecordingProgress progress;
  MemorySource source("a.bin", {'x'});
  ASSERT_TRUE(XyModem(line, progress, xy_options_for_protocol(2)).send(source).ok());
  EXPECT_EQ(line.written(), frame(1, {'x'}, true, 1024) + Bytes{kEot});
}

// The EOT is confirmed: sent again after silence and after NAK until its ACK comes.
TEST(XmodemSendTest, EotIsRepeatedUntilAcknowledged) {
  ScriptedChannel line(script({{kSoh, {kAck}}, {kEot, {}}, {kEot, {kNak}}, {kEot, {kAck}}}));
  line.feed({'C'});
  RecordingProgress progress;
  MemorySource source("a.bin", {1, 2, 3});
  const XyResult result = XyModem(line, progress, xmodem()).send(source);
  EXPECT_TRUE(result.ok()) << result.message;
  EXPECT_EQ(count_of(Bytes(line.written().begin() + 133, line.written().end()), kEot), 3u);
}

// How a send ends when the receiver does not play along.
TEST(XmodemSendTest, FailuresEndWithTheirMessages) {
  struct Case {
    const char* name;
    XyOptions options;
    Bytes first;              // fed before the send starts
    std::vector<Step> steps;  // then the answers
    const char* message;
    bool tells_peer;          // CAN bytes at the end
  };
  const Bytes nak_every_time(12, kNak);
  const Case cases[] = {
      {"nobody asks", xmodem(), {}, {}, " No response", false},
      {"CAN CAN while waiting for the start", xmodem(), {kCan, kCan}, {}, " Remote system cancelled", false},
      {"CAN CAN as an answer", xmodem(), {'C'}, {{kSoh, {kCan, kCan}}}, " Remote system cancelled", false},
      {"every block refused",
       xmodem(),
       {'C'},
       std::vector<Step>(10, Step{kSoh, {kNak}}),
       " No response",
       true},
      {"NAK while streaming", xy_options_for_protocol(3), {'G'}, {{kStx, {kNak}}}, " Remote system cancelled", false},
  };
  for (const Case& c : cases) {
    ScriptedChannel line(script(c.steps));
    line.feed(c.first);
    RecordingProgress progress;
    MemorySource source("a.bin", random_bytes(5000, 1));
    const XyResult result = XyModem(line, progress, c.options).send(source);
    EXPECT_EQ(result.message, c.message) << c.name;
    EXPECT_EQ(ends_with_cancel(line.written()), c.tells_peer) << c.name;
    if (c.options.streaming) {
      EXPECT_EQ(line.writes(), 1u) << "a NAK stops the stream at once";
    }
  }
}

TEST(XmodemSendTest, SingleCanBeforeTheStartIsNoise) {
  ScriptedChannel line(script({{kSoh, {kAck}}, {kEot, {kAck}}}));
  line.feed({kCan, 'C'});
  RecordingProgress progress;
  MemorySource source("a.bin", {7});
  EXPECT_TRUE(XyModem(line, progress, xmodem()).send(source).ok());
}

TEST(XmodemSendTest, UserCancelSendsCanBytes) {
  ScriptedChannel line(script({{kSoh, {kAck}}}));
  line.feed({'C'});
  RecordingProgress progress;
  MemorySource source("a.bin", random_bytes(1000, 2));
  XyModem engine(line, progress, xmodem());
  line.cancel();
  const XyResult result = engine.send(source);
  EXPECT_EQ(result.message, " User abort");
  EXPECT_TRUE(ends_with_cancel(line.written()));
}

// Block 0 holds the name and the size and nothing else, in 128 bytes; a name that 128 bytes
// cannot hold takes a 1024-byte block.
TEST(YmodemSendTest, HeaderCarriesNameAndSizeOnly) {
  struct Case {
    std::string name;
    size_t header_size;
  };
  const Case cases[] = {{"report.txt", 128}, {std::string(122, 'n'), 128}, {std::string(123, 'n'), 1024}};
  for (const Case& c : cases) {
    const uint8_t head_start = c.header_size == 128 ? kSoh : kStx;
    ScriptedChannel line(script({{head_start, {kAck, 'C'}},
                                 {kStx, {kAck}},
                                 {kStx, {kAck}},
                                 {kStx, {kAck}},
                                 {kEot, {kAck, 'C'}},
                                 {kSoh, {kAck}}}));
    line.feed({'C'});
    RecordingProgress progress;
    MemorySource source(c.name, random_bytes(3000, 4), 01234567);
    const XyResult result = XyModem(line, progress, xy_options_for_protocol(4)).send(source);
    ASSERT_TRUE(result.ok()) << result.message;
    const Bytes head = header(c.name + std::string("\0" "3000", 5), c.header_size);
    ASSERT_GE(line.written().size(), head.size());
    EXPECT_EQ(Bytes(line.written().begin(), line.written().begin() + static_cast<long>(head.size())), head)
        << c.name.size();
    // Then three 1024-byte blocks, EOT, and the empty header that ends the batch.
    EXPECT_EQ(line.writes(), 6u);
    EXPECT_EQ(Bytes(line.written().end() - 133, line.written().end()), header(""));
  }
}

// The streamed variants start only on 'G' (or NAK, which every variant takes); 'C' starts only
// the acknowledged ones, and an acknowledged sender does not take 'G'.
TEST(XmodemSendTest, StartRequestsMatchTheVariant) {
  struct Case {
    int protocol;
    uint8_t request;
    bool starts;
  };
  const Case cases[] = {{1, 'C', true},  {1, 'G', false}, {2, 'G', false}, {4, 'G', false},
                        {3, 'C', false}, {3, 'G', true},  {3, kNak, true}, {5, 'C', false},
                        {5, 'G', true}};
  for (const Case& c : cases) {
    ScriptedChannel line;
    line.feed({c.request});
    RecordingProgress progress;
    MemorySource source("a.bin", {1, 2, 3});
    const XyResult result = XyModem(line, progress, xy_options_for_protocol(c.protocol)).send(source);
    const std::string what = std::to_string(c.protocol) + " asked with " + std::to_string(c.request);
    if (c.starts) {
      ASSERT_FALSE(line.written().empty()) << what;
      EXPECT_TRUE(line.written()[0] == kSoh || line.written()[0] == kStx) << what;
    } else {
      EXPECT_TRUE(line.written().empty()) << what;
      EXPECT_EQ(result.message, " No response") << what;
    }
  }
}

// --- Receiving ----------------------------------------------------------------------------

struct Received {
  XyResult result;
  ScriptedChannel line;
  MemorySinkFactory sinks;
  RecordingProgress progress;
  explicit Received(std::vector<Step> steps) : line(script(std::move(steps))) {}
  explicit Received(ScriptedChannel::Reaction react) : line(std::move(react)) {}
  void run(const XyOptions& options) { result = XyModem(line, progress, options).receive(sinks); }
  Bytes file() const { return sinks.files().empty() ? Bytes{} : sinks.files()[0]->data; }
};

const Bytes kOne = random_bytes(128, 11);
const Bytes kTwo = random_bytes(128, 12);

TEST(XmodemReceiveTest, RepeatedBlockIsAcknowledgedAndNotWritten) {
  // The sender missed the first ACK and sends block 1 again.
  Received r({{'C', frame(1, kOne)}, {kAck, frame(1, kOne)}, {kAck, frame(2, kTwo)}, {kAck, {kEot}}, {kNak, {kEot}}});
  r.run(xmodem());
  ASSERT_TRUE(r.result.ok()) << r.result.message;
  EXPECT_EQ(r.file(), kOne + kTwo);
  EXPECT_EQ(r.progress.texts().back(), "Bytes received 256");
}

// A lone EOT may be a damaged block start: it is refused once, and a block may follow.
TEST(XmodemReceiveTest, FirstEotIsRefusedAndTheSecondEndsTheFile) {
  Received r({{'C', frame(1, kOne)}, {kAck, {kEot}}, {kNak, frame(2, kTwo)}, {kAck, {kEot}}, {kNak, {kEot}}});
  r.run(xmodem());
  ASSERT_TRUE(r.result.ok()) << r.result.message;
  EXPECT_EQ(r.file(), kOne + kTwo);
  EXPECT_TRUE(r.sinks.files()[0]->kept);
  const Bytes& w = r.line.written();
  EXPECT_EQ(Bytes(w.end() - 2, w.end()), (Bytes{kAck, kAck}));
}

// A sender that does not understand 'C' gets five of them, then NAK and the 8-bit sum.
TEST(XmodemReceiveTest, FallsBackToChecksumAfterFiveCrcRequests) {
  Received r({{kNak, frame(1, kOne, false)}, {kAck, {kEot}}, {kNak, {kEot}}});
  r.run(xmodem());
  ASSERT_TRUE(r.result.ok()) << r.result.message;
  EXPECT_EQ(r.file(), kOne);
  EXPECT_EQ(Bytes(r.line.written().begin(), r.line.written().begin() + 6), (Bytes{'C', 'C', 'C', 'C', 'C', kNak}));
}

// The two kinds of block a receiver takes in any mix.
TEST(XmodemReceiveTest, TakesShortAndLongBlocksInAnyMix) {
  const Bytes big = random_bytes(1024, 13);
  Received r({{'C', frame(1, big, true, 1024)}, {kAck, frame(2, kOne)}, {kAck, {kEot}}, {kNak, {kEot}}});
  r.run(xmodem());
  ASSERT_TRUE(r.result.ok()) << r.result.message;
  EXPECT_EQ(r.file(), big + kOne);
}

TEST(XmodemReceiveTest, SingleCanIsNoiseAndCanCanCancels) {
  Received noise({{'C', {kCan}}, {'C', frame(1, kOne)}, {kAck, {kEot}}, {kNak, {kEot}}});
  noise.run(xmodem());
  EXPECT_TRUE(noise.result.ok()) << noise.result.message;
  EXPECT_EQ(noise.file(), kOne);

  Received cancelled({{'C', frame(1, kOne)}, {kAck, {kCan, kCan}}});
  cancelled.run(xmodem());
  EXPECT_EQ(cancelled.result.message, " Remote system cancelled");
  EXPECT_EQ(cancelled.result.files, 0u);
}

// How a receive ends when the sender or the file fails; each failure after the start tells
// the sender with CAN bytes.
TEST(XmodemReceiveTest, FailuresEndWithTheirMessages) {
  Bytes damaged = frame(1, kOne);
  damaged[50] ^= 0x40;
  struct Case {
    const char* name;
    XyOptions options;
    std::vector<Step> steps;
    const char* message;
    bool tells_peer;
  };
  XyOptions streamed = xy_options_for_protocol(3);
  // Once the sender has started, a damaged block is asked for again with NAK.
  std::vector<Step> damaged_ten_times(10, Step{kNak, damaged});
  damaged_ten_times.front().on = 'C';
  const Case cases[] = {
      {"no sender", xmodem(), {}, " Timeout - nothing received", false},
      {"out of step", xmodem(), {{'C', frame(1, kOne)}, {kAck, frame(3, kTwo)}}, " Block # incorrect", true},
      {"damaged ten times", xmodem(), damaged_ten_times, " Checksum/CRC error", true},
      {"silence after a block", xmodem(), {{'C', frame(1, kOne)}}, " Timeout - nothing received", true},
      {"damage while streaming", streamed, {{'G', damaged}}, " Checksum/CRC error", true},
  };
  for (const Case& c : cases) {
    Received r(c.steps);
    r.run(c.options);
    EXPECT_EQ(r.result.message, c.message) << c.name;
    EXPECT_EQ(ends_with_cancel(r.line.written()), c.tells_peer) << c.name;
    EXPECT_EQ(r.result.files, 0u) << c.name;
    for (const auto& file : r.sinks.files()) EXPECT_TRUE(file->closed && !file->kept) << c.name;
  }
}

TEST(XmodemReceiveTest, SinkFailuresEndTheReceive) {
  Received no_file(std::vector<Step>{});
  no_file.sinks.fail_create(0, " Cannot write file");
  no_file.run(xmodem());
  EXPECT_EQ(no_file.result.message, " Cannot write file");
  EXPECT_TRUE(no_file.line.written().empty()) << "nothing is asked for without a file";

  Received full_disk({{'C', frame(1, kOne)}});
  full_disk.sinks.fail_writes(0);
  full_disk.run(xmodem());
  EXPECT_EQ(full_disk.result.message, " Cannot write file");
  EXPECT_TRUE(ends_with_cancel(full_disk.line.written()));
}

// Cancel in the dialog: the CAN bytes, then CAN twice more, no message, and the part received
// is not kept.
TEST(XmodemReceiveTest, UserCancelSendsCanBytesThenTwoMoreAndNoMessage) {
  Received r([](ScriptedChannel& line, const Bytes& written) {
    if (written.front() == 'C') line.feed(frame(1, kOne));
    if (written.front() == kAck) line.cancel();
  });
  r.run(xmodem());
  EXPECT_EQ(r.result.status, XyStatus::UserAbort);
  EXPECT_EQ(r.result.message, "");
  const Bytes& w = r.line.written();
  ASSERT_GE(w.size(), 27u);
  EXPECT_EQ(Bytes(w.end() - 27, w.end()), Bytes(27, kCan));
  EXPECT_EQ(Bytes(w.begin(), w.begin() + 2), (Bytes{'C', kAck}));
  ASSERT_EQ(r.sinks.files().size(), 1u);
  EXPECT_TRUE(r.sinks.files()[0]->closed);
  EXPECT_FALSE(r.sinks.files()[0]->kept);
}

// A sender that missed the ACK of block 1 stays silent; after 2 s the receiver acknowledges
// again, and the sender goes on.
TEST(XmodemReceiveTest, SilenceAfterAnAckRepeatsIt) {
  int acks = 0;
  Received r([&](ScriptedChannel& line, const Bytes& written) {
    if (written.front() == 'C') line.feed(frame(1, kOne));
    if (written.front() == kAck && ++acks == 2) line.feed(frame(2, kTwo));
    if (written.front() == kAck && acks == 3) line.feed({kEot});
    if (written.front() == kNak) line.feed({kEot});
  });
  r.run(xmodem());
  ASSERT_TRUE(r.result.ok()) << r.result.message;
  EXPECT_EQ(r.file(), kOne + kTwo);
  EXPECT_EQ(Bytes(r.line.written().begin(), r.line.written().begin() + 4), (Bytes{'C', kAck, kAck, kAck}));
}

// The header's size decides what is written, whatever the blocks carry; a size that is not
// there leaves whole blocks.
TEST(YmodemReceiveTest, WritesTheAnnouncedSize) {
  const Bytes block = random_bytes(1024, 21);
  struct Case {
    std::string fields;
    size_t expected;
  };
  const Case cases[] = {
      {std::string("a.txt\0" "1000 14271235750 100644", 29), 1000},
      {std::string("a.txt\0" "0", 7), 0},
      {std::string("a.txt\0", 6), 1024},
      {std::string("a.txt\0" "junk", 10), 1024},
      {std::string("a.txt\0" "99999999999999999999999", 29), 1024},
  };
  for (const Case& c : cases) {
    // A sender: header, one block, EOT (again on NAK), then the end of the batch.
    int requests = 0;
    Received r([&](ScriptedChannel& line, const Bytes& written) {
      if (written.front() == 'C') line.feed(++requests == 1 ? header(c.fields) : requests == 2 ? frame(1, block, true, 1024) : header(""));
      if (written.front() == kNak || (written.front() == kAck && requests == 2)) line.feed({kEot});
    });
    r.run(xy_options_for_protocol(4));
    ASSERT_TRUE(r.result.ok()) << r.result.message;
    ASSERT_EQ(r.sinks.files().size(), 1u);
    EXPECT_EQ(r.sinks.files()[0]->sender_name, "a.txt");
    EXPECT_EQ(r.file(), Bytes(block.begin(), block.begin() + static_cast<long>(c.expected))) << c.fields;
  }
}

// An EOT before the announced size is refused; one insisted on ends the file as damaged.
TEST(YmodemReceiveTest, EndBeforeTheAnnouncedSizeIsAnError) {
  Received r({{'C', header(std::string("a.txt\0" "2000", 10))},
              {'C', frame(1, random_bytes(1024, 1), true, 1024)},
              {kAck, {kEot}},
              {kNak, {kEot}}});
  r.run(xy_options_for_protocol(4));
  EXPECT_EQ(r.result.message, " Block # incorrect");
  EXPECT_EQ(r.result.files, 0u);
  EXPECT_TRUE(ends_with_cancel(r.line.written()));
}

// The header is repeated when its ACK was lost, and the EOT when its ACK was lost: both are
// acknowledged again and the batch goes on.
TEST(YmodemReceiveTest, RepeatedHeaderAndEotAreAcknowledgedAgain) {
  const Bytes data = random_bytes(1024, 5);
  const Bytes head = header(std::string("a.bin\0" "1024", 10));
  Received r({{'C', head},
              {'C', head},
              {'C', frame(1, data, true, 1024)},
              {kAck, {kEot}},
              {'C', {kEot}},
              {'C', header("")}});
  r.run(xy_options_for_protocol(4));
  ASSERT_TRUE(r.result.ok()) << r.result.message;
  ASSERT_EQ(r.sinks.files().size(), 1u);
  EXPECT_EQ(r.file(), data);
  EXPECT_EQ(r.result.files, 1u);
}

TEST(YmodemReceiveTest, RefusedFileCancelsTheBatchWithTheSinksMessage) {
  Received r({{'C', header(std::string("a.bin\0" "1", 7))}});
  r.sinks.fail_create(0, " Cannot write file");
  r.run(xy_options_for_protocol(4));
  EXPECT_EQ(r.result.message, " Cannot write file");
  EXPECT_TRUE(ends_with_cancel(r.line.written()));
}

}  // namespace
}  // namespace kivra::test
