// Places a call on a Hayes-compatible modem, on a worker thread of its own so the window goes
// on meanwhile: Kivra's set-up command (echo off, verbose result codes on), the modem's
// initialisation string, then the dial, up to the first final result code. The call counts as
// placed only when the modem answered the dial; CONNECT leaves the modem on line with the
// device ready to become the data port, anything else ends the attempt (DTR dropped for 1 s).
//
// The thread only records what happened and posts UM_DATA_ARRIVED; the window thread takes the
// events with take_events() and, once the call is connected, the host's first bytes with
// take_data().
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/worker_thread.h"

namespace kivra {

inline constexpr int kModemCommandMs = 3000;  // for each set-up command
inline constexpr int kModemDialMs = 60000;    // for the dial's result
inline constexpr int kModemDtrDropMs = 1000;

// The set-up command: echo off, result codes on and verbose.
inline constexpr std::string_view kModemSetupCommand = "ATE0Q0V1";

struct DialEvent {
  enum class Kind {
    Status,     // the dialing dialog's text
    Notice,     // a message box: `title` and `text`
    Connected,  // on line: the device is the data port now
    Failed,     // the attempt is over; the device may be closed
  };
  Kind kind = Kind::Status;
  std::u16string text;
  std::u16string title;
};

class ModemDialer {
 public:
  explicit ModemDialer(Poster& poster) : poster_(poster) {}
  ~ModemDialer() { stop(); }
  ModemDialer(const ModemDialer&) = delete;
  ModemDialer& operator=(const ModemDialer&) = delete;

  // Starts the call on `fd` (open, non-blocking, owned by the caller until stop() returns).
  // `number` is a translated dial string, shown as it is in the status texts.
  bool start(int fd, std::string init, std::string number);
  // Gives the attempt up and joins the thread. Idempotent.
  void stop();

  std::vector<DialEvent> take_events();
  std::vector<uint8_t> take_data();

 private:
  void run();
  void add(DialEvent event);
  void status(std::u16string text) { add({DialEvent::Kind::Status, std::move(text), {}}); }
  void fail();

  Poster& poster_;
  WorkerThread worker_;
  int fd_ = -1;
  std::string init_;
  std::string number_;
  std::mutex mutex_;
  std::vector<DialEvent> events_;  // guarded by mutex_
  std::vector<uint8_t> data_;      // guarded by mutex_
};

// The dialog's "Status: Busy '<number>'" and its relatives.
std::u16string dial_status_text(std::u16string_view what, std::string_view number);

}  // namespace kivra
