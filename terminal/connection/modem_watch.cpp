#include "terminal/connection/modem_watch.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/clock.h"

namespace kivra {
namespace {

constexpr intptr_t kDataLParam = 1;

bool line_end(uint8_t byte) { return byte == '\r' || byte == '\n'; }

}  // namespace

void NoCarrierFilter::reset() {
  line_start_ = true;
  matched_ = 0;
  ended_ = false;
}

size_t NoCarrierFilter::release(uint8_t* dest) {
  std::memcpy(dest, kNoCarrierLine.data(), matched_);
  return std::exchange(matched_, 0);
}

// The held bytes are the start of kNoCarrierLine, so they need no store of their own. The
// input moves up by their count first: the host's bytes then never overtake the ones still to
// be read.
size_t NoCarrierFilter::filter(uint8_t* bytes, size_t count, size_t capacity) {
  if (ended_ || capacity < matched_) return 0;
  const size_t first = matched_;
  count = std::min(count, capacity - first);  // the caller leaves the room; never cut
  std::memmove(bytes + first, bytes, count);
  size_t out = 0;
  for (size_t in = first; in < first + count; ++in) {
    const uint8_t byte = bytes[in];
    if (matched_ == kNoCarrierLine.size() && line_end(byte)) {
      matched_ = 0;
      ended_ = true;
      return out;
    }
    if ((matched_ > 0 || line_start_) && matched_ < kNoCarrierLine.size() &&
        byte == static_cast<uint8_t>(kNoCarrierLine[matched_])) {
      ++matched_;
      continue;
    }
    if (matched_ > 0) out += release(bytes + out);
    bytes[out++] = byte;
    line_start_ = line_end(byte);
  }
  return out;
}

bool CarrierWatch::start(ModemLines lines) {
  stop();
  lines_ = std::move(lines);
  lost_.store(false);
  post_due_ms_.store(0);
  const std::optional<int> now = lines_ ? lines_() : std::nullopt;
  watching_.store(now.has_value() && (*now & TIOCM_CD) != 0);
  return worker_.start([this] { run(); });
}

void CarrierWatch::stop() { worker_.stop(); }

void CarrierWatch::post_after(int ms) {
  const int64_t due = monotonic_ms() + ms;
  const int64_t asked = post_due_ms_.load();
  if (asked != 0 && asked <= due) return;
  post_due_ms_.store(due);
  worker_.wake();
}

// Sleeps until the next DCD look or the asked-for post, whichever comes first; without either
// it sleeps until woken.
void CarrierWatch::run() {
  while (!worker_.stopping()) {
    const int64_t due = post_due_ms_.load();
    int timeout = watching_.load() ? kCarrierPollMs : -1;
    if (due != 0) {
      const int until_due = static_cast<int>(std::clamp<int64_t>(due - monotonic_ms(), 0, kHeldBytesMs));
      timeout = timeout < 0 ? until_due : std::min(timeout, until_due);
    }
    if (!worker_.wait(nullptr, timeout) || worker_.stopping()) break;
    if (watching_.load()) {
      const std::optional<int> lines = lines_();
      if (!lines || (*lines & TIOCM_CD) == 0) {
        watching_.store(false);
        lost_.store(true);
        poster_.post(UserMessage::DataArrived, 0, kDataLParam);
      }
    }
    // A request made meanwhile for a later time stays.
    if (int64_t asked = post_due_ms_.load(); asked != 0 && monotonic_ms() >= asked &&
                                             post_due_ms_.compare_exchange_strong(asked, 0)) {
      poster_.post(UserMessage::DataArrived, 0, kDataLParam);
    }
  }
}

}  // namespace kivra
