#include "terminal/connection/telnet/telnet_receiver.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>

#include "platform/clock.h"

namespace kivra {
namespace {

constexpr intptr_t kDataLParam = 1;
constexpr short kInputEvents = POLLIN | POLLPRI | POLLHUP | POLLERR | POLLNVAL;
constexpr short kOutputEvents = POLLOUT | POLLHUP | POLLERR | POLLNVAL;

}  // namespace

bool TelnetReceiver::start(int fd) {
  stop();
  if (!wake_.open()) return false;
  fd_ = fd;
  stop_.store(false);
  read_armed_.store(true);
  write_deadline_.store(0);
  if (!start_thread(thread_, [this] { run(); })) {
    wake_.close();
    return false;
  }
  return true;
}

void TelnetReceiver::stop() {
  if (thread_.joinable()) {
    stop_.store(true);
    wake();
    thread_.join();
  }
  wake_.close();
  fd_ = -1;
}

void TelnetReceiver::rearm_read() {
  if (!read_armed_.exchange(true)) wake();
}

void TelnetReceiver::watch_write(int64_t deadline_ms) {
  if (write_deadline_.exchange(deadline_ms) != deadline_ms) wake();
}

void TelnetReceiver::wake() {
  wake_.signal();
}

void TelnetReceiver::drain_wake() {
  wake_.drain();
}

// Until the write deadline (one past it, so that the deadline has really passed), else forever.
int TelnetReceiver::poll_timeout() const {
  const int64_t deadline = write_deadline_.load();
  if (deadline == 0) return -1;
  return static_cast<int>(std::clamp<int64_t>(deadline - monotonic_ms() + 1, 0, INT_MAX));
}

// A write wake is due when the socket takes data (or failed) or the deadline passed. Cleared
// only if the window thread has not asked again meanwhile.
bool TelnetReceiver::take_write_wake(short revents) {
  int64_t deadline = write_deadline_.load();
  if (deadline == 0) return false;
  if ((revents & kOutputEvents) == 0 && monotonic_ms() <= deadline) return false;
  return write_deadline_.compare_exchange_strong(deadline, 0);
}

void TelnetReceiver::run() {
  while (!stop_.load()) {
    short events = 0;
    if (read_armed_.load()) events |= POLLIN;
    if (write_deadline_.load() != 0) events |= POLLOUT;
    // A negative fd is ignored by poll: with nothing asked, only the eventfd is watched.
    std::array<pollfd, 2> fds{{{wake_.fd(), POLLIN, 0}, {events != 0 ? fd_ : -1, events, 0}}};
    if (poll(fds.data(), fds.size(), poll_timeout()) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) drain_wake();
    if (stop_.load()) break;
    const short revents = fds[1].revents;
    bool post = (revents & kInputEvents) != 0 && read_armed_.exchange(false);
    post = take_write_wake(revents) || post;
    if (post) poster_.post(UserMessage::DataArrived, 0, kDataLParam);
  }
}

}  // namespace kivra
