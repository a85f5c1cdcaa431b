/*
 * Sets up a pseudo-terminal pair so that transfers run against a real line while the test holds
 * the master end. The slave's path becomes the session's device name, and the connection opened on
 * it posts to a counter that the pump waits on. At the far end either a reader thread plays the
 * host, or a relay process joins the master to a program over a socket pair. Both read the same
 * master, so a test uses one or the other.
 */
#include "tests/transfer_frame/frame_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/session_io.h"
#include "common/text.h"

namespace kivra::test {

void CountingPoster::post(UserMessage, intptr_t, intptr_t) {
  std::lock_guard lock(mutex_);
  ++posts_;
  posted_.notify_all();
}

void CountingPoster::post_error_text(std::u16string) { post(UserMessage::ShowError, 0, 0); }

// Compares totals instead of waiting for a bare signal, so a post that came between two calls is
// not lost. Several posts merge into one wake: with posts_ at 3 and seen_ at 0 it returns at once,
// and the next call waits for a fourth.
void CountingPoster::wait_for_post(int64_t wait_ms) {
  std::unique_lock lock(mutex_);
  posted_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return posts_ != seen_; });
  seen_ = posts_;
}

void TestPump::pump(int64_t wait_ms) {
  ++pumps;
  if (on_pump) on_pump();
  if (wait_ms > 0) poster_.wait_for_post(wait_ms);
}

TerminalLine::TerminalLine() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
    return;
  }
  // Raw before anything can cross it: the terminal's open sets the same.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return;
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  ::close(slave);

  settings_ = new_session_defaults();
  settings_.name = u"Transfer";
  settings_.CommType = 0;
  settings_.FlowControl = 0;
  settings_.CommDevName = utf8_to_utf16(name);
  context_ = create_terminal_context(settings_, nullptr);
  if (!context_) return;
  connection_ = std::make_unique<Connection>(*context_, settings_, poster_);
  ok_ = connection_->open();
}

TerminalLine::~TerminalLine() {
  // The connection holds references to the context, settings and poster, so it goes while they
  // still exist; the master closes last.
  program_.reset();
  relay_.reset();
  connection_.reset();
  if (master_ >= 0) ::close(master_);
}

void TerminalLine::close_master() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

bool TerminalLine::attach_program(const std::vector<std::string>& argv, const std::string& cwd) {
  int pair[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  const std::string log = cwd + "/peer.log";
  relay_ = std::make_unique<PeerProcess>(std::vector<std::string>{"socat", "-t", "2", "FD:3", "FD:4"}, cwd, log,
                                         std::vector<FdMap>{{master_, 3}, {pair[1], 4}});
  program_ = std::make_unique<PeerProcess>(argv, cwd, log, std::vector<FdMap>{{pair[0], 0}, {pair[0], 1}});
  ::close(pair[0]);
  ::close(pair[1]);
  return relay_->started() && program_->started();
}

int TerminalLine::wait_program() { return program_ ? program_->wait_exit() : -1; }

HostSide::HostSide(int master, std::string marker, LineAnswer answer)
    : master_(master), marker_(std::move(marker)), answer_(std::move(answer)) {
  if (pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
  // Started last, because run() polls the stop pipe straight away.
  thread_ = std::thread([this] { run(); });
}

HostSide::~HostSide() {
  if (stop_[1] >= 0) (void)!::write(stop_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  for (int fd : stop_)
    if (fd >= 0) ::close(fd);
}

bool write_all_fd(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd out{fd, POLLOUT, 0};
    // The guard limits each wait for room, not the whole write.
    if (poll(&out, 1, kTransferGuardMs) <= 0) return false;
  }
  return true;
}

void HostSide::run() {
  std::string line;
  int lines = 0;
  char buffer[4096];
  for (;;) {
    pollfd in[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(in, 2, kTransferGuardMs) <= 0 || in[1].revents != 0) break;  // the guard, or the test gave up
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    bool marker_seen = false;
    for (ssize_t i = 0; i < n && !marker_seen; ++i) {
      data_.push_back(buffer[i]);
      line.push_back(buffer[i]);
      // Testing the tail of everything collected finds a marker split over two reads. With a
      // 7-byte marker after "one\n", data_ holds 11 bytes and is cut back to 4.
      if (data_.size() >= marker_.size() && data_.compare(data_.size() - marker_.size(), marker_.size(), marker_) == 0) {
        data_.resize(data_.size() - marker_.size());
        marker_seen = true;
      } else if (buffer[i] == '\n') {
        const std::string answer = answer_ ? answer_(++lines, line) : std::string();
        line.clear();
        if (!answer.empty()) {
          // Counted before the write, so a sender released by this answer already sees it in
          // answers().
          answers_.fetch_add(1);
          write_all_fd(master_, answer);
        }
      }
    }
    if (marker_seen) break;
  }
}

std::string HostSide::received() {
  // Joining first makes data_ readable without a lock; a later call skips the join and returns the
  // same text.
  if (thread_.joinable()) thread_.join();
  return data_;
}

}  // namespace kivra::test
