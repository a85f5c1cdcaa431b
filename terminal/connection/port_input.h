// The receive side of an open serial device, shared by the direct serial line and the modem's
// data port: the receive ring, Kivra's receive-side XON/XOFF and the receiver thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/messages.h"

namespace kivra {

class ReceiveRing;
class SerialReceiver;
class SoftFlow;

class PortInput {
 public:
  // `send_flow` writes XON or XOFF to the device, from either thread.
  PortInput(Poster& poster, std::function<void(uint8_t)> send_flow);
  ~PortInput();
  PortInput(const PortInput&) = delete;
  PortInput& operator=(const PortInput&) = delete;

  // A fresh ring holding `first` (bytes already read from the device), and the receiver on
  // `fd`, which stays open until stop(). False, with nothing running, when no thread starts.
  bool start(int fd, std::span<const uint8_t> first = {});
  void stop();
  bool running() const { return receiver_ != nullptr; }

  void set_soft_flow(bool enabled);
  // Up to `capacity` bytes from the ring, then the XON check and the receiver's room.
  size_t take(uint8_t* dest, size_t capacity);
  size_t pending() const;
  // The device went away (the far end closed, an adapter was pulled).
  bool lost() const;

 private:
  Poster& poster_;
  std::unique_ptr<SoftFlow> flow_;
  std::unique_ptr<ReceiveRing> ring_;
  std::unique_ptr<SerialReceiver> receiver_;
};

}  // namespace kivra
