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

// Table k, entry i: the CRC-32 register after byte i followed by k zero bytes. With eight
// tables eight bytes are folded in at once (slicing by eight), the same value as one at a time.
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;
constexpr Crc32Tables make_crc32_tables() {
  Crc32Tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    tables[0][i] = crc;
  }
  for (size_t k = 1; k < tables.size(); ++k)
    for (uint32_t i = 0; i < 256; ++i)
      tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFFu];
  return tables;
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
constexpr Crc32Tables kCrc32 = make_crc32_tables();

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
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint8_t* p = data + i;
    const uint32_t low = crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    crc = kCrc32[7][low & 0xFFu] ^ kCrc32[6][(low >> 8) & 0xFFu] ^ kCrc32[5][(low >> 16) & 0xFFu] ^
          kCrc32[4][low >> 24] ^ kCrc32[3][p[4]] ^ kCrc32[2][p[5]] ^ kCrc32[1][p[6]] ^ kCrc32[0][p[7]];
  }
  for (; i < size; ++i) crc = kCrc32[0][(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

}  // namespace kivra
