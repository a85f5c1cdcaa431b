/*
 * Resolves a host, tries its addresses in turn and leaves the connected socket in a record shared
 * by worker and window thread. The worker goes from run() through connect_any() and connect_one()
 * to finish(), which stores the outcome and posts; take_socket() then moves the descriptor out.
 * One mutex guards poster, done flag and socket, so a cancel falls either wholly before or wholly
 * after the finish.
 */
#include "terminal/connection/telnet/connect_attempt.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/clock.h"

namespace kivra {
namespace {

std::vector<SocketAddress> resolve(const std::string& host, uint32_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  std::vector<SocketAddress> found;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return found;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    found.push_back(address);
  }
  freeaddrinfo(list);
  return found;
}

}  // namespace

std::shared_ptr<ConnectAttempt> ConnectAttempt::start(const std::string& host, uint32_t port, Poster& poster) {
  auto attempt = std::make_shared<ConnectAttempt>(poster);
  if (!attempt->cancel_wake_.open()) {
    attempt->finish(-1);
    return attempt;
  }
  try {
    // The thread's own shared_ptr keeps the record alive after the caller drops its copy, and host
    // is copied because the caller's string may be gone before the look-up ends.
    std::thread([attempt, host, port] { attempt->run(host, port); }).detach();
  } catch (const std::system_error&) {
    attempt->finish(-1);
  }
  return attempt;
}

std::shared_ptr<ConnectAttempt> ConnectAttempt::failed(Poster& poster) {
  auto attempt = std::make_shared<ConnectAttempt>(poster);
  attempt->finish(-1);
  return attempt;
}

ConnectAttempt::~ConnectAttempt() {
  // Closes a socket that was stored but never taken, as when cancel() comes after finish().
  if (socket_ >= 0) ::close(socket_);
}

void ConnectAttempt::run(const std::string& host, uint32_t port) {
  const std::vector<SocketAddress> addresses = resolve(host, port);
  finish(connect_any(addresses));
}

// One deadline for every address, so a host that swallows packets is given up in bounded time.
int ConnectAttempt::connect_any(const std::vector<SocketAddress>& addresses) {
  const int64_t deadline = monotonic_ms() + kTelnetConnectMs;
  for (const SocketAddress& address : addresses) {
    const int fd = connect_one(address, deadline);
    if (fd >= 0) return fd;
  }
  return -1;
}

int ConnectAttempt::connect_one(const SocketAddress& address, int64_t deadline_ms) {
  const int fd = socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return -1;
  const auto* target = reinterpret_cast<const sockaddr*>(&address.storage);
  // EINPROGRESS is the normal answer of a non-blocking connect; any other error gives this address
  // up at once.
  if (::connect(fd, target, address.length) == 0 || (errno == EINPROGRESS && finish_connect(fd, deadline_ms))) {
    return fd;
  }
  ::close(fd);
  return -1;
}

// Waits for a non-blocking connect to finish, until the monotonic `deadline_ms` or a cancel.
bool ConnectAttempt::finish_connect(int fd, int64_t deadline_ms) {
  for (;;) {
    // Worked out anew on each pass, so a signal does not restart the wait: interrupted after 4000
    // of 10000 ms, it has 6000 left.
    const int64_t left = deadline_ms - monotonic_ms();
    if (left <= 0) return false;
    std::array<pollfd, 2> fds{{{fd, POLLOUT, 0}, {cancel_wake_.fd(), POLLIN, 0}}};
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    // Zero means the time ran out; a cancel wins even when the socket is ready too.
    if (ready <= 0 || fds[1].revents != 0) return false;
    // A failed connect also makes the socket ready; SO_ERROR tells it from a successful one.
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
}

// Posting under the lock is what lets cancel() promise that no post follows it.
void ConnectAttempt::finish(int fd) {
  std::lock_guard lock(mutex_);
  done_ = true;
  if (poster_ == nullptr) {
    // Cancelled meanwhile: no post will announce this socket, so it is closed here.
    if (fd >= 0) ::close(fd);
    return;
  }
  socket_ = fd;
  poster_->post(UserMessage::HostResolved, 0, 0);
}

bool ConnectAttempt::done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

int ConnectAttempt::take_socket() {
  std::lock_guard lock(mutex_);
  return std::exchange(socket_, -1);
}

void ConnectAttempt::cancel() {
  std::lock_guard lock(mutex_);
  poster_ = nullptr;
  cancel_wake_.signal();
}

}  // namespace kivra
