// line_relay: a serial line between two ptys for tests and benchmarks. It opens two tty
// devices (the slave ends of two pty pairs), sets both raw, and copies every byte from one to
// the other in both directions, optionally paced at a line rate and damaged on a fixed seed:
// a byte dropped, or one bit of it flipped, on average once in N bytes. The same seed gives
// the same faults at the same byte positions on every run.
//
// It ends on SIGTERM or SIGINT, or when either side hangs up, and prints what it did to
// standard error, one line per direction.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] =
    "usage: line_relay --a PATH --b PATH [--rate BITS_PER_S] [--drop-every N] [--flip-every N]\n"
    "                  [--seed S] [--dir a2b|b2a|both] [--trace PATH]\n"
    "\n"
    "Copies bytes between the tty devices PATH a and PATH b (for example the slave ends of two\n"
    "pty pairs), both set raw. PATH - is standard input, for a relay started on a socket.\n"
    "  --rate BITS_PER_S  pace each direction like a serial line: 10 bits a byte (start, 8 data,\n"
    "                     stop); without it bytes pass as fast as they come\n"
    "  --drop-every N     drop a byte, on average one in N\n"
    "  --flip-every N     flip one bit of a byte, on average one in N\n"
    "  --seed S           seed of the fault positions (default 1); the same seed, the same faults\n"
    "  --dir D            which direction the faults hit: a2b (default), b2a or both\n"
    "  --trace PATH       writes a line to PATH for every read: the time, the direction, the\n"
    "                     count, the first bytes in hex, and the offsets of the faults in it\n"
    "Ends on SIGTERM or SIGINT, or when a side hangs up, and prints per direction to standard\n"
    "error: bytes read, dropped, flipped.\n";

constexpr size_t kQueueLimit = 64 * 1024;  // bytes held per direction before reading stops
constexpr int kBitsPerByte = 10;

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Options {
  std::string a, b;
  uint64_t rate = 0;
  uint64_t drop_every = 0;
  uint64_t flip_every = 0;
  uint64_t seed = 1;
  bool faults_a2b = true;
  bool faults_b2a = false;
  std::string trace;
};

FILE* g_trace = nullptr;
int64_t g_trace_start_ns = 0;

bool parse_number(const char* text, uint64_t& out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  out = v;
  return true;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") return false;
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (flag == "--a") {
      o.a = value;
    } else if (flag == "--b") {
      o.b = value;
    } else if (flag == "--rate") {
      if (!parse_number(value, o.rate) || o.rate == 0) return false;
    } else if (flag == "--drop-every") {
      if (!parse_number(value, o.drop_every) || o.drop_every == 0) return false;
    } else if (flag == "--flip-every") {
      if (!parse_number(value, o.flip_every) || o.flip_every == 0) return false;
    } else if (flag == "--seed") {
      if (!parse_number(value, o.seed)) return false;
    } else if (flag == "--trace") {
      o.trace = value;
    } else if (flag == "--dir") {
      const std::string d = value;
      if (d != "a2b" && d != "b2a" && d != "both") return false;
      o.faults_a2b = d != "b2a";
      o.faults_b2a = d != "a2b";
    } else {
      return false;
    }
  }
  return !o.a.empty() && !o.b.empty();
}

// "-" is standard input, which a relay started on a socket also writes to.
int open_raw(const std::string& path) {
  if (path == "-") {
    const int fd = ::dup(0);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios tio{};
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

// One direction: what was read from `from` waits in `queue` until it may go to `to`.
class Direction {
 public:
  Direction(const char* name, const Options& o, bool faults, uint64_t seed_offset)
      : name_(name),
        drop_every_(faults ? o.drop_every : 0),
        flip_every_(faults ? o.flip_every : 0),
        byte_ns_(o.rate ? kBitsPerByte * 1000000000LL / static_cast<int64_t>(o.rate) : 0),
        random_(o.seed * 2654435761u + seed_offset) {}

  bool wants_input() const { return queue_.size() < kQueueLimit; }
  bool has_output() const { return !queue_.empty(); }
  void clear() { queue_.clear(); }

  // Reads what is there; false when the side hung up. A byte that finds the line idle goes
  // out from now; one queued behind others goes when they are through, however late the relay
  // wakes up, as with a UART whose queue keeps it busy.
  bool read_from(int fd) {
    if (queue_.empty()) free_ns_ = std::max(free_ns_, now_ns());
    uint8_t buffer[4096];
    const size_t room = kQueueLimit - queue_.size();
    const ssize_t n = ::read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return false;
    faults_.clear();
    for (ssize_t i = 0; i < n; ++i) take(buffer[i], static_cast<size_t>(i));
    if (g_trace != nullptr) trace(buffer, static_cast<size_t>(n));
    return true;
  }

  // Writes what is due now; false when the side hung up.
  bool write_to(int fd, int64_t now) {
    if (queue_.empty()) return true;
    size_t due = queue_.size();
    if (byte_ns_ > 0) {
      if (free_ns_ > now) return true;
      const uint64_t ready = static_cast<uint64_t>((now - free_ns_) / byte_ns_) + 1;
      if (ready < due) due = static_cast<size_t>(ready);
    }
    uint8_t buffer[4096];
    if (due > sizeof buffer) due = sizeof buffer;
    for (size_t i = 0; i < due; ++i) buffer[i] = queue_[i];
    const ssize_t n = ::write(fd, buffer, due);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    queue_.erase(queue_.begin(), queue_.begin() + n);
    free_ns_ += n * byte_ns_;
    return true;
  }

  // Nanoseconds until the next byte is due (0: now), or -1 when there is nothing to send.
  int64_t wait_ns(int64_t now) const {
    if (queue_.empty()) return -1;
    if (byte_ns_ == 0 || free_ns_ <= now) return 0;
    return free_ns_ - now;
  }

  void report() const {
    std::fprintf(stderr, "%s: %llu read, %llu dropped, %llu flipped\n", name_, static_cast<unsigned long long>(read_),
                 static_cast<unsigned long long>(dropped_), static_cast<unsigned long long>(flipped_));
  }

 private:
  bool one_in(uint64_t n) { return n != 0 && random_() % n == 0; }

  void take(uint8_t byte, size_t offset) {
    ++read_;
    if (one_in(drop_every_)) {
      ++dropped_;
      faults_ += " d";
      faults_ += std::to_string(offset);
      return;
    }
    if (one_in(flip_every_)) {
      ++flipped_;
      faults_ += " f";
      faults_ += std::to_string(offset);
      byte ^= static_cast<uint8_t>(1u << (random_() % 8));
    }
    queue_.push_back(byte);
  }

  // One line per read: milliseconds since the start, direction, count, up to 16 bytes, faults.
  void trace(const uint8_t* bytes, size_t n) const {
    std::fprintf(g_trace, "%10.3f %s %5zu", static_cast<double>(now_ns() - g_trace_start_ns) / 1e6, name_, n);
    for (size_t i = 0; i < n && i < 16; ++i) std::fprintf(g_trace, " %02x", bytes[i]);
    if (!faults_.empty()) std::fprintf(g_trace, "  faults%s", faults_.c_str());
    std::fputc('\n', g_trace);
    std::fflush(g_trace);
  }

  const char* name_;
  std::string faults_;  // of the last read, for the trace
  uint64_t drop_every_;
  uint64_t flip_every_;
  int64_t byte_ns_;
  std::mt19937_64 random_;
  std::deque<uint8_t> queue_;
  int64_t free_ns_ = 0;  // when the line is free for the next byte
  uint64_t read_ = 0, dropped_ = 0, flipped_ = 0;
};

// Copies until stopped. When a side hangs up, what it sent before is still read and passed on,
// and the relay ends once nothing is left to pass.
int relay(int a, int b, Direction& a2b, Direction& b2a) {
  const int fd[2] = {a, b};
  Direction* out_of[2] = {&a2b, &b2a};  // what side i reads goes out through out_of[i]
  bool hung[2] = {false, false};
  while (!g_stop) {
    for (int i = 0; i < 2; ++i)
      if (hung[1 - i]) out_of[i]->clear();  // nowhere to go
    if ((hung[0] || hung[1]) && !a2b.has_output() && !b2a.has_output()) return 0;
    pollfd fds[2] = {};
    const int64_t now = now_ns();
    int64_t wait = 1000000000;  // look at the stop flag once a second at least
    for (int i = 0; i < 2; ++i) {
      fds[i].fd = fd[i];
      if (!hung[i] && out_of[i]->wants_input()) fds[i].events |= POLLIN;
      const int64_t w = out_of[1 - i]->wait_ns(now);  // what goes out to side i
      if (w == 0) fds[i].events |= POLLOUT;
      if (w > 0 && w < wait) wait = w;
    }
    const timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
    if (ppoll(fds, 2, &timeout, nullptr) < 0 && errno != EINTR) return 1;
    for (int i = 0; i < 2; ++i) {
      if (hung[i]) continue;
      if (fds[i].revents & POLLIN) {
        if (!out_of[i]->read_from(fd[i])) hung[i] = true;
      } else if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        hung[i] = true;
      }
    }
    const int64_t later = now_ns();
    for (int i = 0; i < 2; ++i)
      if (!hung[i] && (fds[i].revents & POLLOUT) && !out_of[1 - i]->write_to(fd[i], later)) hung[i] = true;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const int a = open_raw(options.a);
  const int b = a < 0 ? -1 : open_raw(options.b);
  if (a < 0 || b < 0) {
    std::fprintf(stderr, "line_relay: cannot open %s: %s\n", a < 0 ? options.a.c_str() : options.b.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (!options.trace.empty()) {
    g_trace = std::fopen(options.trace.c_str(), "w");
    g_trace_start_ns = now_ns();
  }
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Direction a2b("a2b", options, options.faults_a2b, 0);
  Direction b2a("b2a", options, options.faults_b2a, 1);
  const int status = relay(a, b, a2b, b2a);
  a2b.report();
  b2a.report();
  ::close(a);
  ::close(b);
  if (g_trace != nullptr) std::fclose(g_trace);
  return status;
}
