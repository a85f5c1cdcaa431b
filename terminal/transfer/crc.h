// Check values of the transfer protocols: the 8-bit sum of XMODEM, CRC-16 in the XMODEM form
// (polynomial 0x1021, initial value 0, no reflection, no final XOR; also ZMODEM's 16-bit CRC),
// CRC-16/KERMIT (Kermit's block check 3) and the CRC-32 of ZMODEM's 32-bit frames (the IEEE
// 802.3 / zlib CRC: reflected polynomial 0xEDB88320, initial value and final XOR 0xFFFFFFFF).
//
// The update functions continue a running value, so a check value can be built over pieces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivra {

// Sum of the bytes modulo 256, continuing `sum`.
uint8_t checksum8(const uint8_t* data, size_t size, uint8_t sum = 0);

// CRC-16/XMODEM of `data`, continuing `crc` (0 to start).
uint16_t crc16_update(uint16_t crc, const uint8_t* data, size_t size);
inline uint16_t crc16_xmodem(const uint8_t* data, size_t size, uint16_t crc = 0) {
  return crc16_update(crc, data, size);
}

// CRC-16/KERMIT of `data`, continuing `crc` (0 to start): the CCITT polynomial in its
// bit-reversed form (0x8408), no final XOR; Kermit's three-character block check.
uint16_t crc16_kermit(const uint8_t* data, size_t size, uint16_t crc = 0);

// CRC-32 of `data`, continuing `crc`, which is a finished value (0 to start): so
// crc32(b, nb, crc32(a, na)) is the CRC-32 of a followed by b.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace kivra
