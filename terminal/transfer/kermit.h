// Kermit: what the transfer commands see of the engine. The sender (kermit_sender.h) sends one
// file or a list in one session; the receiver (kermit_receiver.h) takes every file the sender
// offers. Both run stop-and-wait over a TransferChannel with sequence numbers modulo 64, and
// share the options, the result and the texts below. Packets themselves are kermit_packet.h.
//
// Where this engine differs from the simplest reading of the protocol, on purpose:
// - A sender asks for block check 3 (CRC-16): a one-character check lets one damaged long
//   packet in 64 through. A receiver agrees to whatever 1 or 3 the sender asks for.
// - The repeat prefix is in force only when both sides announce the same one, so a peer's
//   offer cannot make literal '~' or '}' bytes read as counts.
// - On 8-bit lines this side agrees to eighth-bit prefixing ('Y') but does not ask for it, so
//   a peer does not prefix every byte with bit 8 set for nothing; on 7-bit lines it asks ('&').
// - A receive that cannot write, a send that cannot read, and a receive cut short all end as
//   failures: nothing incomplete is reported complete, and a partial file is removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/transfer/kermit_packet.h"

namespace kivra {

struct SessionSettings;

inline constexpr char kKermitAbortedText[] = "Aborted by operator";
inline constexpr char kKermitCannotWriteText[] = "Cannot write file";
inline constexpr char kKermitCannotReadText[] = "Cannot read file";

enum class KermitStatus {
  Ok,
  TooManyTries,  // more than kKermitMaxTries for one packet
  Cancelled,     // Cancel in the dialog; the peer got "Aborted by operator"
  PeerError,     // an E packet; its text is the message
  CannotWrite,
  CannotRead,
  LineClosed,
};

struct KermitOptions {
  size_t receive_size = kermit::kShortPacket;  // KermitRcvSize, 94 .. 2048
  size_t send_size = kermit::kShortPacket;     // KermitSendSize, 94 .. 2048
  bool compression = true;                     // KermitFeatures bit 0: announce the repeat prefix
  bool error_detect = true;                    // KermitFeatures bit 1: verify block check 3
  bool seven_bit_line = false;                 // DataBits 7 or parity: ask for eighth-bit prefixing
  int timeout_s = 10;                          // until the peer's Send-Init gives its own
};

// The session's Kermit settings; sizes outside 94 .. 2048 are taken to the nearest bound.
KermitOptions kermit_options(const SessionSettings& settings);

inline constexpr int kKermitMaxTries = 10;

struct KermitResult {
  KermitStatus status = KermitStatus::Ok;
  std::string message;             // what to show in the "Kermit Error" box; empty: none
  std::vector<std::string> files;  // sender: names sent; receiver: paths of complete files
  bool ok() const { return status == KermitStatus::Ok; }
};

}  // namespace kivra
