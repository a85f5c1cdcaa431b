/*
 * Turns the ring's fill level into at most one outstanding XOFF; from 24000 through 43200 neither
 * check sends anything, so small swings around one limit do not repeat control bytes.
 */
#include "terminal/connection/soft_flow.h"

namespace kivra {

bool SoftFlow::xoff_sent() const {
  std::lock_guard lock(mutex_);
  return xoff_sent_;
}

void SoftFlow::reset() {
  std::lock_guard lock(mutex_);
  xoff_sent_ = false;
}

void SoftFlow::after_put(size_t count) {
  if (!enabled_.load() || count <= kXoffAbove) return;
  std::lock_guard lock(mutex_);
  if (xoff_sent_) return;
  send_(kXoff);
  xoff_sent_ = true;
}

void SoftFlow::after_take(size_t count) {
  if (count >= kXonBelow) return;
  std::lock_guard lock(mutex_);
  if (!xoff_sent_) return;
  send_(kXon);
  xoff_sent_ = false;
}

}  // namespace kivra
