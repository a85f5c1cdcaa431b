#include "terminal/connection/telnet/telnet_receiver.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>


namespace kivra {
namespace {

constexpr intptr_t kDataLParam = 1;
constexpr short kInputEvents = POLLIN | POLLPRI | POLLHUP | POLLERR | POLLNVAL;
constexpr short kOutputEvents = POLLOUT | POLLHUP | POLLERR | POLLNVAL;

}  // namespace

bool TelnetReceiver::start(int fd) {
  stop();
  fd_ = fd;
  read_armed_.store(true);
  write_deadline_.store(0);
  return worker_.start([this] { run(); });
}

void TelnetReceiver::stop() {
  worker_.stop();
  fd_ = -1;
}

void TelnetReceiver::rearm_read() {
  if (!read_armed_.exchange(true)) worker_.wake();
}

void TelnetReceiver::watch_write(int64_t deadline_ms) {
  if (write_deadline_.exchange(deadline_ms) != deadline_ms) worker_.wake();
}

// Until the write deadline (one past it, so that the deadline has really passed), else forever.
int TelnetReceiver::poll_timeout() const {
  const int64_t deadline = write_deadline_.load();
  if (deadline == 0) return -1;
  return static_cast<int>(std::clamp<int64_t>(deadline - clock_() + 1, 0, INT_MAX));
}

// A write wake is due when the socket takes data (or failed) or the deadline passed. Cleared
// only if the window thread has not asked again meanwhile.
bool TelnetReceiver::take_write_wake(short revents) {
  int64_t deadline = write_deadline_.load();
  if (deadline == 0) return false;
  if ((revents & kOutputEvents) == 0 && clock_() <= deadline) return false;
  return write_deadline_.compare_exchange_strong(deadline, 0);
}

void TelnetReceiver::run() {
  while (!worker_.stopping()) {
    short events = 0;
    if (read_armed_.load()) events |= POLLIN;
    if (write_deadline_.load() != 0) events |= POLLOUT;
    // With nothing asked, only the wake-up is watched.
    pollfd socket{events != 0 ? fd_ : -1, events, 0};
    if (!worker_.wait(&socket, poll_timeout())) break;
    if (worker_.stopping()) break;
    const short revents = socket.revents;
    bool post = (revents & kInputEvents) != 0 && read_armed_.exchange(false);
    post = take_write_wake(revents) || post;
    if (post) poster_.post(UserMessage::DataArrived, 0, kDataLParam);
  }
}

}  // namespace kivra
