// The wake-up a worker thread polls beside its device or socket: an eventfd that any thread
// signals and the worker drains. Closing it is the owner's job once the worker has ended.
#pragma once

#include <functional>
#include <thread>

namespace kivra {

class WakeEvent {
 public:
  WakeEvent() = default;
  ~WakeEvent() { close(); }
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  bool open();   // a fresh eventfd (non-blocking, close-on-exec); false when none can be made
  void close();  // idempotent
  void signal(); // any thread; nothing when closed
  void drain();  // the worker, after poll saw it readable
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Starts `thread` running `body`; false (and `thread` left empty) when no thread can be made.
bool start_thread(std::thread& thread, std::function<void()> body);

}  // namespace kivra
