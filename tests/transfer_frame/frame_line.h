// The terminal's line as the transfer frame sees it, for tests without a window: a real pty
// whose slave the terminal's Connection opens (as a session's CommDevName), the context that
// connection feeds, and a pump that waits for the connection's posts the way the window's
// event loop does. The test holds the master: it plays the host itself (HostSide), or hands
// the master to socat, which relays it to an lrzsz program on a socketpair.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/session_settings.h"
#include "platform/messages.h"
#include "terminal/connection/connection.h"
#include "terminal/screen/terminal_context.h"
#include "terminal/transfer/frame/line_channel.h"
#include "terminal/transfer/transfer_io.h"
#include "tests/support/transfer_test_support.h"

namespace kivra::test {

// Counts posts; wait_for_post() is the test's stand-in for the window's event wait.
class CountingPoster final : public Poster {
 public:
  void post(UserMessage message, intptr_t wparam, intptr_t lparam) override;
  void post_error_text(std::u16string text) override;
  // Returns once a post arrived since the last call, or after `wait_ms`.
  void wait_for_post(int64_t wait_ms);

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  uint64_t posts_ = 0;
  uint64_t seen_ = 0;
};

// The window's part: a pump that waits for the next post, a Cancel flag, and a hook the test
// runs on every pump (on the transfer's own thread, between its steps).
class TestPump final : public TransferPump {
 public:
  explicit TestPump(CountingPoster& poster) : poster_(poster) {}
  void pump(int64_t wait_ms) override;
  bool cancel_requested() override { return cancel.load(); }

  std::atomic<bool> cancel{false};
  std::function<void()> on_pump;
  uint64_t pumps = 0;

 private:
  CountingPoster& poster_;
};

// Progress with a hook on every bytes_done.
class HookedProgress final : public TransferProgress {
 public:
  void file_started(const std::string& name, uint64_t size) override {
    names.push_back(name);
    sizes.push_back(size);
  }
  void bytes_done(uint64_t bytes) override {
    last_bytes = bytes;
    if (on_bytes) on_bytes(bytes);
  }
  void status_text(const std::string& text) override { texts.push_back(text); }

  std::function<void(uint64_t)> on_bytes;
  std::vector<std::string> names;
  std::vector<uint64_t> sizes;
  std::vector<std::string> texts;
  uint64_t last_bytes = 0;
};

class TerminalLine {
 public:
  TerminalLine();
  ~TerminalLine();
  TerminalLine(const TerminalLine&) = delete;
  TerminalLine& operator=(const TerminalLine&) = delete;

  bool ok() const { return ok_; }
  TerminalContext& context() { return *context_; }
  SessionSettings& settings() { return settings_; }  // the context reads it as it goes
  int master() const { return master_; }
  // The host hangs up.
  void close_master();
  TestPump& pump() { return pump_; }
  // Runs `argv` (an lrzsz program) in `cwd` on the far end: socat relays the master to a
  // socketpair that is the program's standard input and output. The test keeps no use of the
  // master afterwards.
  bool attach_program(const std::vector<std::string>& argv, const std::string& cwd);
  // The far program's exit code (guarded against hangs only).
  int wait_program();

 private:
  SessionSettings settings_;
  CountingPoster poster_;
  TestPump pump_{poster_};
  std::unique_ptr<TerminalContext> context_;
  std::unique_ptr<Connection> connection_;
  int master_ = -1;
  bool ok_ = false;
  std::unique_ptr<PeerProcess> relay_;
  std::unique_ptr<PeerProcess> program_;
};

// The host on the master, on a thread of its own: collects what arrives until `marker`, and
// after each LF may answer (the line number from 1 and the line, LF included).
class HostSide {
 public:
  using LineAnswer = std::function<std::string(int line, const std::string& text)>;
  HostSide(int master, std::string marker, LineAnswer answer = {});
  // Stops the reader if the marker never came.
  ~HostSide();
  HostSide(const HostSide&) = delete;
  HostSide& operator=(const HostSide&) = delete;

  // Everything that arrived before the marker (guarded against hangs).
  std::string received();
  // Answers written so far, counted before each is written.
  int answers() const { return answers_.load(); }

 private:
  void run();
  int master_;
  std::string marker_;
  LineAnswer answer_;
  std::string data_;
  std::atomic<int> answers_{0};
  int stop_[2] = {-1, -1};  // a test that ends early wakes the reader through this pipe
  std::thread thread_;
};

// Writes all of `bytes` to `fd` (a pty master), waiting for room.
bool write_all_fd(int fd, const std::string& bytes);

}  // namespace kivra::test
