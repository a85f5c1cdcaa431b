// The Telnet receiver thread. It blocks in poll(2) on the socket and on an eventfd and posts
// UM_DATA_ARRIVED (wParam 0, lParam 1); it never reads or writes the socket itself, the window
// thread does (TelnetClient::read).
//
// One post per readiness: after posting that input waits, the thread stops watching for input
// until the window thread has read and calls rearm_read(). A full send queue works the same
// way: watch_write() asks for one post when the socket takes data again, or when the deadline
// passes, whichever comes first. While nothing is asked the socket is left out of the poll set,
// so even a hung-up socket cannot make the loop spin.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/messages.h"
#include "platform/worker_thread.h"

namespace kivra {

class TelnetReceiver {
 public:
  // `clock` gives the monotonic milliseconds that write deadlines are measured in.
  TelnetReceiver(Poster& poster, std::function<int64_t()> clock) : poster_(poster), clock_(std::move(clock)) {}
  ~TelnetReceiver() { stop(); }
  TelnetReceiver(const TelnetReceiver&) = delete;
  TelnetReceiver& operator=(const TelnetReceiver&) = delete;

  // Starts watching `fd` for input; it stays owned by the caller and open until stop() returns.
  bool start(int fd);
  // Releases the wait and joins the thread. Idempotent.
  void stop();

  // Window thread, after a read found nothing more: post again once input waits.
  void rearm_read();
  // Window thread: post once the socket can take more data, or when the monotonic clock has
  // passed `deadline_ms`.
  void watch_write(int64_t deadline_ms);
  void unwatch_write() { write_deadline_.store(0); }

 private:
  void run();
  int poll_timeout() const;
  bool take_write_wake(short revents);

  Poster& poster_;
  std::function<int64_t()> clock_;
  int fd_ = -1;
  WorkerThread worker_;
  std::atomic<bool> read_armed_{false};
  std::atomic<int64_t> write_deadline_{0};  // 0: no write wake wanted
};

}  // namespace kivra
