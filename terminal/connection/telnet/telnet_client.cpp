#include "terminal/connection/telnet/telnet_client.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "terminal/connection/telnet/connect_attempt.h"
#include "terminal/connection/telnet/telnet_receiver.h"

namespace kivra {
namespace {

// The peer has gone: it closed or reset the connection.
bool peer_gone(int error) { return error == EPIPE || error == ECONNRESET || error == ENOTCONN; }

}  // namespace

TelnetClient::TelnetClient(Poster& poster, TelnetClock clock)
    : poster_(poster), clock_(std::move(clock)), receiver_(std::make_unique<TelnetReceiver>(poster, clock_)) {}

TelnetClient::~TelnetClient() { close(); }

void TelnetClient::open(const TelnetOpenSettings& settings) {
  close();
  protocol_.reset(settings.strip_bit_8);
  protocol_.set_send_nul(settings.send_nul);
  protocol_.set_terminal_type(settings.terminal_type_name);
  address_ = parse_telnet_address(settings.host_address);
  attempt_ = address_.usable() ? ConnectAttempt::start(address_.host, address_.port, poster_)
                               : ConnectAttempt::failed(poster_);
}

TelnetConnectResult TelnetClient::connect() {
  if (connected() || !attempt_ || !attempt_->done()) return {};
  const int fd = attempt_->take_socket();
  attempt_.reset();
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
  if (attempt_) {
    attempt_->cancel();
    attempt_.reset();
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
  if (output_pending() == 0) last_progress_ms_ = clock_();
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
      last_progress_ms_ = clock_();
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
  if (output_pending() > kTelnetSendQueueMax || clock_() - last_progress_ms_ > kTelnetSendStuckMs) {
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
