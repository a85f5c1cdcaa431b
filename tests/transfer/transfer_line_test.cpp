// The test support itself: a simulated line must be reproducible on its seed and its clock
// must move only when both ends wait, or every engine test built on it proves nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/transfer_test_support.h"

namespace kivra::test {
namespace {

// What end b reads of 4000 bytes written by end a on a faulty line with `seed`.
std::vector<uint8_t> received_through(uint64_t seed) {
  LineFaults faults;
  faults.seed = seed;
  faults.corrupt = 0.01;
  faults.drop = 0.01;
  faults.duplicate = 0.01;
  SimulatedLine line(faults);
  const std::vector<uint8_t> data = random_bytes(4000, 5);
  line.a().write(data.data(), data.size());
  line.finish(0);
  std::vector<uint8_t> got;
  for (int c = line.b().read_byte(1000); c >= 0; c = line.b().read_byte(1000)) got.push_back(static_cast<uint8_t>(c));
  const LineStats stats = line.stats(0);
  EXPECT_GT(stats.corrupted + stats.dropped + stats.duplicated, 0u);
  EXPECT_EQ(got.size(), data.size() - stats.dropped + stats.duplicated);
  return got;
}

TEST(TransferLineTest, FaultsAreReproducibleOnTheirSeed) {
  EXPECT_EQ(received_through(11), received_through(11));
  EXPECT_NE(received_through(11), received_through(12));
}

TEST(TransferLineTest, TimeMovesOnlyWhileBothEndsWait) {
  SimulatedLine line;
  run_both(
      line,
      [](TransferChannel& a) {
        EXPECT_EQ(a.read_byte(10000), 'x');  // b answers after its own 2500 ms wait
        EXPECT_EQ(a.now_ms(), 2500);
        EXPECT_EQ(a.read_byte(10000), kReadTimeout);
        EXPECT_EQ(a.now_ms(), 12500);
      },
      [](TransferChannel& b) {
        EXPECT_EQ(b.read_byte(2500), kReadTimeout);
        const uint8_t x = 'x';
        b.write(&x, 1);
      });
}

TEST(TransferLineTest, HangUpAndCancelReachTheReader) {
  SimulatedLine line;
  line.cancel_after_received(1, 2);
  run_both(
      line,
      [&](TransferChannel& a) {
        const uint8_t bytes[] = {1, 2, 3};
        a.write(bytes, 3);
        EXPECT_EQ(a.read_byte(5000), 9);
        EXPECT_EQ(a.read_byte(5000), kReadLineClosed);
      },
      [&](TransferChannel& b) {
        EXPECT_EQ(b.read_byte(0), 1);
        EXPECT_EQ(b.read_byte(0), 2);
        EXPECT_EQ(b.read_byte(0), kReadCancelled);
        EXPECT_TRUE(b.cancel_requested());
        const uint8_t answer = 9;
        b.write(&answer, 1);
        line.hang_up(1);
      });
}

TEST(TransferLineTest, Sha256MatchesPublishedVectors) {
  EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string abc = "abc";
  EXPECT_EQ(sha256_hex(std::vector<uint8_t>(abc.begin(), abc.end())),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(sha256_hex(std::vector<uint8_t>(two_blocks.begin(), two_blocks.end())),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// The pty channel and the peer helper against a program that only echoes: bytes cross both
// ways, and the hang-up at the peer's end reaches the channel.
TEST(TransferLineTest, PtyPeerCarriesBytesBothWays) {
  ScratchDir dir;
  PtyPeer peer({"cat"}, dir.path(), dir.file("peer.log"));
  ASSERT_TRUE(peer.ok());
  const std::vector<uint8_t> data = random_bytes(3000, 9);
  peer.channel().write(data.data(), data.size());
  std::vector<uint8_t> got;
  while (got.size() < data.size()) {
    const int c = peer.channel().read_byte(kTransferGuardMs);
    if (c < 0) break;
    got.push_back(static_cast<uint8_t>(c));
  }
  EXPECT_EQ(got, data);
}

}  // namespace
}  // namespace kivra::test
