/*
 * Runs a blocking look-up on a detached thread and keeps the resulting addresses in a record
 * shared with the window thread. Worker and failure paths alike end in finish(), which fills the
 * list, sets the done flag and posts under one mutex; the readers take the same mutex and return
 * copies.
 */
#include "terminal/connection/telnet/host_lookup.h"

#include <netdb.h>
#include <string.h>

#include <system_error>
#include <thread>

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
  // A failed look-up is not told apart from one without usable addresses: both give an empty list.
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

std::shared_ptr<HostLookup> HostLookup::start(const std::string& host, uint32_t port, Poster& poster) {
  auto lookup = std::make_shared<HostLookup>(poster);
  try {
    // The captured pointer keeps the record alive until finish() returns, even if the caller has
    // dropped it.
    std::thread([lookup, host, port] { lookup->finish(resolve(host, port)); }).detach();
  } catch (const std::system_error&) {
    lookup->finish({});
  }
  return lookup;
}

std::shared_ptr<HostLookup> HostLookup::failed(Poster& poster) {
  auto lookup = std::make_shared<HostLookup>(poster);
  lookup->finish({});
  return lookup;
}

// Posting under the lock is what lets cancel() promise that no post follows it.
void HostLookup::finish(std::vector<SocketAddress> found) {
  std::lock_guard lock(mutex_);
  addresses_ = std::move(found);
  done_ = true;
  if (poster_ != nullptr) poster_->post(UserMessage::HostResolved, 0, 0);
}

bool HostLookup::done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

std::vector<SocketAddress> HostLookup::addresses() const {
  std::lock_guard lock(mutex_);
  return done_ ? addresses_ : std::vector<SocketAddress>{};
}

void HostLookup::cancel() {
  std::lock_guard lock(mutex_);
  // A look-up still running stores its addresses and sets done_ later all the same; it just posts
  // nothing.
  poster_ = nullptr;
}

}  // namespace kivra
