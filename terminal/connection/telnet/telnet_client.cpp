#include "terminal/connection/telnet/telnet_client.h"

#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/clock.h"
#include "terminal/connection/telnet/host_lookup.h"
#include "terminal/connection/telnet/telnet_receiver.h"

namespace kivra {
namespace {

// Waits for a non-blocking connect to finish, until the monotonic `deadline_ms`.
bool finish_connect(int fd, int64_t deadline_ms) {
  for (;;) {
    const int64_t left = deadline_ms - monotonic_ms();
    if (left <= 0) return false;
    pollfd out{fd, POLLOUT, 0};
    const int ready = poll(&out, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
}

int connect_one(const SocketAddress& address, int64_t deadline_ms) {
  const int fd = socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return -1;
  const auto* target = reinterpret_cast<const sockaddr*>(&address.storage);
  if (::connect(fd, target, address.length) == 0 || (errno == EINPROGRESS && finish_connect(fd, deadline_ms))) {
    return fd;
  }
  ::close(fd);
  return -1;
}

// Each address in the resolver's order (IPv6 and IPv4 alike) until one answers; one deadline
// for them all, so a host that swallows packets holds the window for a bounded time.
int connect_any(const std::vector<SocketAddress>& addresses) {
  const int64_t deadline = monotonic_ms() + kTelnetConnectMs;
  for (const SocketAddress& address : addresses) {
    const int fd = connect_one(address, deadline);
    if (fd >= 0) return fd;
  }
  return -1;
}

// The peer has gone: it closed or reset the connection.
bool peer_gone(int error) { return error == EPIPE || error == ECONNRESET || error == ENOTCONN; }

}  // namespace

TelnetClient::TelnetClient(Poster& poster) : poster_(poster), receiver_(std::make_unique<TelnetReceiver>(poster)) {}

TelnetClient::~TelnetClient() { close(); }

void TelnetClient::open(const TelnetOpenSettings& settings) {
  close();
  protocol_.reset(settings.strip_bit_8);
  protocol_.set_send_nul(settings.send_nul);
  protocol_.set_terminal_type(settings.terminal_type_name);
  address_ = parse_telnet_address(settings.host_address);
  lookup_ = address_.usable() ? HostLookup::start(address_.host, address_.port, poster_) : HostLookup::failed(poster_);
}

TelnetConnectResult TelnetClient::connect() {
  if (connected() || !lookup_ || !lookup_->done()) return {};
  const std::vector<SocketAddress> addresses = lookup_->addresses();
  lookup_.reset();
  const int fd = connect_any(addresses);
  if (fd < 0 || !start_receiver(fd)) return {false, std::string(kTelnetConnectFailedText) + address_.host};
  return {true, {}};
}

// Urgent data (the server's Synch after IAC BRK or IAC IP) stays in the stream, so its IAC DM
// is parsed as a command instead of leaving a bare DM among the data.
bool TelnetClient::start_receiver(int fd) {
  const int on = 1;
  (void)setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
  if (!receiver_->start(fd)) {
    ::close(fd);
    return false;
  }
  socket_ = fd;
  return true;
}

void TelnetClient::close() {
  if (lookup_) {
    lookup_->cancel();
    lookup_.reset();
  }
  receiver_->stop();
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  drop_queue();
  send_failed_ = false;
  closed_by_host_ = false;
  status_text_.clear();
}

size_t TelnetClient::read(uint8_t* dest, size_t capacity, bool transfer_running) {
  if (!connected() || capacity == 0) return 0;
  capacity = std::min(capacity, kTelnetReceiveSize);
  size_t produced = 0;
  bool more = true;
  // A recv that held only negotiation gives no data; look again while the socket has more.
  while (produced == 0 && more && connected()) produced = receive_once(dest, capacity, transfer_running, more);
  if (!connected()) return produced;
  flush();
  if (connected()) receiver_->rearm_read();
  return produced;
}

size_t TelnetClient::receive_once(uint8_t* dest, size_t capacity, bool transfer_running, bool& more) {
  const ssize_t got = ::recv(socket_, receive_buffer_.data(), capacity, MSG_DONTWAIT);
  if (got < 0 && errno == EINTR) return 0;
  more = got > 0;
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
    end_connection(true);
    return 0;
  }
  if (got < 0) return 0;
  staging_.clear();
  const TelnetProtocol::Received parsed = protocol_.receive(
      std::span<const uint8_t>(receive_buffer_.data(), static_cast<size_t>(got)), std::span<uint8_t>(dest, capacity),
      transfer_running, staging_);
  queue_raw(staging_);
  return parsed.produced;
}

void TelnetClient::send(std::span<const uint8_t> bytes) {
  if (!connected() || send_failed_ || bytes.empty()) return;
  staging_.clear();
  protocol_.encode(bytes, staging_);
  queue_raw(staging_);
  flush();
}

// Straight onto the wire after what is queued: commands are not escaped.
void TelnetClient::send_break() {
  if (!connected() || send_failed_) return;
  const uint8_t brk[] = {telnet::kIac, telnet::kBrk};
  queue_raw(brk);
  flush();
}

void TelnetClient::queue_raw(std::span<const uint8_t> bytes) {
  if (bytes.empty() || !connected() || send_failed_) return;
  if (output_pending() == 0) last_progress_ms_ = monotonic_ms();
  queue_.insert(queue_.end(), bytes.begin(), bytes.end());
}

// As much of the queue as the socket takes now. The rest waits for the receiver's write wake;
// a queue that has not moved for 3000 ms, or has grown past its limit, fails.
void TelnetClient::flush() {
  while (output_pending() > 0) {
    const ssize_t sent =
        ::send(socket_, queue_.data() + queue_head_, output_pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      queue_head_ += static_cast<size_t>(sent);
      last_progress_ms_ = monotonic_ms();
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (peer_gone(errno)) {
      end_connection(true);
    } else {
      end_connection(false);
      status_text_ = std::string(kTelnetSendFailedText) + address_.host;
    }
    return;
  }
  if (output_pending() == 0) {
    drop_queue();
    return;
  }
  if (output_pending() > kTelnetSendQueueMax || monotonic_ms() - last_progress_ms_ > kTelnetSendStuckMs) {
    fail_send();
    return;
  }
  if (queue_head_ > queue_.size() / 2) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queue_head_));
    queue_head_ = 0;
  }
  receiver_->watch_write(last_progress_ms_ + kTelnetSendStuckMs);
}

void TelnetClient::drop_queue() {
  queue_.clear();
  queue_head_ = 0;
  receiver_->unwatch_write();
}

// The queue cannot go out. The connection stays up for what the host still sends; sends stop
// until the user reconnects.
void TelnetClient::fail_send() {
  drop_queue();
  send_failed_ = true;
  status_text_ = std::string(kTelnetSendFailedText) + address_.host;
}

// The connection is over without close(): the host closed it, or it broke. Sends stop and
// send-failed is set, so that Enter reconnects.
void TelnetClient::end_connection(bool by_host) {
  receiver_->stop();
  ::close(socket_);
  socket_ = -1;
  drop_queue();
  send_failed_ = true;
  closed_by_host_ = by_host;
  status_text_ = by_host ? std::string(kTelnetClosedByHostText) : std::string();
}

}  // namespace kivra
