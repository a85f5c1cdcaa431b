/*
 * Wraps an eventfd counter whose signals add one and wake a poller, and turns a failed thread
 * launch into a false result.
 */
#include "platform/wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace kivra {

bool WakeEvent::open() {
  close();
  fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd_ >= 0;
}

void WakeEvent::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void WakeEvent::signal() {
  if (fd_ < 0) return;
  const uint64_t one = 1;
  (void)::write(fd_, &one, sizeof one);
}

// One read takes the whole count and zeroes it, so three earlier signals cost one wake-up.
void WakeEvent::drain() {
  uint64_t value = 0;
  (void)::read(fd_, &value, sizeof value);
}

bool start_thread(std::thread& thread, std::function<void()> body) {
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace kivra
