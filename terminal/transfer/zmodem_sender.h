// The ZMODEM sender: one object per transfer, sending one file or a batch in one session.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/transfer/transfer_io.h"
#include "terminal/transfer/zmodem.h"
#include "terminal/transfer/zmodem_errors.h"
#include "terminal/transfer/zmodem_frame.h"

namespace kivra {

class ZmodemSender {
 public:
  ZmodemSender(TransferChannel& channel, TransferProgress& progress, const ZmodemOptions& options = {});
  ZmodemSender(const ZmodemSender&) = delete;
  ZmodemSender& operator=(const ZmodemSender&) = delete;

  // Sends `files` in order (the sources stay owned by the caller) and ends the session.
  ZmodemResult send(const std::vector<FileSource*>& files);

 private:
  // A send, one file shown; a batch repeats SendZfile .. WaitZeofAnswer for each file.
  //
  //   us (sender)                                        receiver
  //   SendZrqinit       ZRQINIT  ----------------------->
  //   WaitZrinit                 <-----------------------  ZRINIT (buffer size, capabilities)
  //   SendZfile         ZFILE, name and size (ZCRCW) --->
  //   WaitZfileAnswer            <-----------------------  ZRPOS offset | ZSKIP
  //                                                          (the first ZRINIT here repeats an
  //                                                          earlier one and is let pass)
  //   SendData          ZDATA offset, ZCRCG ... ZCRCW -->
  //   WaitDataAnswer             <-----------------------  ZACK | ZRPOS (resend from there)
  //   SendZeof          ZEOF length ------------------->
  //   WaitZeofAnswer             <-----------------------  ZRINIT (done) | ZRPOS (data missing)
  //   SendZfin          ZFIN ------------------------->
  //   WaitZfinAnswer             <-----------------------  ZFIN
  //   SendOverAndOut    "OO" ------------------------->
  //
  // A wait that times out repeats its request; a ZRPOS while streaming ends the frame and the
  // data goes again from the receiver's offset, each subpacket acknowledged (ZCRCW) until the
  // next ZACK.
  enum class State {
    SendZrqinit, WaitZrinit,
    NextFile,
    SendZfile, WaitZfileAnswer,
    SendData, WaitDataAnswer,
    SendZeof, WaitZeofAnswer,
    SendZfin, WaitZfinAnswer,
    SendOverAndOut,
    Done,
  };

  State step(State state);
  State send_zrqinit();
  State wait_zrinit();
  State next_file();
  State send_zfile();
  State wait_zfile_answer();
  State send_data();
  State wait_data_answer();
  State send_zeof();
  State wait_zeof_answer();
  State send_zfin();
  State wait_zfin_answer();
  State send_over_and_out();

  // Reading and error handling shared by the waits.
  int read_header(zm::Header& header);
  State on_link_error(int error, State on_timeout, State on_bad);
  State retry(State again);
  State fail(int status, bool cancel_peer);
  // Streaming helpers.
  uint8_t frame_end_for_chunk() const;
  bool receiver_interrupts();
  int wait_output_drained();
  size_t next_chunk_size() const;
  State file_done(bool skipped);
  void note_receiver_at(uint64_t position);

  TransferChannel& channel_;
  TransferProgress& progress_;
  ZmodemOptions options_;
  zm::ZmodemLink link_;
  ZmodemResult result_;
  zm::TransferErrors errors_;

  const std::vector<FileSource*>* files_ = nullptr;
  size_t index_ = 0;  // the file being sent
  FileSource* file_ = nullptr;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  uint64_t receiver_at_ = 0;    // the furthest offset the receiver has confirmed
  uint64_t sent_in_frame_ = 0;
  bool recovery_ = false;       // after a ZRPOS: every subpacket waits for its ZACK
  bool line_damaged_ = false;   // a ZRPOS or a silence in this file: short subpackets
  bool zrinit_passed_ = false;  // a ZRINIT after this ZFILE was let pass as a late repeat
  int interrupt_score_ = 0;     // stray bytes from the receiver during this frame
  int64_t wait_until_ = 0;      // when the current wait for an answer runs out
  uint16_t receiver_buffer_ = 0;
  uint8_t receiver_flags_ = 0;
  std::array<uint8_t, zm::kSendChunk> chunk_{};
};

}  // namespace kivra
