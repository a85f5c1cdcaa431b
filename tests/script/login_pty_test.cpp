// Whole scripts against a login program on a real pty: the script's host end is the pty
// master, the program runs on the slave with a cooked line discipline, as a host's login runs
// on a terminal line. Steps, received bytes and timer 1 are delivered by a small event loop
// in the order the terminal window handles them; every wait is bounded against hangs only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/text.h"
#include "platform/clock.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_interpreter.h"
#include "tests/script/scratch_dir.h"

extern char** environ;

namespace kivra::script {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kGuardMs = 30000;

// The host end of the pty and the window's event loop around the interpreter.
class PtyHost final : public ScriptHost {
 public:
  explicit PtyHost(int master) : master_(master) {}

  void post_step() override { ++steps_; }
  void transmit(std::span<const uint8_t> bytes) override {
    sent.append(bytes.begin(), bytes.end());
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  void send_key(int, bool, bool, bool) override {}
  void connect(const std::optional<std::string>&) override {}
  bool send_file(int, const std::string&) override { return false; }
  bool receive_file(int, const std::string&) override { return false; }
  bool send_folder(int, const std::string&, const std::vector<std::string>&) override { return false; }
  bool toggle_capture(const std::string&) override { return false; }
  bool play_sound(const std::string&) override { return false; }
  void beep() override {}
  void start_timer(int64_t ms) override { timer_due_ = monotonic_ms() + ms; }
  void stop_timer() override { timer_due_ = -1; }
  void warning(const std::u16string& text) override { warnings.push_back(utf16_to_utf8(text)); }
  void quit() override {}

  // Runs the script until it ends or the guard passes. After a byte completes a WAIT the rest
  // stays queued until the step has run, as it stays in the receive buffer.
  bool run(ScriptInterpreter& script) {
    const int64_t guard = monotonic_ms() + kGuardMs;
    while (script.running() && monotonic_ms() < guard) {
      if (steps_ > 0) {
        --steps_;
        script.step();
        continue;
      }
      if (!queued_.empty() && !script.holds_input()) {
        // The emulation takes every byte; a pending WAIT sees each one first.
        const uint8_t byte = queued_.front();
        queued_.pop_front();
        script.on_byte(byte);
        continue;
      }
      if (timer_due_ >= 0 && monotonic_ms() >= timer_due_) {
        timer_due_ = -1;
        script.on_timer();
        continue;
      }
      read_some(timer_due_ >= 0 ? std::max<int64_t>(0, timer_due_ - monotonic_ms()) : 100);
    }
    return !script.running();
  }

  std::string sent;
  std::string received;
  std::vector<std::string> warnings;

 private:
  void read_some(int64_t wait_ms) {
    pollfd in{master_, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>(std::min<int64_t>(wait_ms, 100))) <= 0) return;
    uint8_t buffer[512];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return;
    received.append(buffer, buffer + n);
    queued_.insert(queued_.end(), buffer, buffer + n);
  }

  int master_;
  int steps_ = 0;
  int64_t timer_due_ = -1;
  std::deque<uint8_t> queued_;
};

class LoginScript : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = (scratch_.path() / "host.log").string();
    int slave = -1;
    ASSERT_EQ(::openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, slave, fd);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const std::string program = std::string(KIVRA_SOURCE_DIR) + "/tests/script/programs/login.sh";
    char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>(program.c_str()), log_.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid_, "/bin/sh", &actions, &attr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(slave);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  std::string script_file(const std::string& text) { return scratch_.write("login.txt", text); }
  std::string host_log() {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Waits for the login program to end by itself (it does after "q").
  bool program_ended() {
    for (int i = 0; i < 300; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      ::usleep(10000);
    }
    return false;
  }

  ScratchDir scratch_;
  std::string log_;
  int master_ = -1;
  pid_t pid_ = -1;
};

TEST_F(LoginScript, LogsInRunsTheMenuAndQuits) {
  PtyHost host(master_);
  ScriptInterpreter script(host);
  ASSERT_TRUE(script.run_file(script_file(
      "; log in, ask for the status until it says DONE, then leave\r\n"
      "WAIT \"login:\" 10\r\n"
      "IF MATCH = 0\r\n"
      "  EXIT\r\n"
      "ENDIF\r\n"
      "TRANSMIT \"kivra^M\"\r\n"
      "WAIT \"assword:\" 10\r\n"
      "TRANSMIT \"s3cret^M\"\r\n"
      "WAIT \"incorrect\" \"choice>\" 10\r\n"
      "IF MATCH != 2\r\n"
      "  EXIT\r\n"
      "ENDIF\r\n"
      "LOOP FOREVER\r\n"
      "  TRANSMIT \"1^M\"\r\n"
      "  WAIT \"status OK\" \"status DONE\" 10\r\n"
      "  IF MATCH = 2\r\n"
      "    BREAK\r\n"
      "  ENDIF\r\n"
      "  WAIT \"choice>\" 10\r\n"
      "ENDLOOP\r\n"
      "WAIT \"choice>\" 10\r\n"
      "TRANSMIT \"q^M\"\r\n"
      "WAIT \"bye\" 10\r\n")));
  ASSERT_TRUE(host.run(script)) << host.received;
  EXPECT_TRUE(program_ended());
  EXPECT_EQ(host.sent, "kivra\rs3cret\r1\r1\r1\rq\r");
  EXPECT_EQ(host_log(), "user=kivra\npass=s3cret\nchoice=1\nchoice=1\nchoice=1\nchoice=q\n");
  EXPECT_EQ(script.wait_result(), 1);
  EXPECT_TRUE(host.warnings.empty());
  // The password was read without echo: it never came back.
  EXPECT_EQ(host.received.find("s3cret"), std::string::npos);
}

TEST_F(LoginScript, ATimedOutWaitTakesTheOtherBranch) {
  PtyHost host(master_);
  ScriptInterpreter script(host);
  ASSERT_TRUE(script.run_file(script_file(
      "WAIT \"no such prompt\" 1\n"
      "IF MATCH = 0\n"
      "  TRANSMIT \"timed-out^M\"\n"
      "ELSE\n"
      "  TRANSMIT \"matched^M\"\n"
      "ENDIF\n"
      "WAIT \"assword:\" 10\n"
      "TRANSMIT \"wrong^M\"\n"
      "WAIT \"incorrect\" \"choice>\" 10\n")));
  ASSERT_TRUE(host.run(script)) << host.received;
  EXPECT_EQ(host.sent, "timed-out\rwrong\r");
  EXPECT_EQ(script.wait_result(), 1);
  EXPECT_EQ(host_log(), "user=timed-out\npass=wrong\n");
}

}  // namespace
}  // namespace kivra::script
