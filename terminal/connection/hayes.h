// The command side of a Hayes-compatible modem on a serial descriptor: command lines out,
// result codes back, verbose ("CONNECT 9600") or numeric ("1"). Lines the modem echoes are
// passed over. Used by the dialer's thread and by the hang-up; waits end early when the
// worker thread they run on is asked to stop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/worker_thread.h"

namespace kivra {

enum class HayesResult { None, Ok, Connect, Ring, Ringing, NoCarrier, Error, NoDialTone, Busy, NoAnswer };

// The result code a line from the modem carries; None for any other line.
HayesResult parse_hayes_result(std::string_view line);

inline constexpr int kHayesGuardMs = 1000;  // the escape guard time (S12 = 50)

class HayesChannel {
 public:
  // `worker` is the thread the waits run on, or null on the window thread.
  HayesChannel(int fd, WorkerThread* worker) : fd_(fd), worker_(worker) {}

  // Writes the command line and its CR (or `text` as it is, when `raw`).
  bool send(std::string_view text, bool raw = false);
  // The next result code within `timeout_ms`; None when none came (or the worker is stopping).
  // Intermediate ones (RING, RINGING) are returned like the others.
  HayesResult await_result(int timeout_ms);
  // Waits `ms`, reading nothing; false when the worker is stopping.
  bool pause(int ms);
  // What the modem sent after the last result line: data, once the modem is on line.
  // Waits briefly for the LF that may end the result line.
  std::vector<uint8_t> take_rest();

 private:
  bool next_line(std::string& line);
  bool fill(int timeout_ms);

  int fd_;
  WorkerThread* worker_;
  std::string buffer_;
};

}  // namespace kivra
