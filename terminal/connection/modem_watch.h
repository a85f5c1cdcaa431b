// What ends a connected modem call from the modem's side, besides the device going away.
//
// NoCarrierFilter: once on line the modem is quiet until the carrier goes; then it is back in
// command mode and says so with its verbose result line "NO CARRIER" (the dialer asked for
// verbose codes). The filter passes the host's bytes on and takes that line out of them: a
// "NO CARRIER" at the start of a line (after CR or LF, or right after CONNECT) and ended by CR
// or LF ends the call, and nothing after it is the host's. The bytes of a possible start of
// that line are held back until they tell, or until release() lets them go.
//
// CarrierWatch: a thread for the connected call. Where the device reports its modem lines
// (TIOCMGET; a pty does not) and DCD is up when the call connects, it reads DCD every
// kCarrierPollMs and records the carrier as lost when DCD goes down. (A thread blocked in
// TIOCMIWAIT cannot be released without a signal, so the lines are read instead.) It also
// posts UM_DATA_ARRIVED when the filter's held bytes are due.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "platform/messages.h"
#include "platform/worker_thread.h"

namespace kivra {

inline constexpr std::string_view kNoCarrierLine = "NO CARRIER";
inline constexpr int kCarrierPollMs = 100;
inline constexpr int kHeldBytesMs = 100;  // how long a possible "NO CARRIER" start is held back

class NoCarrierFilter {
 public:
  // Most bytes held back at once: the line itself.
  static constexpr size_t kMaxHeld = kNoCarrierLine.size();

  // A new call: at the start of a line, nothing held.
  void reset();
  // Filters the `count` bytes at `bytes` in place; the count of host bytes now at the front
  // of the buffer. Bytes held back earlier may come out first, so `capacity` must leave room
  // for held() more (input that does not fit is not read).
  size_t filter(uint8_t* bytes, size_t count, size_t capacity);
  // The held bytes are host text after all: they go out at the front of `dest` (room for held()).
  size_t release(uint8_t* dest);
  size_t held() const { return matched_; }
  // The modem said "NO CARRIER": the call is over.
  bool ended() const { return ended_; }

 private:
  bool line_start_ = true;
  size_t matched_ = 0;  // bytes of kNoCarrierLine seen at the start of this line, held back
  bool ended_ = false;
};

class CarrierWatch {
 public:
  // The device's modem lines (TIOCM_ bits), or nothing where it has none. Any thread.
  using ModemLines = std::function<std::optional<int>()>;

  explicit CarrierWatch(Poster& poster) : poster_(poster) {}
  ~CarrierWatch() { stop(); }
  CarrierWatch(const CarrierWatch&) = delete;
  CarrierWatch& operator=(const CarrierWatch&) = delete;

  // Starts the thread; DCD is watched when `lines` reports it up now. False when no thread
  // starts.
  bool start(ModemLines lines);
  void stop();
  // DCD is watched (the device reports it, and it was up at the start).
  bool watching_carrier() const { return watching_.load(); }
  // DCD went down.
  bool carrier_lost() const { return lost_.load(); }
  // Window thread: a UM_DATA_ARRIVED in `ms`, unless one is asked for sooner already.
  void post_after(int ms);

 private:
  void run();

  Poster& poster_;
  ModemLines lines_;
  WorkerThread worker_;
  std::atomic<bool> watching_{false};
  std::atomic<bool> lost_{false};
  std::atomic<int64_t> post_due_ms_{0};  // 0: none asked for
};

}  // namespace kivra
