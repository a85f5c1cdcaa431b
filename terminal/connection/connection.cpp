#include "terminal/connection/connection.h"

#include <algorithm>

#include "common/session_settings.h"
#include "terminal/connection/port_name.h"
#include "terminal/connection/receive_ring.h"
#include "terminal/connection/serial_receiver.h"
#include "terminal/connection/soft_flow.h"
#include "terminal/connection/telnet/telnet_client.h"
#include "terminal/connection/transmit_pacer.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {
namespace {

enum class Route { Serial, Modem, Telnet, None };

// A kind outside 1..3 (a byte from anywhere) routes nowhere: every operation does nothing.
Route route_of(const TerminalContext& context) {
  switch (context.connection_kind) {
    case ConnectionKind::DirectSerial: return Route::Serial;
    case ConnectionKind::Modem: return Route::Modem;
    case ConnectionKind::Telnet: return Route::Telnet;
  }
  return Route::None;
}

constexpr uint32_t kSoftFlowReceiveBit = 1u << 0;
constexpr size_t kReadMax = 32000;  // the host input buffer

}  // namespace

Connection::Connection(TerminalContext& context, const SessionSettings& settings, Poster& poster,
                       ConnectionEvents events, LineOperations* line_ops)
    : context_(context),
      poster_(poster),
      events_(std::move(events)),
      line_(line_settings_of(settings)),
      device_path_(resolve_port_name(settings.CommDevName)),
      port_(line_ops),
      flow_(std::make_unique<SoftFlow>([this](uint8_t byte) { port_.write_byte(byte); })),
      pacer_(std::make_unique<TransmitPacer>()),
      telnet_(std::make_unique<TelnetClient>(poster)) {
  pacer_->start([this](std::span<const uint8_t> bytes) { write_direct(bytes); },
                [this](bool on) { port_.set_break(on); });
  // The receive path reads from this connection and the keyboard sends through it.
  context_.receive_source = this;
  context_.connection = this;
}

Connection::~Connection() {
  close();
  pacer_->stop();
  if (context_.receive_source == this) context_.receive_source = nullptr;
  if (context_.connection == this) context_.connection = nullptr;
}

bool Connection::open() {
  switch (route_of(context_)) {
    case Route::Serial: {
      if (port_.is_open()) return true;
      const bool up = open_serial();
      // Flow control is in place before the start-up script can start a transfer, which
      // switches it off and on again itself.
      context_.soft_flow_bits = (context_.soft_flow_bits & ~kSoftFlowReceiveBit) |
                                (line_.flow_control == kFlowSoftware ? kSoftFlowReceiveBit : 0u);
      set_soft_flow(line_.flow_control == kFlowSoftware);
      if (!up) return false;
      if (events_.line_state_changed) events_.line_state_changed(LineState::Open);
      if (events_.start_script_hook) events_.start_script_hook();
      return true;
    }
    case Route::Modem:
      // The modem dialer comes here: configure and dial the modem on its device; the start-up
      // script and the flow-control bits follow once the call is connected and the data port
      // attached.
      return false;
    case Route::Telnet:
      if (telnet_->connected()) return true;
      open_telnet();
      return false;
    case Route::None:
      return false;
  }
  return false;
}

// Parses the address and starts the look-up off the window thread; the connect and the
// start-up script follow on UM_HOST_RESOLVED.
void Connection::open_telnet() {
  TelnetOpenSettings open_settings;
  open_settings.host_address = context_.telnet.host_address;
  open_settings.send_nul = context_.telnet.send_nul;
  open_settings.strip_bit_8 =
      context_.settings != nullptr && (context_.settings->UserFeatures & kFeatureStripBit8) != 0;
  open_settings.terminal_type_name = context_.emulation.terminal_type_name;
  telnet_->open(open_settings);
  report_telnet_status();
}

std::string Connection::telnet_connect() {
  if (route_of(context_) != Route::Telnet) return {};
  const TelnetConnectResult result = telnet_->connect();
  if (!result.connected) return result.error_text;
  if (events_.line_state_changed) events_.line_state_changed(LineState::Open);
  if (events_.start_script_hook) events_.start_script_hook();
  return {};
}

// The status area follows the Telnet client: a host that ends the connection, or a send that
// cannot go out, is seen on the read or send that finds it.
void Connection::report_telnet_status() {
  if (telnet_->status_text() == telnet_status_) return;
  telnet_status_ = telnet_->status_text();
  if (events_.status_changed) events_.status_changed(telnet_status_);
}

void Connection::close() {
  switch (route_of(context_)) {
    case Route::Serial:
      close_serial();
      return;
    case Route::Modem:
      // The modem hang-up and the release of its data port come here.
      return;
    case Route::Telnet:
      telnet_->close();
      return;
    case Route::None:
      return;
  }
}

bool Connection::open_serial() {
  lost_reported_ = false;
  if (!device_path_ || !port_.open(*device_path_, line_)) {
    poster_.post_error_text(std::u16string(kOpenPortFailedText));
    return false;
  }
  ring_ = std::make_unique<ReceiveRing>();
  flow_->reset();
  receiver_ = std::make_unique<SerialReceiver>(*ring_, *flow_, poster_);
  if (!receiver_->start(port_.fd())) {
    receiver_.reset();
    ring_.reset();
    port_.close();
    poster_.post_error_text(std::u16string(kOpenPortFailedText));
    return false;
  }
  return true;
}

// The pacer, the receiver and then the port: no thread touches the descriptor once it closes.
void Connection::close_serial() {
  pacer_->stop();
  receiver_.reset();
  port_.close();
  ring_.reset();
  pacer_->start([this](std::span<const uint8_t> bytes) { write_direct(bytes); },
                [this](bool on) { port_.set_break(on); });
}

void Connection::write_direct(std::span<const uint8_t> bytes) {
  switch (route_of(context_)) {
    case Route::Serial:
      port_.write_all(bytes);
      return;
    case Route::Modem:
      // The same write on the modem's data port comes here.
      return;
    case Route::Telnet:
    case Route::None:
      return;
  }
}

void Connection::send_byte(uint8_t byte) { send(std::span<const uint8_t>(&byte, 1)); }

void Connection::send(std::span<const uint8_t> bytes) {
  switch (route_of(context_)) {
    case Route::Serial:
    case Route::Modem:
      // Behind paced output still going out, so the host sees the terminal's order.
      if (pacer_->busy()) {
        pacer_->send(bytes, 0);
      } else {
        write_direct(bytes);
      }
      return;
    case Route::Telnet:
      telnet_->send(bytes);
      report_telnet_status();
      return;
    case Route::None:
      return;
  }
}

void Connection::send_paced(std::span<const uint8_t> bytes, uint32_t delay_ms) {
  switch (route_of(context_)) {
    case Route::Serial:
    case Route::Modem:
      pacer_->send(bytes, delay_ms);
      return;
    case Route::Telnet:
      // Telnet is not paced: the whole buffer goes with the Telnet send.
      send(bytes);
      return;
    case Route::None:
      return;
  }
}

void Connection::send_pause(uint32_t ms) {
  if (route_of(context_) != Route::None) pacer_->pause(ms);
}

bool Connection::transmit_busy() const { return pacer_->busy(); }

void Connection::cancel_transmit() { pacer_->cancel(); }

void Connection::send_break() {
  switch (route_of(context_)) {
    case Route::Serial:
    case Route::Modem:
      pacer_->line_break(kBreakMs);
      return;
    case Route::Telnet:
      telnet_->send_break();
      report_telnet_status();
      return;
    case Route::None:
      return;
  }
}

void Connection::set_soft_flow(bool enable) {
  switch (route_of(context_)) {
    case Route::Serial:
      flow_->set_enabled(enable && (context_.soft_flow_bits & kSoftFlowReceiveBit) != 0);
      return;
    case Route::Modem:
      // The modem port's fInX/fOutX equivalents (bits 0 and 1) come here.
      return;
    case Route::Telnet:
    case Route::None:
      return;
  }
}

size_t Connection::read(uint8_t* dest, size_t capacity) {
  switch (route_of(context_)) {
    case Route::Serial:
      return read_serial(dest, std::min(capacity, kReadMax));
    case Route::Modem:
      // Reading what waits at the modem's data port comes here.
      return 0;
    case Route::Telnet: {
      const size_t got = telnet_->read(dest, std::min(capacity, kReadMax), context_.transfer_running != 0);
      report_telnet_status();
      return got;
    }
    case Route::None:
      return 0;
  }
  return 0;
}

size_t Connection::read_serial(uint8_t* dest, size_t capacity) {
  if (!ring_) return 0;
  const size_t taken = ring_->take(dest, capacity);
  flow_->after_take(ring_->count());
  receiver_->room_freed();
  if (receiver_->line_lost()) report_lost_line();
  return taken;
}

void Connection::report_lost_line() {
  if (lost_reported_) return;
  lost_reported_ = true;
  if (events_.line_state_changed) events_.line_state_changed(LineState::Lost);
}

size_t Connection::output_pending() const {
  switch (route_of(context_)) {
    case Route::Serial:
      return port_.output_pending() + pacer_->queued_bytes();
    case Route::Modem:
      // The modem port's output queue comes here.
      return pacer_->queued_bytes();
    case Route::Telnet:
      return telnet_->output_pending();
    case Route::None:
      return 0;
  }
  return 0;
}

LineState Connection::line_state() const {
  if (route_of(context_) == Route::Telnet) {
    if (telnet_->connected()) return LineState::Open;
    return telnet_->closed_by_host() ? LineState::Lost : LineState::Closed;
  }
  if (!port_.is_open()) return LineState::Closed;
  return receiver_ && receiver_->line_lost() ? LineState::Lost : LineState::Open;
}

bool Connection::send_failed() const { return route_of(context_) == Route::Telnet && telnet_->send_failed(); }

bool Connection::closed_by_host() const { return route_of(context_) == Route::Telnet && telnet_->closed_by_host(); }

std::string Connection::status_text() const {
  return route_of(context_) == Route::Telnet ? telnet_->status_text() : std::string();
}

size_t Connection::receive_pending() const { return ring_ ? ring_->count() : 0; }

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
