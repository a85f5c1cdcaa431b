// One attempt to reach a Telnet host, on a worker thread of its own so the window thread never
// waits: the look-up of the name or address literal (getaddrinfo: IPv4 and IPv6), then a
// connect to each address in the resolver's order until one answers, all within one limit of
// kTelnetConnectMs. When the attempt ends the worker posts UM_HOST_RESOLVED (wParam 0,
// lParam 0) and the window takes the connected socket, or learns that there is none.
//
// getaddrinfo cannot be interrupted, so the worker is never joined: cancel() makes sure nothing
// is posted any more and ends a connect wait at once; the worker then ends on its own, touching
// nothing but the shared attempt record, and closes any socket it made.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/wake_event.h"

namespace kivra {

inline constexpr int64_t kTelnetConnectMs = 10000;  // for all addresses of the host together

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

class ConnectAttempt {
 public:
  // Looks up `host` for TCP `port` (1..65535) and connects. `poster` must stay valid until
  // cancel() returns or the post is done.
  static std::shared_ptr<ConnectAttempt> start(const std::string& host, uint32_t port, Poster& poster);
  // An attempt that has already failed (an unusable address); posts at once, from the caller.
  static std::shared_ptr<ConnectAttempt> failed(Poster& poster);

  explicit ConnectAttempt(Poster& poster) : poster_(&poster) {}
  ~ConnectAttempt();
  ConnectAttempt(const ConnectAttempt&) = delete;
  ConnectAttempt& operator=(const ConnectAttempt&) = delete;

  bool done() const;
  // The connected socket (non-blocking, close-on-exec), handed over once; -1 while not done,
  // when no address answered, or when it was taken already.
  int take_socket();
  // Nothing is posted after this returns. Idempotent.
  void cancel();

 private:
  void run(const std::string& host, uint32_t port);
  int connect_any(const std::vector<SocketAddress>& addresses);
  int connect_one(const SocketAddress& address, int64_t deadline_ms);
  bool finish_connect(int fd, int64_t deadline_ms);
  void finish(int fd);

  mutable std::mutex mutex_;
  Poster* poster_;  // null once cancelled
  bool done_ = false;
  int socket_ = -1;
  WakeEvent cancel_wake_;  // opened before the worker starts; ends its connect waits
};

}  // namespace kivra
