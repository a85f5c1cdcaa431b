// The serial receiver thread: waits in poll(2) on the device and on an eventfd, moves what the
// device holds into the receive ring and posts UM_DATA_ARRIVED. It never touches the screen.
//
// When the ring is full it stops watching the device for input until the window thread has
// taken bytes and woken it, so the kernel's buffer, XOFF or RTS hold the host back and nothing
// unread is overwritten. When the device goes away (the far end of a pty closes, an adapter is
// pulled) it records the line as lost, posts once more and ends; it never spins on a dead fd.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/messages.h"
#include "terminal/receive/receive_ring.h"
#include "terminal/connection/soft_flow.h"
#include "platform/worker_thread.h"

namespace kivra {

class SerialReceiver {
 public:
  SerialReceiver(ReceiveRing& ring, SoftFlow& flow, Poster& poster) : ring_(ring), flow_(flow), poster_(poster) {}
  ~SerialReceiver() { stop(); }
  SerialReceiver(const SerialReceiver&) = delete;
  SerialReceiver& operator=(const SerialReceiver&) = delete;

  // Starts watching `fd`, which stays owned by the caller and open until stop() returns.
  bool start(int fd);
  // Releases the wait and joins the thread. Idempotent.
  void stop();

  // Window thread, after each take: wakes the thread if it waits for room.
  void room_freed();

  // The device went away; set before the last post.
  bool line_lost() const { return lost_.load(); }

 private:
  enum class PumpResult { Stored, Nothing, Lost };

  void run();
  bool wait_for_room();
  PumpResult pump(short revents);

  ReceiveRing& ring_;
  SoftFlow& flow_;
  Poster& poster_;
  int fd_ = -1;
  WorkerThread worker_;
  std::atomic<bool> room_wanted_{false};
  std::atomic<bool> lost_{false};
  std::array<uint8_t, kReceiveReadSize> read_buffer_{};
};

}  // namespace kivra
