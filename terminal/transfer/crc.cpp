#include "terminal/transfer/crc.h"

#include <array>

namespace kivra {

namespace {

// Entry i is the CRC of the single byte i; built at compile time, so no table lives anywhere
// but in read-only data.
constexpr std::array<uint16_t, 256> make_crc16_table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) != 0 ? (crc << 1) ^ 0x1021u : crc << 1;
    table[i] = static_cast<uint16_t>(crc);
  }
  return table;
}

constexpr std::array<uint32_t, 256> make_crc32_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    table[i] = crc;
  }
  return table;
}

// The bit-reversed CCITT polynomial (0x8408), as CRC-16/KERMIT uses it.
constexpr std::array<uint16_t, 256> make_crc16_kermit_table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0x8408u : crc >> 1;
    table[i] = static_cast<uint16_t>(crc);
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrc16Table = make_crc16_table();
constexpr std::array<uint16_t, 256> kCrc16KermitTable = make_crc16_kermit_table();
constexpr std::array<uint32_t, 256> kCrc32Table = make_crc32_table();

}  // namespace

uint8_t checksum8(const uint8_t* data, size_t size, uint8_t sum) {
  unsigned total = sum;
  for (size_t i = 0; i < size; ++i) total += data[i];
  return static_cast<uint8_t>(total);
}

uint16_t crc16_update(uint16_t crc, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i)
    crc = static_cast<uint16_t>(kCrc16Table[((crc >> 8) ^ data[i]) & 0xFFu] ^ (crc << 8));
  return crc;
}

// A byte at a time from a table. Kermit programs often compute it four bits at a time,
// (value >> 4) ^ (((value ^ nibble) & 15) * 4225) for the low nibble and then the high one;
// the result is the same, the table takes a third of the work.
uint16_t crc16_kermit(const uint8_t* data, size_t size, uint16_t crc) {
  unsigned value = crc;
  for (size_t i = 0; i < size; ++i) value = (value >> 8) ^ kCrc16KermitTable[(value ^ data[i]) & 0xFFu];
  return static_cast<uint16_t>(value);
}

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = kCrc32Table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

}  // namespace kivra
