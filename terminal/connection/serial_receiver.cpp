#include "terminal/connection/serial_receiver.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace kivra {
namespace {

constexpr intptr_t kDataLParam = 1;
constexpr short kTroubleEvents = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

bool SerialReceiver::start(int fd) {
  stop();
  fd_ = fd;
  lost_.store(false);
  room_wanted_.store(false);
  return worker_.start([this] { run(); });
}

void SerialReceiver::stop() {
  worker_.stop();
  fd_ = -1;
}

void SerialReceiver::room_freed() {
  if (room_wanted_.exchange(false)) worker_.wake();
}

// With the ring full, announce that room is wanted, then look again: a take that ran between
// the first look and the announcement would otherwise never wake us.
bool SerialReceiver::wait_for_room() {
  if (ring_.free_space() > 0) return true;
  room_wanted_.store(true);
  if (ring_.free_space() > 0) {
    room_wanted_.store(false);
    return true;
  }
  return false;
}

void SerialReceiver::run() {
  while (!worker_.stopping()) {
    const bool room = wait_for_room();
    // While the ring is full only the wake-up is watched, so even a hung-up device cannot
    // make this loop spin.
    pollfd device{room ? fd_ : -1, POLLIN, 0};
    if (!worker_.wait(&device, -1)) break;
    if (worker_.stopping()) break;
    if (device.revents == 0) continue;
    const PumpResult result = pump(device.revents);
    if (result == PumpResult::Lost) {
      lost_.store(true);
      poster_.post(UserMessage::DataArrived, 0, kDataLParam);
      break;
    }
    if (result == PumpResult::Stored) poster_.post(UserMessage::DataArrived, 0, kDataLParam);
  }
}

// One read of what the device holds, at most the free space of the ring, into the ring.
SerialReceiver::PumpResult SerialReceiver::pump(short revents) {
  const size_t wanted = std::min(read_buffer_.size(), ring_.free_space());
  const ssize_t got = ::read(fd_, read_buffer_.data(), wanted);
  if (got > 0) {
    ring_.put(read_buffer_.data(), static_cast<size_t>(got));
    flow_.after_put(ring_.count());
    return PumpResult::Stored;
  }
  // A tty reads 0 only at hang-up. EAGAIN is a spurious wake-up, unless the device also
  // reported trouble and holds nothing: then it is gone.
  if (got == 0) return PumpResult::Lost;
  if (errno == EINTR) return PumpResult::Nothing;
  if (errno == EAGAIN) return (revents & kTroubleEvents) != 0 ? PumpResult::Lost : PumpResult::Nothing;
  return PumpResult::Lost;  // EIO, ENXIO, ENODEV: the device went away
}

}  // namespace kivra
