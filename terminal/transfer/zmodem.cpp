// ZMODEM status texts and the start detector; see zmodem.h.
#include "terminal/transfer/zmodem.h"

namespace kivra {

std::string zmodem_status_text(int status) {
  switch (status) {
    case kZmodemAbortFromHost: return "Abort from host system";
    case kZmodemFileIo: return "Failure during file I/O";
    case kZmodemTimeout: return "Timeout - nothing received";
    case kZmodemTooManyErrors: return "Got too many errors to go on";
    default: return "";
  }
}

bool ZmodemAutostart::feed(uint8_t byte) {
  static constexpr uint8_t kStart[] = {'*', 24, 'B', '0', '0'};  // ZPAD ZDLE ZHEX, type ZRQINIT
  if (byte == kStart[matched_]) {
    if (++matched_ < sizeof kStart) return false;
    matched_ = 0;
    return true;
  }
  matched_ = byte == kStart[0] ? 1 : 0;  // "**": the second ZPAD starts over
  return false;
}

}  // namespace kivra
