// A serial device on termios: open, line settings, DTR/RTS, break, purge and output queue.
// Used by the connection for the session's line and usable for any other port (the printer).
//
// Opening never creates or truncates anything and accepts only a character device that is a
// terminal, so a session naming a regular file can never get keystrokes written into it. The
// device is held exclusively (TIOCEXCL and an exclusive flock) while open.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kivra {

struct SessionSettings;

// The session's line values as stored: BaudRate, DataBits (5..8), Parity (0 none, 1 odd,
// 2 even, 3 mark, 4 space), StopBits (0 one, 1 one and a half, 2 two), FlowControl (0 software,
// 1 hardware, 2 none).
struct LineSettings {
  uint32_t baud_rate = 9600;
  uint32_t data_bits = 8;
  uint32_t parity = 0;
  uint32_t stop_bits = 0;
  uint32_t flow_control = 2;
};
LineSettings line_settings_of(const SessionSettings& settings);

inline constexpr uint32_t kFlowSoftware = 0;
inline constexpr uint32_t kFlowHardware = 1;

// The B constant of a rate in the product's list. 14400 has none: it is set through the
// "other speed" path. Nullopt for anything not in the list (0 included).
bool is_listed_baud_rate(uint32_t rate);
std::optional<speed_t> speed_constant(uint32_t rate);

// Makes `t` a raw line with these settings (speed excluded). False when a value has no termios
// meaning: data bits outside 5..8, a parity above 4, stop bits above 2.
bool apply_line_settings(termios& t, const LineSettings& line);

// The "other speed" path of termios2 (BOTHER), for rates without a B constant, and the speed
// read back from the device. Kept in a unit of their own: the kernel's termios2 header clashes
// with <termios.h>.
bool set_other_speed(int fd, uint32_t rate);
std::optional<uint32_t> read_line_speed(int fd);

// The few line controls that cannot be observed across a pty: a test replaces them.
class LineOperations {
 public:
  virtual ~LineOperations() = default;
  virtual void set_break(int fd, bool on) = 0;  // TIOCSBRK / TIOCCBRK
  // The modem lines (TIOCMGET: TIOCM_CD, TIOCM_DSR...); nothing where the device has none (a
  // pty). Any thread.
  virtual std::optional<int> modem_lines(int fd) = 0;
};
// The real ioctls.
LineOperations& system_line_operations();

class SerialPort {
 public:
  explicit SerialPort(LineOperations* line_ops = nullptr);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens and configures the device, raises DTR then RTS. False, with nothing left open, when
  // the device is missing, is not a terminal character device, is held by someone else, or the
  // settings cannot be applied.
  bool open(const std::string& path, const LineSettings& line);
  // Lowers DTR then RTS, purges both queues and closes.
  void close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Writes everything, waiting for room while the driver's queue is full. Gives up silently
  // when no byte can be written for kWriteStallMs (a line held by flow control forever, a pulled
  // adapter), so the caller is never stuck. Any thread.
  void write_all(std::span<const uint8_t> bytes);
  void write_byte(uint8_t byte) { write_all({&byte, 1}); }

  void set_break(bool on);
  // The modem lines of the open device, as LineOperations::modem_lines. Any thread.
  std::optional<int> modem_lines() const;
  // DTR up or down (a modem hangs up on DTR low); nothing on a pty.
  void set_dtr(bool on);
  // The driver's own XON/XOFF on output (IXON): the modem line's transmit-side soft flow.
  void set_output_flow(bool on);
  // The last open failed because another program holds the device.
  bool held_elsewhere() const { return held_elsewhere_; }
  void purge();
  size_t output_pending() const;  // TIOCOUTQ

  static constexpr int64_t kWriteStallMs = 5000;

 private:
  void set_modem_lines(int ioctl_request, int lines);

  LineOperations* line_ops_;
  int fd_ = -1;
  bool held_elsewhere_ = false;
};

}  // namespace kivra
