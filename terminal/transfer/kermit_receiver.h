// The Kermit receiver: one object per transfer, receiving every file the sender offers into
// sinks from the caller's factory (which names them safely).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "terminal/transfer/kermit.h"
#include "terminal/transfer/kermit_link.h"
#include "terminal/transfer/transfer_io.h"

namespace kivra {

class KermitReceiver {
 public:
  KermitReceiver(TransferChannel& channel, TransferProgress& progress, FileSinkFactory& sinks,
                 const KermitOptions& options);
  KermitReceiver(const KermitReceiver&) = delete;
  KermitReceiver& operator=(const KermitReceiver&) = delete;

  KermitResult receive();

 private:
  // A receive of one file; a batch goes round WaitFile .. WaitData once per file.
  //
  //   sender                                                 us (receiver)
  //   S  its parameters  -------------------------------->  WaitInit
  //                  <----------------------------------  Y  our parameters, the check agreed
  //   F  the name  -------------------------------------->  WaitFile: the file is created
  //                  <----------------------------------  Y
  //   D  data  ------------------------------------------>  WaitData: decoded and written
  //                  <----------------------------------  Y  ("Bytes received N")
  //   Z  ------------------------------------------------>  WaitData: the file is complete
  //                  <----------------------------------  Y
  //   B  ------------------------------------------------>  WaitFile: the batch is over
  //                  <----------------------------------  Y
  //   G "F"  (optional, block check 1) ------------------>  WaitFinish
  //                  <----------------------------------  Y
  //
  // A time-out or a damaged packet is answered with N for the sequence expected. A repeat of
  // the packet before (our ACK was lost) is acknowledged again and not used twice. Anything
  // else out of place is answered with N too; each wait counts its tries.
  enum class State { WaitInit, WaitFile, WaitData, WaitFinish, Done };

  State step(State state);
  State wait_init();
  State wait_file();
  State wait_data();
  State wait_finish();

  // Reads the next packet; false when the wait was answered (N sent, a try counted) or the
  // transfer ended. `check` 0 is the one agreed. Tries count per packet expected.
  bool next_packet(int check = 0);
  State after_wait() const;
  State out_of_place();
  State repeat_ack(bool with_parameters);
  State take_send_init();
  State open_file();
  State take_data();
  State end_of_file();
  void advance();
  void ack(unsigned seq, int check = 0);
  void send_parameters_ack(int check);
  State fail(KermitStatus status, std::string message = {});

  TransferProgress& progress_;
  FileSinkFactory& sinks_;
  kermit::Link link_;
  KermitResult result_;
  kermit::LocalInit local_;
  unsigned seq_ = 0;  // the sequence expected
  int tries_ = 0;
  int old_tries_ = 0;
  State state_ = State::WaitInit;
  std::unique_ptr<FileSink> sink_;
  uint64_t total_ = 0;  // bytes received in this transfer
};

}  // namespace kivra
