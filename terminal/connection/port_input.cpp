/*
 * Ties the receive ring, the XON/XOFF state and the receiver thread together for one open device.
 * start() builds a new ring and receiver on the caller's descriptor, take() drains the ring and
 * then tells flow control and receiver about the room, and stop() drops both. The flow object is
 * kept across restarts.
 */
#include "terminal/connection/port_input.h"

#include "terminal/receive/receive_ring.h"
#include "terminal/connection/serial_receiver.h"
#include "terminal/connection/soft_flow.h"

namespace kivra {

PortInput::PortInput(Poster& poster, std::function<void(uint8_t)> send_flow)
    : poster_(poster), flow_(std::make_unique<SoftFlow>(std::move(send_flow))) {}

PortInput::~PortInput() { stop(); }

bool PortInput::start(int fd, std::span<const uint8_t> first) {
  stop();
  ring_ = std::make_unique<ReceiveRing>();
  (void)ring_->put(first.data(), first.size());
  flow_->reset();
  receiver_ = std::make_unique<SerialReceiver>(*ring_, *flow_, poster_);
  if (!receiver_->start(fd)) {
    stop();
    return false;
  }
  // The receiver posts only for bytes it reads itself, so bytes handed in need a post of their
  // own.
  if (!first.empty()) poster_.post(UserMessage::DataArrived, 0, 1);
  return true;
}

// The receiver first: no thread touches the ring or the device once this returns.
void PortInput::stop() {
  receiver_.reset();
  ring_.reset();
}

void PortInput::set_soft_flow(bool enabled) { flow_->set_enabled(enabled); }

size_t PortInput::take(uint8_t* dest, size_t capacity) {
  if (!ring_) return 0;
  const size_t taken = ring_->take(dest, capacity);
  flow_->after_take(ring_->count());
  receiver_->room_freed();
  return taken;
}

size_t PortInput::pending() const { return ring_ ? ring_->count() : 0; }

bool PortInput::lost() const { return receiver_ && receiver_->line_lost(); }

}  // namespace kivra
