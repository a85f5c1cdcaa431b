// The connection: one interface over the session's line, a direct serial port, a modem call or
// Telnet. The line is chosen once, from TerminalContext::connection_kind, when the connection
// is made; every operation then goes to that line (see line.h), and a kind outside 1..3 makes
// every operation do nothing. One Connection per terminal process, owned by the terminal; it
// attaches itself to the context (receive_source and connection) so the receive path reads
// from it and the keyboard sends through it.
//
// Every operation runs on the window thread and none of them blocks it for long: paced sends,
// pauses and breaks wait on the connection's pacer thread. Receiver threads only post
// UM_DATA_ARRIVED.
//
// Telnet comes up in two steps: open() starts the worker that looks the host up and connects,
// whose end arrives as UM_HOST_RESOLVED, and the window then calls telnet_connect(). Telnet
// output is not paced.
//
// Sends do not report failure: a send on a line that is not open, or that fails, is treated as
// done, as the callers expect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/messages.h"
#include "terminal/connection/line.h"
#include "terminal/receive/receive_source.h"
#include "terminal/connection/serial_line.h"

namespace kivra {

struct SessionSettings;
struct TerminalContext;
class TransmitPacer;

inline constexpr uint32_t kBreakMs = 100;  // one break unit

// What the connection tells the terminal. Both run on the window thread.
struct ConnectionEvents {
  // The start-up script, run once the connection is really up, never after a failed open.
  std::function<void()> start_script_hook;
  // Open after a successful open; Lost once, when the window thread first sees the device
  // gone. Never called from close, so the window may already be gone at shut-down.
  std::function<void(LineState)> line_state_changed;
  // Telnet: the connection's status text changed ("Connection closed by host", "Cannot send
  // to <host>"), or went back to empty when a new open started. Never called from close.
  std::function<void(std::string_view)> status_changed;
  // A modem call in progress: the dialing dialog's text. The dialog shows from the first text
  // until the line is up or closed.
  std::function<void(std::u16string_view)> call_status;
  // A message box the line asks for ("Call was shut down.").
  std::function<void(const LineNotice&)> notice;
};

class Connection final : public ReceiveSource {
 public:
  // `context`, `poster` and `line_ops` must outlive the connection; null `line_ops` means the
  // real ioctls. The line is made here, once.
  Connection(TerminalContext& context, const SessionSettings& settings, Poster& poster, ConnectionEvents events = {},
             LineOperations* line_ops = nullptr);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // True when the line is up. A failed serial open posts "Unable to open communications port"
  // once; the terminal stays usable without a connection. Opening an open connection does
  // nothing and gives true. For Telnet this starts the look-up; the line is up only once
  // telnet_connect() has connected.
  bool open();
  void close();
  // Telnet, on UM_HOST_RESOLVED: connects and, once connected, runs the start-up script. The
  // text for the error box ("Cannot connect to <host>") when this attempt failed, given once
  // per attempt; empty when it connected or there was nothing to connect (a stale post).
  std::string telnet_connect();

  void send_byte(uint8_t byte);
  void send(std::span<const uint8_t> bytes);
  // Each byte followed by `delay_ms` (also after the last). Returns at once; the bytes go out
  // from the pacer, in order with everything sent before and after.
  void send_paced(std::span<const uint8_t> bytes, uint32_t delay_ms);
  // A pause of `ms` in the output, after what is queued (the line delay of a text send).
  void send_pause(uint32_t ms);
  // Paced output, pauses or a break are still queued or running.
  bool transmit_busy() const;
  // Drops paced output not yet written (a cancelled text send).
  void cancel_transmit();
  // The line held in the break state for 100 ms, in order with the output around it.
  void send_break();
  // Kivra's receive-side XON/XOFF: on when `enable` and bit 0 of soft_flow_bits.
  void set_soft_flow(bool enable);
  // Takes up to `capacity` (at most 32000) received bytes without blocking.
  size_t read(uint8_t* dest, size_t capacity) override;
  // Bytes not yet on the wire: the driver's output queue plus paced output.
  size_t output_pending() const;

  LineState line_state() const;
  // Telnet: a send failed or the host ended the connection. While it holds, Enter reconnects
  // (close, then open). False for the other kinds.
  bool send_failed() const;
  bool closed_by_host() const;
  // Telnet: what the status area says about the connection, or empty.
  std::string status_text() const;
  // Bytes received and not yet read (serial).
  size_t receive_pending() const;

 private:
  LineReports line_reports();
  void start_pacer();

  TerminalContext& context_;
  ConnectionEvents events_;
  std::unique_ptr<TransmitPacer> pacer_;
  std::unique_ptr<Line> line_;  // null for a kind outside 1..3
};

// The connection a context sends through: the one behind context.receive_source, or null
// (no connection yet, or a replay source).
Connection* connection_of(TerminalContext& context);

// The operations by their product names. Each does nothing (0, false) without a connection.
bool conn_open(TerminalContext& context);
void conn_close(TerminalContext& context);
void conn_send_byte(TerminalContext& context, uint8_t byte);
void conn_send(TerminalContext& context, const uint8_t* bytes, size_t length);
void conn_send_paced(TerminalContext& context, const uint8_t* bytes, size_t length, uint32_t delay_ms);
void conn_send_pause(TerminalContext& context, uint32_t ms);
bool conn_transmit_busy(TerminalContext& context);
void conn_cancel_transmit(TerminalContext& context);
void conn_send_break(TerminalContext& context);
void conn_set_soft_flow(TerminalContext& context, bool enable);
size_t conn_read(TerminalContext& context, uint8_t* dest, size_t capacity);
size_t conn_output_pending(TerminalContext& context);
// The Enter-reconnect rule of the keyboards: while this holds, Enter means conn_close, then
// conn_open, instead of sending the key.
bool conn_send_failed(TerminalContext& context);

}  // namespace kivra
