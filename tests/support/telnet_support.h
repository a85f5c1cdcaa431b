// Pieces of the Telnet socket tests: a real telnetd behind socat on loopback, a plain TCP
// listener that the test drives itself, and a stand-in for the terminal window that records
// posts and answers them the way the window does. Every wait is bounded only as a guard
// against hangs; none is expected to be reached.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/messages.h"
#include "terminal/connection/telnet/telnet_client.h"

extern char** environ;

namespace kivra::test {

inline constexpr int kGuardMs = 20000;  // against hangs only

// A port nothing listens on right now: bound once by the kernel's choice, then let go.
inline uint16_t unused_port(int family = AF_INET) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *a;
  }
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  }
  close(fd);
  return port;
}

inline bool ipv6_loopback_works() {
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// socat listening on loopback, handing each connection to "telnetd -h -E PROGRAM".
class Telnetd {
 public:
  ~Telnetd() { stop(); }

  bool start(const std::string& program, bool ipv6 = false) {
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
      const uint16_t port = unused_port(ipv6 ? AF_INET6 : AF_INET);
      if (port != 0 && spawn(port, program, ipv6) && await_listening()) port_ = port;
      if (port_ == 0) stop();
    }
    return port_ != 0;
  }

  // By pid only; the telnetd of each connection ends when the client closes it.
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (log_ >= 0) close(log_);
    log_ = -1;
  }

  uint16_t port() const { return port_; }

 private:
  bool spawn(uint16_t port, const std::string& program, bool ipv6) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    const std::string listen = ipv6 ? "TCP6-LISTEN:" + std::to_string(port) + ",bind=[::1],reuseaddr,fork"
                                    : "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork";
    const std::string exec = "EXEC:/usr/sbin/telnetd -h -E " + program + ",nofork";
    std::vector<std::string> args = {"socat", "-d", "-d", listen, exec};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "socat", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    log_ = pipe_fds[0];
    if (rc != 0) return false;
    pid_ = pid;
    return true;
  }

  // socat says "listening on" once its socket is bound; it exits if the port was taken.
  bool await_listening() {
    std::string seen;
    const int64_t end = monotonic_ms() + kGuardMs;
    while (seen.find("listening on") == std::string::npos) {
      pollfd in{log_, POLLIN, 0};
      if (poll(&in, 1, static_cast<int>(std::max<int64_t>(0, end - monotonic_ms()))) <= 0) return false;
      char buffer[512];
      const ssize_t n = read(log_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  pid_t pid_ = -1;
  int log_ = -1;
  uint16_t port_ = 0;
};

// A TCP listener on 127.0.0.1 whose accepted end the test reads (or does not read) itself.
class PlainServer {
 public:
  // `receive_buffer` > 0 shrinks the accepted socket's receive buffer, so a stalled reader
  // backs the client up sooner.
  explicit PlainServer(int receive_buffer = 0) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener_, 4) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~PlainServer() {
    if (peer_ >= 0) close(peer_);
    if (listener_ >= 0) close(listener_);
  }
  uint16_t port() const { return port_; }

  bool accept_peer() {
    pollfd in{listener_, POLLIN, 0};
    if (poll(&in, 1, kGuardMs) <= 0) return false;
    peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return peer_ >= 0;
  }
  // Whatever waits now, without blocking.
  std::vector<uint8_t> read_now() {
    std::vector<uint8_t> got;
    uint8_t buffer[65536];
    ssize_t n = 0;
    while ((n = recv(peer_, buffer, sizeof buffer, 0)) > 0) got.insert(got.end(), buffer, buffer + n);
    return got;
  }
  bool wait_readable(int ms) {
    pollfd in{peer_, POLLIN, 0};
    return poll(&in, 1, ms) > 0;
  }
  void write_all(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      pollfd out{peer_, POLLOUT, 0};
      if (poll(&out, 1, kGuardMs) <= 0) return;
      const ssize_t n = send(peer_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n > 0) done += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN) return;
    }
  }
  void close_peer() {
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
};

// Stands in for the terminal window: records posts and answers them as the window does.
class Window final : public Poster {
 public:
  void post(UserMessage message, intptr_t, intptr_t lparam) override {
    std::lock_guard lock(mutex_);
    if (message == UserMessage::DataArrived && lparam == 1) ++data_posts_;
    if (message == UserMessage::HostResolved) ++resolved_posts_;
    queue_.push_back(message);
    changed_.notify_all();
  }
  void post_error_text(std::u16string) override {}

  // The next posted message, waiting up to `ms`.
  std::optional<UserMessage> next(int ms) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !queue_.empty(); })) return {};
    const UserMessage message = queue_.front();
    queue_.pop_front();
    return message;
  }
  int data_posts() const {
    std::lock_guard lock(mutex_);
    return data_posts_;
  }
  int resolved_posts() const {
    std::lock_guard lock(mutex_);
    return resolved_posts_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<UserMessage> queue_;
  int data_posts_ = 0;
  int resolved_posts_ = 0;
};

// A client with its window: opens, connects on UM_HOST_RESOLVED, and reads on UM_DATA_ARRIVED.
struct Terminal {
  Window window;
  // The client's clock runs with the real one, ahead by what a test has skipped.
  std::atomic<int64_t> skipped_ms{0};
  TelnetClient client{window, [this] { return monotonic_ms() + skipped_ms.load(); }};
  std::string received;  // every data byte read so far
  std::string connect_error;

  TelnetOpenSettings settings(const std::string& address, const std::string& name = "WYSE-50") const {
    TelnetOpenSettings s;
    s.host_address = address;
    s.terminal_type_name = name;
    return s;
  }

  // open, then the window's handling of UM_HOST_RESOLVED (a stale one, from a look-up that
  // was given up, connects nothing and says nothing). True when connected.
  bool open(const TelnetOpenSettings& s) {
    client.open(s);
    for (;;) {
      const std::optional<UserMessage> message = window.next(kGuardMs);
      if (!message) return false;
      if (*message != UserMessage::HostResolved) continue;
      const TelnetConnectResult result = client.connect();
      connect_error = result.error_text;
      if (result.connected || !result.error_text.empty()) return result.connected;
    }
  }

  // What the receive path does with one UM_DATA_ARRIVED: read until nothing more comes.
  void drain() {
    uint8_t buffer[kTelnetReceiveSize];
    size_t n = 0;
    while ((n = client.read(buffer, sizeof buffer, false)) > 0) received.append(reinterpret_cast<char*>(buffer), n);
  }

  // Handles posts until `done` holds (looked at after each), or the guard passes.
  bool pump_until(const std::function<bool()>& done) {
    const int64_t end = monotonic_ms() + kGuardMs;
    while (!done()) {
      const int64_t left = end - monotonic_ms();
      if (left <= 0) return false;
      const std::optional<UserMessage> message = window.next(static_cast<int>(left));
      if (message == UserMessage::DataArrived) drain();
    }
    return true;
  }
  bool pump_until_received(const std::string& wanted, size_t from = 0) {
    return pump_until([&] { return received.find(wanted, from) != std::string::npos; });
  }

  void type(const std::string& line) {
    client.send(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
  }
};

// CPU time of the whole process (every thread), in ms.
inline int64_t process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

}  // namespace kivra::test
