#include "terminal/transfer/crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kivra {
namespace {

const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Published check values over "123456789" (the CRC catalogue's "check" column).
TEST(CrcTest, PublishedCheckValues) {
  const char* check = "123456789";
  EXPECT_EQ(crc16_xmodem(bytes(check), 9), 0x31C3);
  EXPECT_EQ(crc32(bytes(check), 9), 0xCBF43926u);
  EXPECT_EQ(checksum8(bytes(check), 9), static_cast<uint8_t>(0x1DD));  // 49+..+57 = 477
}

TEST(CrcTest, EmptyInputKeepsTheRunningValue) {
  EXPECT_EQ(crc16_update(0x1234, nullptr, 0), 0x1234);
  EXPECT_EQ(crc32(nullptr, 0), 0u);
  EXPECT_EQ(checksum8(nullptr, 0, 7), 7);
}

// A value continued over pieces equals the value of the whole, at every split point.
TEST(CrcTest, PiecewiseEqualsWhole) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  const uint16_t whole16 = crc16_xmodem(data.data(), data.size());
  const uint32_t whole32 = crc32(data.data(), data.size());
  for (size_t split = 0; split <= data.size(); split += 37) {
    EXPECT_EQ(crc16_update(crc16_xmodem(data.data(), split), data.data() + split, data.size() - split), whole16);
    EXPECT_EQ(crc32(data.data() + split, data.size() - split, crc32(data.data(), split)), whole32);
  }
}

// A message followed by its CRC-16, high byte first, checks to 0: what a receiver may rely on.
TEST(CrcTest, Crc16OfMessageWithItsCrcIsZero) {
  std::vector<uint8_t> data = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const uint16_t crc = crc16_xmodem(data.data(), data.size());
  data.push_back(static_cast<uint8_t>(crc >> 8));
  data.push_back(static_cast<uint8_t>(crc));
  EXPECT_EQ(crc16_xmodem(data.data(), data.size()), 0);
}

}  // namespace
}  // namespace kivra
