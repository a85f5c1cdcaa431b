// The ZMODEM receiver: one object per transfer, receiving every file the sender offers into
// sinks from the caller's factory (which names them). It always opens with ZRINIT, so it can
// start after ZmodemAutostart has already taken the beginning of the sender's ZRQINIT.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "terminal/transfer/transfer_io.h"
#include "terminal/transfer/zmodem.h"
#include "terminal/transfer/zmodem_errors.h"
#include "terminal/transfer/zmodem_frame.h"

namespace kivra {

class ZmodemReceiver {
 public:
  ZmodemReceiver(TransferChannel& channel, TransferProgress& progress, FileSinkFactory& sinks,
                 const ZmodemOptions& options = {});
  ZmodemReceiver(const ZmodemReceiver&) = delete;
  ZmodemReceiver& operator=(const ZmodemReceiver&) = delete;

  ZmodemResult receive();

 private:
  // A receive, one file shown; a batch goes round from ZRINIT once per file.
  //
  //   sender                                             us (receiver)
  //                  <------------------------------  ZRINIT        SendZrinit
  //   ZFILE, name and size  ------------------------>               WaitFile
  //     (or ZSINIT ------------------------------->  answered ZACK, WaitFile again)
  //                  <------------------------------  ZRPOS offset  SendZrpos
  //   ZDATA offset  -------------------------------->               WaitData
  //   subpackets ZCRCG ... --------------------------->             ReceiveData
  //                  <------------------------------  ZACK (after ZCRCQ and ZCRCW)
  //   ZEOF length  --------------------------------->               WaitData: file complete
  //                  <------------------------------  ZRINIT        SendZrinit
  //   ZFIN  ----------------------------------------->              WaitFile
  //                  <------------------------------  ZFIN          SendZfin
  //   "OO"  ----------------------------------------->              WaitOverAndOut
  //
  // Anything out of place (a damaged header or subpacket, a ZDATA at another offset than ours,
  // a silence) is answered by repeating our last request: ZRINIT before a file, ZRPOS with our
  // offset during one.
  enum class State {
    SendZrinit, WaitFile,
    SendZrpos, WaitData,
    ReceiveData,
    SendZfin, WaitOverAndOut,
    Done,
  };

  State step(State state);
  State send_zrinit();
  State wait_file();
  State send_zrpos();
  State wait_data();
  State receive_data();
  State send_zfin();
  State wait_over_and_out();

  State take_file_info();
  State take_sender_init();
  State open_file(size_t info_size);
  State finish_file();
  bool write_out();
  int64_t time_left();
  State on_link_error(int error, State again);
  State retry(State again);
  State fail(int status, bool cancel_peer, std::string message = {});

  TransferChannel& channel_;
  TransferProgress& progress_;
  FileSinkFactory& sinks_;
  ZmodemOptions options_;
  zm::ZmodemLink link_;
  ZmodemResult result_;
  zm::TransferErrors errors_;

  std::unique_ptr<FileSink> sink_;
  uint64_t position_ = 0;
  bool recovering_ = false;  // a ZRPOS is out: old data may still be arriving
  int64_t wait_until_ = 0;  // when the current wait for the sender runs out
  std::array<uint8_t, zm::kMaxSubpacket> data_{};
  // A file's data is decoded into this buffer and written when it is nearly full and at ZEOF,
  // so the disk sees a few large writes instead of one per subpacket.
  static constexpr size_t kWriteBuffer = 64 * 1024;
  std::vector<uint8_t> unwritten_;
  size_t unwritten_size_ = 0;
};

// The name and size of a ZFILE subpacket: the text up to the first NUL, and the decimal
// number after it (other fields are ignored). Exposed for tests.
struct ZmodemFileInfo {
  std::string name;
  uint64_t size = 0;
};
ZmodemFileInfo zmodem_parse_file_info(const uint8_t* data, size_t size);

}  // namespace kivra
