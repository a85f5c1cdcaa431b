// The receive ring on its own: arrival order across the wrap, and a full ring that neither
// reads as empty nor takes more.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "terminal/receive/receive_ring.h"

namespace kivra {
namespace {

std::vector<uint8_t> counting(size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

TEST(RingTest, FullRingKeepsEveryUnreadByteAndWrapsInOrder) {
  auto ring = std::make_unique<ReceiveRing>();
  const std::vector<uint8_t> first = counting(kReceiveRingSize, 0);
  EXPECT_EQ(ring->put(first.data(), first.size()), kReceiveRingSize);

  // Full: the count says so (the positions coincide as they do when empty), and nothing more
  // is stored over the unread bytes.
  const std::vector<uint8_t> extra = counting(500, 200);
  EXPECT_EQ(ring->count(), kReceiveRingSize);
  EXPECT_EQ(ring->free_space(), 0u);
  EXPECT_EQ(ring->put(extra.data(), extra.size()), 0u);

  // Room for 300 takes only 300 of the next 500, written across the wrap.
  std::vector<uint8_t> out(300);
  ASSERT_EQ(ring->take(out.data(), out.size()), 300u);
  EXPECT_EQ(out, counting(300, 0));
  EXPECT_EQ(ring->put(extra.data(), extra.size()), 300u);

  std::vector<uint8_t> rest(kReceiveRingSize + 100);
  ASSERT_EQ(ring->take(rest.data(), rest.size()), kReceiveRingSize);
  std::vector<uint8_t> expected(first.begin() + 300, first.end());
  expected.insert(expected.end(), extra.begin(), extra.begin() + 300);
  rest.resize(kReceiveRingSize);
  EXPECT_EQ(rest, expected);
  EXPECT_EQ(ring->take(rest.data(), 1), 0u);
}

}  // namespace
}  // namespace kivra
