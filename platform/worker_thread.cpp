/*
 * Runs one body at a time on a thread that sleeps in poll, pairing a stop flag with a wake-up so
 * it can be ended promptly.
 */
#include "platform/worker_thread.h"

#include <errno.h>

#include <array>

namespace kivra {

bool WorkerThread::start(std::function<void()> body) {
  stop();
  if (!wake_.open()) return false;
  stop_.store(false);
  if (!start_thread(thread_, std::move(body))) {
    wake_.close();
    return false;
  }
  return true;
}

void WorkerThread::stop() {
  if (thread_.joinable()) {
    // Raised before the signal, so the woken body already finds stopping() true.
    stop_.store(true);
    wake_.signal();
    thread_.join();
  }
  wake_.close();
}

bool WorkerThread::wait(pollfd* watched, int timeout_ms) {
  // poll skips a negative fd, so the second slot is inert by default.
  std::array<pollfd, 2> fds{{{wake_.fd(), POLLIN, 0}, {-1, 0, 0}}};
  if (watched != nullptr) fds[1] = {watched->fd, watched->events, 0};
  const int ready = poll(fds.data(), fds.size(), timeout_ms);
  if (watched != nullptr) watched->revents = ready > 0 ? fds[1].revents : 0;
  if (ready < 0) return errno == EINTR;
  if (fds[0].revents != 0) wake_.drain();
  return true;
}

}  // namespace kivra
