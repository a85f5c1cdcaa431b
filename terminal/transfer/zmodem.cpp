// ZMODEM status texts and the terminal's options; see zmodem.h.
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

}  // namespace kivra
