// How a ZMODEM transfer ends, the same for the sender and the receiver: what a failed read
// means, the error budget, and a failure that tells the peer with CAN bytes.
#pragma once

#include <string>

#include "terminal/transfer/zmodem.h"
#include "terminal/transfer/zmodem_frame.h"

namespace kivra::zm {

class TransferErrors {
 public:
  // The errors a transfer may make before it gives up, counted since the last progress: a long
  // transfer over a noisy line keeps going as long as it gets somewhere between its errors.
  static constexpr int kBudget = 25;  // the 26th error in a row ends the transfer
  static constexpr int64_t kCancelDiscardMs = 500;

  TransferErrors(ZmodemLink& link, ZmodemResult& result) : link_(link), result_(result) {}

  // A read that gave a LinkError: true when the transfer may try again (one error spent),
  // false when it has ended (the peer's abort, a closed line, Cancel, a peer silent for too
  // long, or the budget spent).
  bool survive(int link_error);
  // One error: false when that was one too many and the transfer has ended.
  bool spend();
  // Progress was made: the budget starts again.
  void refill() { count_ = 0; }
  // Ends the transfer with `status` (and `message`, else the status's text). With
  // `cancel_peer` 25 CAN bytes go out and input is dropped for half a second.
  void fail(int status, bool cancel_peer, std::string message = {});
  void cancelled() { fail(kZmodemCancelled, true); }

 private:
  ZmodemLink& link_;
  ZmodemResult& result_;
  int count_ = 0;
};

}  // namespace kivra::zm
