// Shared pieces of the connection tests: a pty whose master end the test holds (the "host"),
// a Poster that records and lets a test await posts, and a line-operations seam that records
// break requests. Every wait is bounded only as a guard against hangs.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/session_settings.h"
#include "platform/messages.h"
#include "terminal/connection/connection.h"
#include "terminal/connection/serial_port.h"
#include "terminal/screen/terminal_context.h"

namespace kivra::test {

// The same guard and CPU clock as the Telnet support header (tests/telnet/telnet_support.h),
// which the Telnet tests of this folder include: one definition of each for the whole program.
inline constexpr int kGuardMs = 20000;  // against hangs only; never reached when things work

// A pty pair: the test holds the master, the code under test opens the slave by its path.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      char name[128] = {};
      if (ptsname_r(master_, name, sizeof name) == 0) slave_path_ = name;
      // Non-blocking, so every wait on the master is a poll with the guard.
      (void)fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
  }
  ~Pty() { close_master(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master_ >= 0 && !slave_path_.empty(); }
  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }
  void close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // Writes all of `bytes` to the master, waiting for room; false if the line stalls.
  bool write(const std::vector<uint8_t>& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      pollfd out{master_, POLLOUT, 0};
      if (poll(&out, 1, kGuardMs) <= 0) return false;
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno != EAGAIN) return false;
      if (n > 0) done += static_cast<size_t>(n);
    }
    return true;
  }

  // Writes what the pty takes now, without waiting; the count taken.
  size_t write_now(const std::vector<uint8_t>& bytes) const {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    return n > 0 ? static_cast<size_t>(n) : 0;
  }

  // What the master can read right now, without waiting. Everything the code under test
  // wrote before it posted (or returned) is there already.
  std::vector<uint8_t> read_now() const { return read_for(0); }

  // Reads until `count` bytes have arrived (or the guard passes).
  std::vector<uint8_t> read_count(size_t count) const {
    std::vector<uint8_t> got;
    while (got.size() < count) {
      std::vector<uint8_t> more = read_for(kGuardMs);
      if (more.empty()) break;
      got.insert(got.end(), more.begin(), more.end());
    }
    return got;
  }

 private:
  std::vector<uint8_t> read_for(int timeout_ms) const {
    std::vector<uint8_t> got;
    pollfd in{master_, POLLIN, 0};
    while (poll(&in, 1, got.empty() ? timeout_ms : 0) > 0 && (in.revents & POLLIN) != 0) {
      uint8_t buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

  int master_ = -1;
  std::string slave_path_;
};

// A regular file holding one line, removed at the end.
class TempFile {
 public:
  TempFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivra-conn-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return;
    const char line[] = "session data\n";
    ok_ = ::write(fd, line, sizeof line - 1) == static_cast<ssize_t>(sizeof line - 1);
    ::close(fd);
    path_ = pattern;
  }
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
  bool ok_ = false;
};

class RecordingPoster final : public Poster {
 public:
  void post(UserMessage message, intptr_t wparam, intptr_t lparam) override {
    std::lock_guard lock(mutex_);
    if (message == UserMessage::DataArrived && wparam == 0 && lparam == 1) ++data_posts_;
    if (probe_) last_probe_ = probe_();
    changed_.notify_all();
  }
  void post_error_text(std::u16string text) override {
    std::lock_guard lock(mutex_);
    errors_.push_back(std::move(text));
    changed_.notify_all();
  }

  // Runs `probe` inside every post, on the posting thread, and keeps its last answer: what
  // the receiver had finished (XOFF included) when it posted.
  void set_probe(std::function<size_t()> probe) {
    std::lock_guard lock(mutex_);
    probe_ = std::move(probe);
  }
  // Forgets the last answer, so a wait only sees posts that come after.
  void forget_probe() {
    std::lock_guard lock(mutex_);
    last_probe_ = SIZE_MAX;
  }
  bool wait_for_probe(size_t value) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kGuardMs), [&] { return last_probe_ == value; });
  }

  int data_posts() const {
    std::lock_guard lock(mutex_);
    return data_posts_;
  }
  std::vector<std::u16string> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  // Waits until `condition` holds; it is looked at again after every post.
  bool wait_until(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kGuardMs), condition);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int data_posts_ = 0;
  std::function<size_t()> probe_;
  size_t last_probe_ = 0;
  std::vector<std::u16string> errors_;
};

class RecordingLineOps final : public LineOperations {
 public:
  void set_break(int, bool on) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(on);
  }
  std::optional<int> modem_lines(int) override { return std::nullopt; }  // as a pty
  std::vector<bool> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<bool> calls_;
};

// A session on `device` with the given flow control, 8N1 at 38400.
inline SessionSettings serial_session(const std::string& device, uint32_t flow_control = 2) {
  SessionSettings settings;
  settings.CommType = 0;
  settings.CommDevName = std::u16string(device.begin(), device.end());
  settings.BaudRate = 38400;
  settings.DataBits = 8;
  settings.FlowControl = flow_control;
  return settings;
}

inline std::unique_ptr<TerminalContext> serial_context(const SessionSettings& settings) {
  auto context = std::make_unique<TerminalContext>();
  context->settings = &settings;
  context->connection_kind = ConnectionKind::DirectSerial;
  return context;
}

// CPU time of the whole process (every thread), in ms.
inline int64_t process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// A byte sequence that does not repeat with the ring's period, so a lost, doubled or
// overwritten stretch shows.
inline std::vector<uint8_t> pattern(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 31) ^ (i >> 8) ^ (i >> 16));
  return bytes;
}

// A session on a pty with the master held by the test: the "host". The test thread plays the
// window thread.
class SerialLine {
 public:
  explicit SerialLine(uint32_t flow_control, LineOperations* line_ops = nullptr)
      : settings_(serial_session(pty_.slave_path(), flow_control)), context_(serial_context(settings_)) {
    ConnectionEvents events;
    events.line_state_changed = [this](LineState state) { states_.push_back(state); };
    connection_ = std::make_unique<Connection>(*context_, settings_, poster_, events, line_ops);
    context_->receive_source = connection_.get();
    poster_.set_probe([this] { return connection_->receive_pending(); });
  }
  ~SerialLine() { connection_->close(); }

  bool open() { return pty_.ok() && conn_open(*context_); }

  // The host sends `bytes`; returns once the receiver has stored them and posted, with
  // `ring_count` bytes in the ring.
  bool host_sends(const std::vector<uint8_t>& bytes, size_t ring_count) {
    poster_.forget_probe();
    return pty_.write(bytes) && poster_.wait_for_probe(ring_count);
  }

  // Takes `count` bytes that are already in the ring, as the window thread would.
  std::vector<uint8_t> take(size_t count) {
    std::vector<uint8_t> got(count);
    size_t done = 0;
    while (done < count) {
      const size_t n = conn_read(*context_, got.data() + done, count - done);
      if (n == 0) break;
      done += n;
    }
    got.resize(done);
    return got;
  }

  Pty& pty() { return pty_; }
  SessionSettings& settings() { return settings_; }
  TerminalContext& context() { return *context_; }
  Connection& connection() { return *connection_; }
  RecordingPoster& poster() { return poster_; }
  const std::vector<LineState>& states() const { return states_; }

 private:
  Pty pty_;
  SessionSettings settings_;
  std::unique_ptr<TerminalContext> context_;
  RecordingPoster poster_;
  std::vector<LineState> states_;
  std::unique_ptr<Connection> connection_;
};

// Process CPU time spent over an idle observation of `ms`: a thread that spins shows here.
inline int64_t cpu_ms_while_idle(int ms) {
  const int64_t before = process_cpu_ms();
  poll(nullptr, 0, ms);
  return process_cpu_ms() - before;
}

}  // namespace kivra::test
