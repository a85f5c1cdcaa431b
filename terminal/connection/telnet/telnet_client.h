// The Telnet connection of a terminal session: the address, the look-up, the TCP connection,
// the receiver thread and the send queue, with the Telnet layer (TelnetProtocol) between the
// socket and the terminal. The Connection owns one and calls it from the window thread only;
// the threads it starts only post.
//
//   open(settings)   parses HostAddress; a worker thread looks the host up and connects, and
//                    posts UM_HOST_RESOLVED when done (at once when the address is unusable).
//                    A host that does not answer is given up after 10 s; the window goes on
//                    meanwhile.
//   connect()        on UM_HOST_RESOLVED: takes the connected socket and starts the receiver.
//                    A failure gives "Cannot connect to <host>" once, for the window's error
//                    box.
//   read(...)        on UM_DATA_ARRIVED, or whenever the receive path asks: the data bytes that
//                    wait, after the Telnet layer. Never blocks; also flushes the send queue.
//   send(...)        escapes the data (IAC doubled, NUL after CR with SendNUL) and queues it;
//                    what the socket does not take at once goes out as it becomes writable.
//   send_break()     IAC BRK, in order with the data before it.
//   close()          ends the connection and clears send-failed and the status.
//
// Posts: UM_DATA_ARRIVED once per readiness (input waits, the host closed, the socket can
// take queued data again, or queued data has been stuck for 3000 ms). After a post for input
// nothing more is posted for input until the window has called read(), however long the data
// waits, so an unread socket never floods the window.
//
// When the host closes the connection, or a send error breaks it, the connection ends by
// itself. When queued data makes no progress for 3000 ms (or the queue outgrows its limit),
// the queue is dropped and the connection stays up for what the host still sends. Either way
// send_failed() becomes true, so that Enter reconnects (close, then open), sends stop, and
// status_text() says why, for the status area.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/messages.h"
#include "terminal/connection/telnet/connect_attempt.h"
#include "terminal/connection/telnet/telnet_address.h"
#include "terminal/connection/telnet/telnet_protocol.h"

namespace kivra {

class TelnetReceiver;

// The client's clock for its send time-outs: monotonic milliseconds.
using TelnetClock = std::function<int64_t()>;

inline constexpr size_t kTelnetReceiveSize = 32000;  // one recv
inline constexpr int64_t kTelnetSendStuckMs = 3000;  // queued data making no progress this long fails
// Bytes the socket has not taken yet, past which the send fails: a host that neither reads
// nor stops sending negotiation cannot make the queue grow without end. Bulk senders keep
// output_pending() low themselves.
inline constexpr size_t kTelnetSendQueueMax = 8u << 20;
inline constexpr std::string_view kTelnetConnectFailedText = "Cannot connect to ";
inline constexpr std::string_view kTelnetClosedByHostText = "Connection closed by host";
inline constexpr std::string_view kTelnetSendFailedText = "Cannot send to ";

// What the session hands on for one open.
struct TelnetOpenSettings {
  std::string host_address;  // HostAddress, narrowed to bytes
  bool send_nul = false;     // SendNUL
  bool strip_bit_8 = false;  // "Strip bit 8" (bit 4 of UserFeatures)
  std::string terminal_type_name;  // the emulation's name, or TermID; at most 31 bytes are sent
};

struct TelnetConnectResult {
  // This call connected: the start-up script may run.
  bool connected = false;
  // "Cannot connect to <host>" when this call failed to connect. Both are empty when there was
  // nothing to connect: no open, a look-up still running, already connected, or a stale post.
  std::string error_text;
};

class TelnetClient {
 public:
  // `poster` must outlive the client. The clock is called from the receiver thread too.
  explicit TelnetClient(Poster& poster, TelnetClock clock = monotonic_ms);
  ~TelnetClient();
  TelnetClient(const TelnetClient&) = delete;
  TelnetClient& operator=(const TelnetClient&) = delete;

  // Closes what is open, resets the Telnet layer and starts the look-up. The answer comes as
  // UM_HOST_RESOLVED, also for an address that cannot work (no host, a port outside
  // 1..65535), so that connect() reports every failure the same way.
  void open(const TelnetOpenSettings& settings);
  TelnetConnectResult connect();
  void close();

  // Up to `capacity` data bytes into `dest`, without blocking. During a transfer bytes are
  // not masked to 7 bits.
  size_t read(uint8_t* dest, size_t capacity, bool transfer_running);
  // Does nothing unless connected and no send has failed.
  void send(std::span<const uint8_t> bytes);
  void send_break();

  bool connected() const { return socket_ >= 0; }
  bool send_failed() const { return send_failed_; }
  bool closed_by_host() const { return closed_by_host_; }
  // "Connection closed by host", "Cannot send to <host>", or empty.
  const std::string& status_text() const { return status_text_; }
  // The host part of the address, as looked up and named in messages.
  const std::string& host() const { return address_.host; }
  uint32_t port() const { return address_.port; }
  // Escaped bytes queued and not yet taken by the socket.
  size_t output_pending() const { return queue_.size() - queue_head_; }
  const TelnetProtocol& protocol() const { return protocol_; }

 private:
  bool start_receiver(int fd);
  size_t receive_once(uint8_t* dest, size_t capacity, bool transfer_running, bool& more);
  void queue_raw(std::span<const uint8_t> bytes);
  void flush();
  void drop_queue();
  void end_connection(bool by_host);
  void fail_send();

  Poster& poster_;
  TelnetClock clock_;
  TelnetProtocol protocol_;
  TelnetAddress address_;
  std::shared_ptr<ConnectAttempt> attempt_;
  std::unique_ptr<TelnetReceiver> receiver_;
  int socket_ = -1;
  bool send_failed_ = false;
  bool closed_by_host_ = false;
  std::string status_text_;
  std::array<uint8_t, kTelnetReceiveSize> receive_buffer_{};
  std::vector<uint8_t> staging_;  // replies, or data escaped by send(): up to 2 x its length
  // Escaped bytes waiting for the socket; the first queue_head_ of them are gone already.
  std::vector<uint8_t> queue_;
  size_t queue_head_ = 0;
  int64_t last_progress_ms_ = 0;  // when the queue last moved, or became non-empty
};

}  // namespace kivra
