// A terminal on a real serial line: a pty pair whose slave is the session's device, the real
// Connection with its receiver thread, the emulation's hooks, and the test thread playing the
// window thread. The test holds the master: what a program writes there is host output, and
// what the terminal sends comes back there.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/session_io.h"
#include "common/session_settings.h"
#include "platform/messages.h"
#include "terminal/connection/connection.h"
#include "terminal/emulation/framework.h"
#include "terminal/screen/terminal_context.h"
#include "terminal/session/terminal_session.h"
#include "tests/integration/process_support.h"
#include "tools/replay.h"

namespace kivra::integration {

// Counts UM_DATA_ARRIVED posts and lets the window side wait for the next one.
class CountingPoster final : public Poster {
 public:
  void post(UserMessage message, intptr_t, intptr_t lparam) override {
    if (message != UserMessage::DataArrived || lparam != 1) return;
    std::lock_guard lock(mutex_);
    ++posts_;
    changed_.notify_all();
  }
  void post_error_text(std::u16string text) override {
    std::lock_guard lock(mutex_);
    errors_.push_back(std::move(text));
  }
  // Waits until more than `seen` posts have come; the count then, or `seen` at the guard.
  int wait_beyond(int seen) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(kGuardMs), [&] { return posts_ > seen; });
    return posts_;
  }
  size_t error_count() {
    std::lock_guard lock(mutex_);
    return errors_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int posts_ = 0;
  std::vector<std::u16string> errors_;
};

struct LineOptions {
  uint32_t emulation_type = 14;
  uint32_t features = 7;
  uint32_t protect_mode_attr = 0;
};

class LineTerminal {
 public:
  explicit LineTerminal(const LineOptions& options) {
    char name[128] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    (void)fcntl(master_, F_SETFD, FD_CLOEXEC);
    (void)fcntl(slave_, F_SETFD, FD_CLOEXEC);
    settings_ = new_session_defaults();
    settings_.CommType = 0;
    const std::string path = name;
    settings_.CommDevName = std::u16string(path.begin(), path.end());
    settings_.EmulationType = options.emulation_type;
    settings_.UserFeatures = options.features;
    settings_.ProtectModeAttr = options.protect_mode_attr;
    session_ = TerminalSession::create(settings_, nullptr);
    context_ = &session_->context();
    TerminalParts parts;
    parts.line = [this](TerminalContext& context) { return std::make_unique<Connection>(context, settings_, poster_); };
    parts.services = [this] {
      EmulationServices services;
      services.send_to_host = [this](std::span<const uint8_t> bytes) {
        sent_.insert(sent_.end(), bytes.begin(), bytes.end());
        conn_send(*context_, bytes.data(), bytes.size());
      };
      return services;
    };
    open_ = session_->assemble(std::move(parts)) && conn_open(*context_);
  }
  ~LineTerminal() {
    if (session_) session_->close_line();
    session_.reset();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  LineTerminal(const LineTerminal&) = delete;
  LineTerminal& operator=(const LineTerminal&) = delete;

  bool open() const { return open_; }
  int host_fd() const { return master_; }
  TerminalContext& context() { return *context_; }
  EmulationHooks& hooks() { return *session_->hooks(); }
  const Bytes& sent() const { return sent_; }

  // The host writes `bytes` (all of them, waiting for room).
  bool host_writes(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      pollfd out{master_, POLLOUT, 0};
      if (poll(&out, 1, kGuardMs) <= 0) return false;
      const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
      if (n > 0) done += static_cast<size_t>(n);
    }
    return true;
  }

  // The window thread's part: waits for the next UM_DATA_ARRIVED and handles it as the window
  // does, re-running the handler while it asks for another turn. False at the guard.
  bool handle_next_post() {
    const int now = poster_.wait_beyond(handled_);
    if (now == handled_) return false;
    handled_ = now;
    replay::run_data_turns(*context_);
    return true;
  }

  // Handles posts until the terminal has sent `count` bytes in all.
  bool serve_until_sent(size_t count) {
    while (sent_.size() < count) {
      if (!handle_next_post()) return false;
    }
    return true;
  }

  // What arrived at the host end, until `count` bytes (or the guard).
  Bytes host_reads(size_t count) {
    Bytes got;
    while (got.size() < count) {
      pollfd in{master_, POLLIN, 0};
      if (poll(&in, 1, kGuardMs) <= 0) break;
      uint8_t buffer[256];
      const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  SessionSettings settings_;
  CountingPoster poster_;  // outlives the session's line
  std::unique_ptr<TerminalSession> session_;
  TerminalContext* context_ = nullptr;
  Bytes sent_;
  int handled_ = 0;
  bool open_ = false;
};

}  // namespace kivra::integration
