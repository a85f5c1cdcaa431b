// The Kermit sender: one object per transfer, sending one file or a list in one session.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "terminal/transfer/kermit.h"
#include "terminal/transfer/kermit_link.h"
#include "terminal/transfer/transfer_io.h"

namespace kivra {

class KermitSender {
 public:
  KermitSender(TransferChannel& channel, TransferProgress& progress, const KermitOptions& options);
  KermitSender(const KermitSender&) = delete;
  KermitSender& operator=(const KermitSender&) = delete;

  // Sends `files` in order (the sources stay the caller's) and ends the session.
  KermitResult send(const std::vector<FileSource*>& files);

 private:
  // A send of one file; a list repeats SendFile .. SendEof for each.
  //
  //   us (sender)                                            receiver
  //   SendInit    S  our parameters  ------------------------>
  //                               <------------------------  Y  its parameters, the check agreed
  //   SendFile    F  the name  ------------------------------>
  //                               <------------------------  Y
  //   SendData    D  data  ---------------------------------->  (as often as the file needs)
  //                               <------------------------  Y
  //   SendEof     Z  ---------------------------------------->
  //                               <------------------------  Y
  //   SendBreak   B  ---------------------------------------->
  //                               <------------------------  Y
  //   Finish      G "F" with block check 1 (ends a peer in server mode; not awaited)
  //
  // Each state sends its packet and waits for the answer (exchange()): an ACK for sequence n
  // is Y n, or N n + 1 (the receiver already waits for the next). A time-out, a damaged packet
  // or any other answer sends the packet again, up to kKermitMaxTries. An E packet ends the
  // transfer with its text; Cancel sends E "Aborted by operator".
  enum class State { SendInit, SendFile, SendData, SendEof, SendBreak, Finish, Done };

  State step(State state);
  State send_init();
  State send_file();
  State send_data();
  State send_eof();
  State send_break();
  State finish();

  bool exchange(uint8_t type, const uint8_t* data, size_t size, int check = 0);
  State next_file();
  bool fill_field();
  State fail(KermitStatus status, std::string message = {});

  TransferProgress& progress_;
  kermit::Link link_;
  KermitResult result_;
  unsigned seq_ = 0;

  const std::vector<FileSource*>* files_ = nullptr;
  size_t index_ = 0;
  FileSource* file_ = nullptr;
  uint64_t read_at_ = 0;     // the file's bytes taken into fields so far
  bool read_failed_ = false;
  std::array<uint8_t, kermit::kBufferSize> raw_{};  // read from the file, not yet encoded
  size_t raw_begin_ = 0;
  size_t raw_end_ = 0;
  uint64_t acked_ = 0;       // the file's bytes the receiver has acknowledged
  uint64_t in_field_ = 0;    // bytes in the field being sent
  std::array<uint8_t, kermit::kBufferSize> field_{};
  size_t field_size_ = 0;
};

}  // namespace kivra
