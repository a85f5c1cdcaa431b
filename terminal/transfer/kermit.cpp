// The session's Kermit settings; see kermit.h.
#include "terminal/transfer/kermit.h"

#include <algorithm>

#include "common/session_settings.h"

namespace kivra {

namespace {

// Bit masks: a KermitFeatures of 3 turns on both, 2 only the error check.
constexpr uint32_t kCompression = 1;
constexpr uint32_t kErrorDetect = 2;

size_t packet_size(uint32_t value) {
  return std::clamp<size_t>(value, kermit::kShortPacket, kermit::kMaxPacket);
}

}  // namespace

KermitOptions kermit_options(const SessionSettings& settings) {
  KermitOptions options;
  // Link::local_init offers long packets when either size exceeds kShortPacket, so each is bounded
  // first.
  options.receive_size = packet_size(settings.KermitRcvSize);
  options.send_size = packet_size(settings.KermitSendSize);
  options.compression = (settings.KermitFeatures & kCompression) != 0;
  options.error_detect = (settings.KermitFeatures & kErrorDetect) != 0;
  // Either condition is enough: 8 data bits with parity also count as a seven-bit line.
  options.seven_bit_line = settings.DataBits == 7 || settings.Parity != 0;
  return options;
}

}  // namespace kivra
