// The shared ending of ZMODEM transfers; see zmodem_errors.h.
#include "terminal/transfer/zmodem_errors.h"

#include <utility>

namespace kivra::zm {

bool TransferErrors::survive(int link_error) {
  switch (link_error) {
    case kLinkCancelled:
      cancelled();
      return false;
    case kLinkClosed:
    case kLinkAbort:
      // No CAN bytes here: the peer has already aborted or the line is closed.
      fail(kZmodemAbortFromHost, false);
      return false;
    case kLinkTimeout:
      // Checked before the budget, so a long silence ends as kZmodemTimeout, not as too many
      // errors.
      if (link_.silent_too_long()) {
        fail(kZmodemTimeout, true);
        return false;
      }
      return spend();
    // Damaged or oversized frames, such as kLinkBad and kLinkOverflow, cost one error each.
    default:
      return spend();
  }
}

bool TransferErrors::spend() {
  if (++count_ <= kBudget) return true;
  fail(kZmodemTooManyErrors, true);
  return false;
}

void TransferErrors::fail(int status, bool cancel_peer, std::string message) {
  result_.status = status;
  result_.message = std::move(message);
  if (cancel_peer) {
    link_.send_cancel();
    // Must follow the CAN bytes: it drops what the peer still sends until it stops.
    link_.discard_input(kCancelDiscardMs);
  }
}

}  // namespace kivra::zm
