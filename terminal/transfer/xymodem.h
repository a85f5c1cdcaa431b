// The XMODEM and YMODEM engine: one engine whose variants are options.
//
//   "Xmodem"     128-byte blocks, CRC-16 or (when the receiver asks with NAK) the 8-bit sum
//   "Xmodem 1K"  1024-byte blocks
//   "Xmodem 1KG" 1024-byte blocks streamed without acknowledgements ('G')
//   "Ymodem"     batches: block 0 before each file carries its name and size
//   "Ymodem G"   the same, streamed
//
// Wire format and handshakes follow the public XMODEM/YMODEM protocol reference. Where this
// engine is stricter than the simplest readings of it, on purpose:
// - A block repeated after a lost ACK is acknowledged again and not written.
// - A receiver answers the first EOT of a file of unknown length with NAK and takes the second:
//   a damaged block start that reads as EOT cannot end the file early. A YMODEM file whose
//   announced size has been received takes its first EOT at once.
// - A sender waits for the ACK of its EOT and sends it again on NAK or time-out.
// - A YMODEM receive writes exactly the announced size, never the padding of the last block.
//   An XMODEM receive keeps the padding: the protocol carries no length.
// - CAN ends a transfer only as two in a row, so one damaged byte cannot.
// - A valid block with a number that is neither the expected one nor a repeat ends the
//   transfer: the two sides have lost step and no retry can bring them back.
// - Streaming variants have no recovery: any damaged block ends the transfer with an error.
// - Every failure after the start tells the peer with CAN bytes.
// - A receive that does not end well (a cancel included) removes the file it was writing.
// - After a damaged block the receiver waits for the line to be quiet before it asks again, so
//   the next copy is read from its first byte; once the sender has started, it asks with NAK.
//
// The engine does no I/O of its own (see transfer_io.h) and keeps no state between transfers:
// make one XyModem per transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "terminal/transfer/transfer_io.h"

namespace kivra {

// Outcome of a transfer. The numbers are the product's status codes.
enum class XyStatus : int {
  Ok = 0,
  BlockNumber = 3,   // " Block # incorrect"
  Checksum = 4,      // " Checksum/CRC error"
  Timeout = 5,       // " Timeout - nothing received"
  UserAbort = 7,     // " User abort"
  NoResponse = 10,   // " No response"
  RemoteCancel = 12, // " Remote system cancelled"
  CannotWrite = 13,  // " Cannot write file" (or the sink factory's own message)
  CannotRead = 14,   // " Cannot read file"
  OpenFailed = 15,   // "Error opening file": a file of a batch could not be opened
};

// The message shown for a status ("" for Ok).
const char* xy_status_message(XyStatus status);

struct XyOptions {
  bool batch = false;          // YMODEM: a header block names each file; an empty one ends the batch
  bool streaming = false;      // G: sent only when asked with 'G'; blocks are not acknowledged
  size_t block_size = 128;     // sender's data blocks: 128 or 1024 (the receiver takes either)
  bool request_crc = true;     // receiver: ask 'C' (falling back to NAK after 5 tries) or NAK at once
};

// The options of a product protocol id: 1 Xmodem, 2 Xmodem 1K, 3 Xmodem 1KG, 4 Ymodem, 5 Ymodem G.
XyOptions xy_options_for_protocol(int protocol_id);

struct XyResult {
  XyStatus status = XyStatus::Ok;
  std::string message;  // what to show, empty when ok
  uint32_t files = 0;   // files completely sent or received
  bool ok() const { return status == XyStatus::Ok; }
};

// Opens the index-th file of a batch; nullptr when it cannot be opened.
using XySourceOpener = std::function<std::unique_ptr<FileSource>(size_t index)>;

class XyModem {
 public:
  // Progress: file_started before each file; bytes_done after each block; status_text
  // "Bytes received N" during XMODEM receives and "k of n" before each file of a batch send
  // of two or more.
  XyModem(TransferChannel& channel, TransferProgress& progress, const XyOptions& options);

  XyResult send(FileSource& file);  // XMODEM, or a YMODEM batch of one
  // YMODEM: the `count` files in turn, each opened when its turn comes; a file that cannot be
  // opened ends the batch (cleanly, with OpenFailed). XMODEM sends file 0 only.
  XyResult send_batch(size_t count, const XySourceOpener& open);
  // XMODEM asks `sinks` for one file with an empty name; YMODEM names each file from its header.
  XyResult receive(FileSinkFactory& sinks);

 private:
  TransferChannel& channel_;
  TransferProgress& progress_;
  XyOptions options_;
};

}  // namespace kivra
