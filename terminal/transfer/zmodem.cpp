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

ZmodemOptions zmodem_terminal_options() {
  ZmodemOptions options;
  options.crc32 = true;
  return options;
}

bool ZmodemAutostart::feed(uint8_t byte) {
  static constexpr uint8_t kCan = 24;
  switch (matched_) {
    case 0:
      matched_ = byte == kCan ? 1 : 0;
      return false;
    case 1:
      held_[0] = byte;
      matched_ = byte == 'B' || byte == '0' ? 2 : byte == kCan ? 1 : 0;
      return false;
    case 2:
      matched_ = byte == '0' ? 3 : byte == kCan ? 1 : 0;
      return false;
    default:
      matched_ = byte == kCan ? 1 : 0;
      return byte == '0';
  }
}

}  // namespace kivra
