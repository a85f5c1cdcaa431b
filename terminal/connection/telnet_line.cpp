/*
 * Adapts the session's line interface to a TelnetClient, which holds the connection state; of its
 * own the line keeps just the last status text reported. Opening takes two steps: open() gives the
 * client its settings, and complete_open() later finishes the connect and reports the line up.
 * Opening, reading, writing and breaking each end with report_status(), which passes on changed
 * texts only.
 */
#include "terminal/connection/telnet_line.h"

#include "common/session_settings.h"
#include "terminal/connection/telnet/telnet_client.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {

TelnetLine::TelnetLine(TerminalContext& context, Poster& poster, LineReports reports)
    : context_(context), reports_(std::move(reports)), client_(std::make_unique<TelnetClient>(poster)) {}

TelnetLine::~TelnetLine() = default;

void TelnetLine::open() {
  // A connected client is left alone, so a second open() neither disturbs the connection nor picks
  // up changed settings.
  if (client_->connected()) return;
  TelnetOpenSettings open_settings;
  open_settings.host_address = context_.telnet.host_address;
  open_settings.send_nul = context_.telnet.send_nul;
  open_settings.strip_bit_8 =
      context_.settings != nullptr && (context_.settings->UserFeatures & kFeatureStripBit8) != 0;
  open_settings.terminal_type_name = context_.emulation.terminal_type_name;
  client_->open(open_settings);
  report_status();
}

std::string TelnetLine::complete_open() {
  const TelnetConnectResult result = client_->connect();
  if (!result.connected) return result.error_text;
  if (reports_.up) reports_.up();
  return {};
}

void TelnetLine::close() { client_->close(); }

bool TelnetLine::is_open() const { return client_->connected(); }

// The connection is asked first, so Lost needs both an unconnected client and a close by the host.
LineState TelnetLine::state() const {
  if (client_->connected()) return LineState::Open;
  return client_->closed_by_host() ? LineState::Lost : LineState::Closed;
}

void TelnetLine::write(std::span<const uint8_t> bytes) {
  client_->send(bytes);
  report_status();
}

void TelnetLine::send_break() {
  client_->send_break();
  report_status();
}

size_t TelnetLine::read(uint8_t* dest, size_t capacity, bool transfer_running) {
  const size_t got = client_->read(dest, capacity, transfer_running);
  report_status();
  return got;
}

size_t TelnetLine::output_pending() const { return client_->output_pending(); }

bool TelnetLine::send_failed() const { return client_->send_failed(); }

bool TelnetLine::closed_by_host() const { return client_->closed_by_host(); }

std::string TelnetLine::status_text() const { return client_->status_text(); }

void TelnetLine::report_status() {
  if (client_->status_text() == reported_status_) return;
  // Stored before the callback runs, so a callback that comes back into this line does not get the
  // same text again.
  reported_status_ = client_->status_text();
  if (reports_.status) reports_.status(reported_status_);
}

}  // namespace kivra
