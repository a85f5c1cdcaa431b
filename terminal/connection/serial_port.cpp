/*
 * Opens, configures and drives one terminal device through termios and ioctls. open() checks the
 * settings, takes the device exclusively, applies line values and speed, and raises the control
 * lines; from then on fd_ holds the descriptor until close() lowers the lines and gives the device
 * up. While fd_ is negative the other device calls do nothing or return an empty result. The
 * descriptor is non-blocking, so write_all() does its own waiting, in poll and with a time limit.
 */
#include "terminal/connection/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "common/session_settings.h"
#include "platform/clock.h"

namespace kivra {
namespace {

struct RateEntry {
  uint32_t rate;
  speed_t constant;  // B0: no B constant, set through the other-speed path
};

// The rates the session manager offers.
constexpr std::array<RateEntry, 15> kRates{{
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {14400, B0},       {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
}};

const RateEntry* find_rate(uint32_t rate) {
  auto it = std::find_if(kRates.begin(), kRates.end(), [rate](const RateEntry& e) { return e.rate == rate; });
  return it == kRates.end() ? nullptr : &*it;
}

class SystemLineOperations final : public LineOperations {
 public:
  void set_break(int fd, bool on) override { (void)ioctl(fd, on ? TIOCSBRK : TIOCCBRK); }
  std::optional<int> modem_lines(int fd) override {
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0) return std::nullopt;
    return lines;
  }
};

// Speed fields of `t`: the rate's own constant, or 9600 until the other-speed path replaces it.
bool apply_speed(termios& t, uint32_t rate) {
  const RateEntry* entry = find_rate(rate);
  if (entry == nullptr) return false;
  // 14400 has no constant, so 9600 stands in here until open() calls set_other_speed() after
  // tcsetattr.
  const speed_t constant = entry->constant == B0 ? B9600 : entry->constant;
  return cfsetispeed(&t, constant) == 0 && cfsetospeed(&t, constant) == 0;
}

// A terminal character device, nothing else: a regular file, a FIFO or /dev/null is refused.
bool is_terminal_device(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  termios t{};
  return tcgetattr(fd, &t) == 0;
}

}  // namespace

LineSettings line_settings_of(const SessionSettings& settings) {
  return LineSettings{settings.BaudRate, settings.DataBits, settings.Parity, settings.StopBits,
                      settings.FlowControl};
}

bool is_listed_baud_rate(uint32_t rate) { return find_rate(rate) != nullptr; }

std::optional<speed_t> speed_constant(uint32_t rate) {
  const RateEntry* entry = find_rate(rate);
  if (entry == nullptr || entry->constant == B0) return std::nullopt;
  return entry->constant;
}

bool apply_line_settings(termios& t, const LineSettings& line) {
  static constexpr std::array<tcflag_t, 4> kSizes{CS5, CS6, CS7, CS8};
  // The data bits check also guards the table index below: 5 gives index 0 and 8 gives 3.
  if (line.data_bits < 5 || line.data_bits > 8 || line.parity > 4 || line.stop_bits > 2) return false;
  // cfmakeraw sets CS8 and clears PARENB itself, so it has to run before the session's size and
  // parity go in.
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD | kSizes[line.data_bits - 5];
  // CMSPAR makes the parity bit constant: 1 with PARODD (mark), 0 without it (space). Parity 0
  // needs no case, as PARENB was cleared above.
  switch (line.parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (line.stop_bits != 0) t.c_cflag |= CSTOPB;  // one and a half is two on termios
  if (line.flow_control == kFlowHardware) t.c_cflag |= CRTSCTS;
  // No parity checking and no driver XON/XOFF: bytes pass exactly as received, and software
  // flow control is Kivra's own.
  t.c_iflag &= ~(INPCK | PARMRK | ISTRIP | IXON | IXOFF | IXANY | IGNPAR);
  // With VMIN 0 a read of an empty queue could return 0, which the serial receiver takes for a
  // hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return true;
}

LineOperations& system_line_operations() {
  static SystemLineOperations operations;
  return operations;
}

SerialPort::SerialPort(LineOperations* line_ops)
    : line_ops_(line_ops != nullptr ? line_ops : &system_line_operations()) {}

SerialPort::~SerialPort() { close(); }

bool SerialPort::open(const std::string& path, const LineSettings& line) {
  close();
  held_elsewhere_ = false;
  // Refuse settings without meaning before the device is touched at all.
  termios wanted{};
  if (!is_listed_baud_rate(line.baud_rate) || !apply_line_settings(wanted, line)) return false;

  // O_NONBLOCK keeps the open from waiting for carrier and makes a write to a full queue fail with
  // EAGAIN, which write_all() relies on. O_NOCTTY keeps the device from becoming the controlling
  // terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    held_elsewhere_ = errno == EBUSY;
    return false;
  }
  // The lock comes before TIOCEXCL, so a refused open never clears another holder's TIOCEXCL.
  if (!is_terminal_device(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    held_elsewhere_ = errno == EWOULDBLOCK;
    ::close(fd);
    return false;
  }
  (void)ioctl(fd, TIOCEXCL);
  termios t{};
  // The device's own termios is the base, so fields not set here keep their values. tcsetattr
  // comes last in the chain: a value refused earlier leaves the line as it was.
  bool ok = tcgetattr(fd, &t) == 0 && apply_line_settings(t, line) && apply_speed(t, line.baud_rate) &&
            tcsetattr(fd, TCSANOW, &t) == 0;
  if (ok && !speed_constant(line.baud_rate)) ok = set_other_speed(fd, line.baud_rate);
  if (!ok) {
    (void)ioctl(fd, TIOCNXCL);
    ::close(fd);
    return false;
  }
  // set_modem_lines() works on fd_, so it is assigned first; each failure above returns with it
  // still -1.
  fd_ = fd;
  set_modem_lines(TIOCMBIS, TIOCM_DTR);
  set_modem_lines(TIOCMBIS, TIOCM_RTS);
  return true;
}

void SerialPort::close() {
  if (fd_ < 0) return;
  set_modem_lines(TIOCMBIC, TIOCM_DTR);
  set_modem_lines(TIOCMBIC, TIOCM_RTS);
  purge();
  (void)ioctl(fd_, TIOCNXCL);
  ::close(fd_);  // releases the flock
  fd_ = -1;
}

// Ptys refuse modem-line requests (ENOTTY): that means "no modem control", not a failure.
void SerialPort::set_modem_lines(int ioctl_request, int lines) {
  (void)ioctl(fd_, static_cast<unsigned long>(ioctl_request), &lines);
}

void SerialPort::write_all(std::span<const uint8_t> bytes) {
  if (fd_ < 0) return;
  // The limit is on time without progress, not on the whole write. If bytes are last accepted at
  // 2000 ms, the deadline is 7000, and a poll begun at 6500 waits at most 500 ms.
  int64_t stall_deadline = monotonic_ms() + kWriteStallMs;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<size_t>(written));
      stall_deadline = monotonic_ms() + kWriteStallMs;
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return;  // write errors are not reported
    const int64_t left = stall_deadline - monotonic_ms();
    if (left <= 0) return;
    pollfd out{fd_, POLLOUT, 0};
    if (poll(&out, 1, static_cast<int>(left)) < 0 && errno != EINTR) return;
  }
}

void SerialPort::set_break(bool on) {
  if (fd_ >= 0) line_ops_->set_break(fd_, on);
}

std::optional<int> SerialPort::modem_lines() const {
  if (fd_ < 0) return std::nullopt;
  return line_ops_->modem_lines(fd_);
}

void SerialPort::set_dtr(bool on) {
  if (fd_ >= 0) set_modem_lines(on ? TIOCMBIS : TIOCMBIC, TIOCM_DTR);
}

// open() clears IXON through apply_line_settings(), so this setting lasts for one open and has to
// be made again after the next.
void SerialPort::set_output_flow(bool on) {
  termios t{};
  if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return;
  if (on) {
    t.c_iflag |= IXON;
  } else {
    t.c_iflag &= ~IXON;
  }
  (void)tcsetattr(fd_, TCSANOW, &t);
}

void SerialPort::purge() {
  if (fd_ >= 0) (void)tcflush(fd_, TCIOFLUSH);
}

size_t SerialPort::output_pending() const {
  int queued = 0;
  // A device that cannot report its queue counts as having nothing pending.
  if (fd_ < 0 || ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

}  // namespace kivra
