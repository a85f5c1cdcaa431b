// The XMODEM/YMODEM engine against itself: every variant and file size on a clean simulated
// line, the handshakes that matter, the mends, and runs through a faulty line.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "terminal/transfer/xymodem.h"
#include "tests/support/transfer_test_support.h"

namespace kivra::test {
namespace {

constexpr uint8_t kAck = 0x06, kNak = 0x15, kCan = 0x18, kEot = 0x04, kSoh = 0x01, kStx = 0x02;

struct Variant {
  const char* name;
  int protocol;        // product protocol id
  bool checksum_only;  // the receiver asks with NAK
};

const Variant kVariants[] = {
    {"XmodemChecksum", 1, true}, {"XmodemCrc", 1, false}, {"Xmodem1K", 2, false},
    {"Xmodem1KG", 3, false},     {"Ymodem", 4, false},    {"YmodemG", 5, false},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Variant& c, std::ostream* out) { *out << c.name; }

XyOptions receiver_options(const Variant& v) {
  XyOptions options = xy_options_for_protocol(v.protocol);
  options.request_crc = !v.checksum_only;
  return options;
}

struct Outcome {
  XyResult sent;
  XyResult received;
  MemorySinkFactory sinks;
  RecordingProgress send_progress;
  RecordingProgress receive_progress;
};

// Sends `files` with `sender` from end a to a receiver with `receiver` at end b.
void transfer(SimulatedLine& line, const XyOptions& sender, const XyOptions& receiver,
              const std::vector<std::vector<uint8_t>>& files, Outcome& out) {
  run_both(
      line,
      [&](TransferChannel& channel) {
        XyModem engine(channel, out.send_progress, sender);
        out.sent = engine.send_batch(files.size(), [&](size_t i) {
          return std::make_unique<MemorySource>("file" + std::to_string(i) + ".bin", files[i], 1700000000);
        });
      },
      [&](TransferChannel& channel) {
        XyModem engine(channel, out.receive_progress, receiver);
        out.received = engine.receive(out.sinks);
      });
}

// What an XMODEM receiver stores: the data and the padding of its last block.
std::vector<uint8_t> padded(std::vector<uint8_t> data, size_t block) {
  if (data.size() % block != 0) data.resize(data.size() + block - data.size() % block, 0);
  return data;
}

class XmodemVariantTest : public ::testing::TestWithParam<std::tuple<Variant, size_t>> {};

TEST_P(XmodemVariantTest, FileArrivesWhole) {
  const auto [variant, size] = GetParam();
  const std::vector<uint8_t> data = random_bytes(size, size + 1);
  const XyOptions options = receiver_options(variant);
  SimulatedLine line;
  Outcome out;
  transfer(line, xy_options_for_protocol(variant.protocol), options, {data}, out);
  ASSERT_TRUE(out.sent.ok() && out.received.ok()) << out.sent.message << " /" << out.received.message;
  ASSERT_EQ(out.sinks.files().size(), 1u);
  const MemoryFile& file = *out.sinks.files()[0];
  EXPECT_TRUE(file.closed && file.kept);
  // XMODEM carries no length: the receiver keeps the padding. YMODEM's header gives the size.
  const std::vector<uint8_t> expected = options.batch ? data : padded(data, options.block_size);
  EXPECT_EQ(sha256_hex(file.data), sha256_hex(expected));
  EXPECT_EQ(out.sent.files, 1u);
  EXPECT_EQ(out.received.files, 1u);
  if (options.batch) {
    EXPECT_EQ(file.sender_name, "file0.bin");
    EXPECT_EQ(file.announced_size, size);
  }
}

INSTANTIATE_TEST_SUITE_P(XmodemYmodem, XmodemVariantTest,
                         ::testing::Combine(::testing::ValuesIn(kVariants),
                                            ::testing::Values(size_t{0}, size_t{1}, size_t{3072}, size_t{1} << 20)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + "_" +
                                  std::to_string(std::get<1>(p.param));
                         });

// Drops the n-th ACK (counted from 1) that the receiver sends.
LineFaults drop_ack(int n) {
  LineFaults faults;
  faults.filter = [n, seen = 0](uint64_t, uint8_t byte) mutable {
    return byte == kAck && ++seen == n ? FaultAction::Drop : FaultAction::Pass;
  };
  return faults;
}

// A lost ACK of a data block costs nothing: the receiver acknowledges again after 2 s of
// silence, long before the sender's time-out. A lost ACK of a header makes the sender repeat
// it, and the receiver acknowledges the repeat without taking it twice; a lost ACK of an EOT in
// a batch makes the sender repeat the EOT.
TEST(XmodemMendTest, LostAcknowledgementsCostAtMostOneRepeat) {
  struct Case {
    const char* name;
    int protocol;
    int lost_ack;            // which ACK of the receiver is lost
    size_t repeated_bytes;   // what the sender sends again
  };
  const Case cases[] = {
      {"Xmodem block 2", 1, 2, 0},
      {"Ymodem block 2", 4, 3, 0},
      {"Ymodem header", 4, 1, 133},
      {"Ymodem EOT", 4, 5, 1},
  };
  const std::vector<std::vector<uint8_t>> files = {random_bytes(3000, 1), random_bytes(10, 2)};
  for (const Case& c : cases) {
    const XyOptions options = xy_options_for_protocol(c.protocol);
    const std::vector<std::vector<uint8_t>> sent(files.begin(), files.begin() + (options.batch ? 2 : 1));
    SimulatedLine clean_line;
    Outcome clean;
    transfer(clean_line, options, options, sent, clean);
    SimulatedLine line({}, drop_ack(c.lost_ack));
    Outcome out;
    transfer(line, options, options, sent, out);
    ASSERT_TRUE(out.sent.ok() && out.received.ok()) << c.name << ": " << out.sent.message << " /" << out.received.message;
    ASSERT_EQ(out.sinks.files().size(), sent.size()) << c.name;
    for (size_t i = 0; i < sent.size(); ++i) {
      const std::vector<uint8_t> expected = options.batch ? sent[i] : padded(sent[i], 128);
      EXPECT_EQ(out.sinks.files()[i]->data, expected) << c.name << " file " << i;
    }
    EXPECT_EQ(line.written_by(0).size(), clean_line.written_by(0).size() + c.repeated_bytes) << c.name;
  }
}

// Through a line that corrupts, drops and duplicates bytes, on fixed seeds: every run ends
// with the right file or with an error, never with a damaged file reported complete. The
// variants with acknowledgements mostly recover; the streamed ones cannot and must fail.
TEST(XmodemFaultyLineTest, EndsWithTheRightFileOrAnError) {
  const std::vector<uint8_t> data = random_bytes(24 * 1024, 99);
  for (const Variant& v : kVariants) {
    const XyOptions options = receiver_options(v);
    const double rate = options.block_size == 1024 ? 0.0001 : 0.0005;
    int complete = 0;
    int failed = 0;
    for (uint64_t seed = 1; seed <= 16; ++seed) {
      LineFaults forward = uniform_faults(seed, rate);
      // An 8-bit sum cannot see every pair of faults in one block (one pair in 256 cancels
      // out); it does see every single one. So its line damages a block at most once.
      if (v.checksum_only) forward.spacing = 140;
      SimulatedLine line(forward, uniform_faults(seed + 100, 0.02));
      Outcome out;
      transfer(line, xy_options_for_protocol(v.protocol), options, {data}, out);
      const LineStats damage = line.stats(0);
      if (!out.received.ok()) {
        ++failed;
        EXPECT_FALSE(out.received.message.empty());
        for (const auto& file : out.sinks.files()) EXPECT_FALSE(file->kept) << v.name << " seed " << seed;
        continue;
      }
      ++complete;
      ASSERT_EQ(out.sinks.files().size(), 1u);
      const std::vector<uint8_t> expected = options.batch ? data : padded(data, options.block_size);
      EXPECT_EQ(sha256_hex(out.sinks.files()[0]->data), sha256_hex(expected))
          << v.name << " seed " << seed << ": reported complete but damaged (" << damage.corrupted << " corrupted, "
          << damage.dropped << " dropped, " << damage.duplicated << " duplicated)";
    }
    if (options.streaming) {
      EXPECT_GT(failed, 0) << v.name << ": the faults never reached the stream";
    } else {
      EXPECT_GT(complete, failed) << v.name << ": recovery should win at this rate";
    }
    std::printf("%-15s %2d complete, %2d ended with an error\n", v.name, complete, failed);
  }
}

}  // namespace
}  // namespace kivra::test
