/*
 * Puts one interface over a serial, modem or Telnet line and decides for each send whether the
 * bytes go straight to the line or through the pacer. The constructor picks the line, starts the
 * pacer and publishes the connection in the context, where the conn_ functions find it. What the
 * line reports is relayed to the ConnectionEvents callbacks. On a paced line the pacer's callbacks
 * use line_, so the pacer has to stop before the line closes or is destroyed.
 */
#include "terminal/connection/connection.h"

#include <algorithm>

#include "common/session_settings.h"
#include "terminal/connection/modem_line.h"
#include "terminal/connection/telnet_line.h"
#include "terminal/connection/transmit_pacer.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {
namespace {

constexpr size_t kReadMax = 32000;  // the host input buffer

}  // namespace

Connection::Connection(TerminalContext& context, const SessionSettings& settings, Poster& poster,
                       ConnectionEvents events, LineOperations* line_ops)
    : context_(context), events_(std::move(events)), pacer_(std::make_unique<TransmitPacer>()) {
  // A kind that matches no case leaves line_ null, so the methods test it before they use it.
  switch (context.connection_kind) {
    case ConnectionKind::DirectSerial:
      line_ = std::make_unique<DirectSerialLine>(context, settings, poster, line_reports(), line_ops);
      break;
    case ConnectionKind::Telnet:
      line_ = std::make_unique<TelnetLine>(context, poster, line_reports());
      break;
    case ConnectionKind::Modem:
      line_ = std::make_unique<ModemLine>(context, settings, poster, line_reports(), line_ops);
      break;
  }
  start_pacer();
  // The receive path reads from this connection and the keyboard sends through it.
  context_.receive_source = this;
  context_.connection = this;
}

Connection::~Connection() {
  close();
  // close() has started the pacer again if the line is paced, so it is stopped once more before
  // line_, which its callbacks use, is destroyed.
  pacer_->stop();
  line_.reset();
  // Cleared only if they still point here, so a connection that attached itself to the context
  // later keeps its place.
  if (context_.receive_source == this) context_.receive_source = nullptr;
  if (context_.connection == this) context_.connection = nullptr;
}

// The start-up script runs only once the line is really up, never after a failed open.
LineReports Connection::line_reports() {
  // The callbacks hold `this`. That is sound because the connection owns the line that receives
  // them and destroys it before events_ goes. Each one tests its event first, since calling an
  // empty std::function throws.
  LineReports reports;
  reports.up = [this] {
    // Open is reported before the script hook runs, so the terminal already has the new state when
    // the script starts.
    if (events_.line_state_changed) events_.line_state_changed(LineState::Open);
    if (events_.start_script_hook) events_.start_script_hook();
  };
  reports.failed = [this] {
    if (events_.open_failed) events_.open_failed();
  };
  reports.lost = [this] {
    if (events_.line_state_changed) events_.line_state_changed(LineState::Lost);
  };
  reports.status = [this](std::string_view text) {
    if (events_.status_changed) events_.status_changed(text);
  };
  reports.call_status = [this](std::u16string_view text) {
    if (events_.call_status) events_.call_status(text);
  };
  reports.notice = [this](const LineNotice& notice) {
    if (events_.notice) events_.notice(notice);
  };
  return reports;
}

void Connection::start_pacer() {
  if (!line_ || !line_->paced()) {
    // The pacer is started even without a paced line, because send_pause still queues pauses on it
    // for an unpaced one. No bytes or breaks are queued there, so the callbacks do nothing.
    pacer_->start([](std::span<const uint8_t>) {}, [](bool) {});
    return;
  }
  pacer_->start([this](std::span<const uint8_t> bytes) { line_->write(bytes); },
                [this](bool on) { line_->set_break(on); });
}

bool Connection::open() {
  if (!line_) return false;
  if (line_->is_open()) return true;
  line_->open();
  // For Telnet this is still false when the look-up has only been started, so false does not by
  // itself mean that the attempt failed.
  return line_->is_open();
}

std::string Connection::telnet_connect() { return line_ ? line_->complete_open() : std::string(); }

// A paced line: the pacer first, then the line, so that no thread touches its device once it
// closes; the pacer is ready again for the next open.
void Connection::close() {
  if (!line_) return;
  // An unpaced line gets no writes from the pacer, so the pacer can keep running while the line
  // closes.
  if (!line_->paced()) {
    line_->close();
    return;
  }
  pacer_->stop();
  line_->close();
  start_pacer();
}

void Connection::send_byte(uint8_t byte) { send(std::span<const uint8_t>(&byte, 1)); }

// Behind paced output still going out, so the host sees the terminal's order.
void Connection::send(std::span<const uint8_t> bytes) {
  if (!line_) return;
  // If three bytes at 50 ms each are still going out, a key pressed now is queued with delay 0 and
  // leaves after the third byte's delay. With the pacer idle, the bytes are written directly on
  // the calling thread.
  if (line_->paced() && pacer_->busy()) {
    pacer_->send(bytes, 0);
  } else {
    line_->write(bytes);
  }
}

// An unpaced line takes the whole buffer at once.
void Connection::send_paced(std::span<const uint8_t> bytes, uint32_t delay_ms) {
  if (!line_) return;
  if (line_->paced()) {
    pacer_->send(bytes, delay_ms);
  } else {
    // The delay is dropped here; a caller that needs a gap on an unpaced line has to time it with
    // send_pause and transmit_busy.
    send(bytes);
  }
}

void Connection::send_pause(uint32_t ms) {
  // Not limited to paced lines: on an unpaced one the pause holds back no bytes, but transmit_busy
  // covers it, so a caller can wait for it to end.
  if (line_) pacer_->pause(ms);
}

bool Connection::transmit_busy() const { return pacer_->busy(); }

void Connection::cancel_transmit() { pacer_->cancel(); }

void Connection::send_break() {
  if (!line_) return;
  // Queued on the pacer, the break keeps its place among the bytes around it and the window thread
  // does not wait out its 100 ms.
  if (line_->paced()) {
    pacer_->line_break(kBreakMs);
  } else {
    line_->send_break();
  }
}

void Connection::set_soft_flow(bool enable) {
  if (line_) line_->set_soft_flow(enable, context_.soft_flow_bits);
}

size_t Connection::read(uint8_t* dest, size_t capacity) {
  // A caller with room for 65536 bytes still gets at most 32000 in one call and has to call again
  // for the rest.
  return line_ ? line_->read(dest, std::min(capacity, kReadMax), context_.transfer_running != 0) : 0;
}

size_t Connection::output_pending() const {
  if (!line_) return 0;
  // The two parts do not overlap: 200 bytes waiting in the pacer and 10 already handed to the line
  // give 210.
  return line_->output_pending() + (line_->paced() ? pacer_->queued_bytes() : 0);
}

LineState Connection::line_state() const { return line_ ? line_->state() : LineState::Closed; }

bool Connection::send_failed() const { return line_ && line_->send_failed(); }

bool Connection::closed_by_host() const { return line_ && line_->closed_by_host(); }

std::string Connection::status_text() const { return line_ ? line_->status_text() : std::string(); }

size_t Connection::receive_pending() const { return line_ ? line_->receive_pending() : 0; }

// The constructor sets this pointer and the destructor clears it, so the functions below test it
// on each call instead of relying on a connection being there.
Connection* connection_of(TerminalContext& context) { return context.connection; }

bool conn_open(TerminalContext& context) {
  Connection* connection = connection_of(context);
  return connection != nullptr && connection->open();
}

void conn_close(TerminalContext& context) {
  if (Connection* connection = connection_of(context)) connection->close();
}

void conn_send_byte(TerminalContext& context, uint8_t byte) {
  if (Connection* connection = connection_of(context)) connection->send_byte(byte);
}

void conn_send(TerminalContext& context, const uint8_t* bytes, size_t length) {
  // A null pointer sends nothing whatever the length says, so no span is made over it.
  if (Connection* connection = connection_of(context); connection != nullptr && bytes != nullptr) {
    connection->send({bytes, length});
  }
}

void conn_send_paced(TerminalContext& context, const uint8_t* bytes, size_t length, uint32_t delay_ms) {
  if (Connection* connection = connection_of(context); connection != nullptr && bytes != nullptr) {
    connection->send_paced({bytes, length}, delay_ms);
  }
}

void conn_send_pause(TerminalContext& context, uint32_t ms) {
  if (Connection* connection = connection_of(context)) connection->send_pause(ms);
}

bool conn_transmit_busy(TerminalContext& context) {
  Connection* connection = connection_of(context);
  return connection != nullptr && connection->transmit_busy();
}

void conn_cancel_transmit(TerminalContext& context) {
  if (Connection* connection = connection_of(context)) connection->cancel_transmit();
}

void conn_send_break(TerminalContext& context) {
  if (Connection* connection = connection_of(context)) connection->send_break();
}

void conn_set_soft_flow(TerminalContext& context, bool enable) {
  if (Connection* connection = connection_of(context)) connection->set_soft_flow(enable);
}

size_t conn_read(TerminalContext& context, uint8_t* dest, size_t capacity) {
  Connection* connection = connection_of(context);
  // 0 stands for no connection and a null buffer as well as for nothing received, so a caller
  // cannot tell these apart by the result.
  return connection != nullptr && dest != nullptr ? connection->read(dest, capacity) : 0;
}

size_t conn_output_pending(TerminalContext& context) {
  Connection* connection = connection_of(context);
  return connection != nullptr ? connection->output_pending() : 0;
}

bool conn_send_failed(TerminalContext& context) {
  Connection* connection = connection_of(context);
  return connection != nullptr && connection->send_failed();
}

}  // namespace kivra
