// ZMODEM: what the transfer commands see of the engine. The sender (zmodem_sender.h) and the
// receiver (zmodem_receiver.h) each run one transfer through a TransferChannel; both share the
// options, the result and the status codes below. The framing itself (headers, subpackets,
// ZDLE escaping) is zmodem_frame.h.
//
// The status codes are the terminal's own: a negative status ends a transfer, and the caller
// shows its text in a "Zmodem Error" box (an empty text means a beep only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/zmodem_start.h"  // ZmodemAutostart: the start the host output is watched for

namespace kivra {

inline constexpr int kZmodemOk = 0;
inline constexpr int kZmodemAbortFromHost = -606;   // five CAN in a row, the peer's abort
inline constexpr int kZmodemFileIo = -607;          // a file could not be read, created or written
inline constexpr int kZmodemTimeout = -609;         // the peer fell silent
inline constexpr int kZmodemTooManyErrors = -610;   // the error budget ran out
inline constexpr int kZmodemCancelled = -618;       // Cancel in the dialog, or ZCOMMAND

// The text shown for a status ("" for success and for Cancel, which only beeps).
std::string zmodem_status_text(int status);

struct ZmodemOptions {
  // Escape every control character (0x00..0x1F, 0x80..0x9F), not only the ZMODEM set. Needed
  // over Telnet and on lines with XON/XOFF flow control. A receiver also asks the sender for it
  // (ESCCTL in ZRINIT).
  bool escape_all_control = false;
  // Offer (receiver, CANFC32 in ZRINIT) and use (sender, when the receiver offers it) 32-bit
  // CRC frames. 32-bit frames are always understood when received.
  bool crc32 = false;
  // Receiver: the buffer size announced in ZRINIT; 0 = no limit (the sender then streams).
  uint16_t receive_buffer = 0;
  // How long a wait for the peer's answer lasts before the last request is repeated.
  int64_t answer_timeout_ms = 10000;
  // A transfer whose peer has sent nothing for this long, while we wait for it, ends with
  // kZmodemTimeout.
  int64_t inactivity_limit_ms = 60000;
};

// The options the terminal transfers with, on every kind of line: the ZMODEM escape set, and
// 32-bit frames when the peer offers them (a 16-bit CRC lets about one damaged subpacket in
// 65536 through).
ZmodemOptions zmodem_terminal_options();

struct ZmodemResult {
  int status = kZmodemOk;
  std::string message;               // zmodem_status_text(status), or a more precise file error
  std::vector<std::string> files;    // sender: names sent; receiver: paths of complete files
  std::vector<std::string> skipped;  // sender: names the receiver skipped
  bool ok() const { return status == kZmodemOk; }
};

}  // namespace kivra
