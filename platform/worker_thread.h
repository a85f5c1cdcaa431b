// The worker threads of a line (the serial and Telnet receivers, the transmit pacer): a thread
// that sleeps in poll(2) on a wake-up event and, when it has one, on its device or socket, and
// the stop flag that ends it. stop() raises the flag, wakes the thread and joins it, so once it
// returns nothing of the worker touches the descriptor any more.
#pragma once

#include <poll.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/wake_event.h"

namespace kivra {

class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread() { stop(); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs `body` on a new thread with a fresh wake-up; false when neither can be made.
  bool start(std::function<void()> body);
  // Ends the body and joins it. Idempotent.
  void stop();
  bool running() const { return thread_.joinable(); }

  // Any thread: ends the current wait early.
  void wake() { wake_.signal(); }
  // The body: true once stop() has been asked for.
  bool stopping() const { return stop_.load(); }
  // The body: waits until `watched` is ready (a null pointer or a negative fd watches nothing),
  // the thread is woken, or `timeout_ms` passes (-1: no limit). The wake-up is consumed.
  // False only when poll fails for a reason other than a signal.
  bool wait(pollfd* watched, int timeout_ms);

 private:
  std::thread thread_;
  WakeEvent wake_;
  std::atomic<bool> stop_{false};
};

}  // namespace kivra
