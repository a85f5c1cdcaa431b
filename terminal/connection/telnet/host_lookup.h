// One look-up of a host name or address literal (getaddrinfo: IPv4 and IPv6) on a worker
// thread of its own, so the window thread never waits for a name server. When the look-up
// ends, the worker posts UM_HOST_RESOLVED (wParam 0, lParam 0).
//
// getaddrinfo cannot be interrupted, so the worker is never joined: cancel() only makes sure
// nothing is posted any more, and the worker then ends on its own, touching nothing but the
// shared look-up record.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace kivra {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

class HostLookup {
 public:
  // Starts looking up `host` for TCP `port` (1..65535). `poster` must stay valid until
  // cancel() returns or the post is done.
  static std::shared_ptr<HostLookup> start(const std::string& host, uint32_t port, Poster& poster);
  // A look-up that has already failed (an unusable address); posts at once, from the caller.
  static std::shared_ptr<HostLookup> failed(Poster& poster);

  bool done() const;
  // The addresses found, in getaddrinfo's order; empty while not done or when nothing resolved.
  std::vector<SocketAddress> addresses() const;
  // Nothing is posted after this returns. Idempotent.
  void cancel();

  explicit HostLookup(Poster& poster) : poster_(&poster) {}

 private:
  void finish(std::vector<SocketAddress> found);

  mutable std::mutex mutex_;
  Poster* poster_;  // null once cancelled
  bool done_ = false;
  std::vector<SocketAddress> addresses_;
};

}  // namespace kivra
