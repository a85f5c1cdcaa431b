/*
 * Runs a session straight over a serial device by pairing the port, which owns the descriptor and
 * writes to it, with the input side, whose thread reads it. open() opens the port, starts the
 * receiver, sets soft flow and only then reports up. read() drains received bytes and is also
 * where a lost device gets reported. A loss does not close the port: state() says Lost until
 * close().
 */
#include "terminal/connection/serial_line.h"

#include "common/session_settings.h"
#include "terminal/connection/port_name.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {

// input_ is declared after port_, so it is destroyed first and its callback never outlives the
// port it writes to.
DirectSerialLine::DirectSerialLine(TerminalContext& context, const SessionSettings& settings, Poster& poster,
                                   LineReports reports, LineOperations* line_ops)
    : context_(context),
      poster_(poster),
      reports_(std::move(reports)),
      line_(line_settings_of(settings)),
      device_path_(resolve_port_name(settings.CommDevName)),
      port_(line_ops),
      input_(poster, [this](uint8_t byte) { port_.write_byte(byte); }) {}

DirectSerialLine::~DirectSerialLine() { close(); }

void DirectSerialLine::open() {
  if (port_.is_open()) return;
  const bool up = open_port();
  // Flow control is in place before the start-up script can start a transfer, which
  // switches it off and on again itself.
  context_.soft_flow_bits = (context_.soft_flow_bits & ~kSoftFlowReceiveBit) |
                            (line_.flow_control == kFlowSoftware ? kSoftFlowReceiveBit : 0u);
  set_soft_flow(line_.flow_control == kFlowSoftware, context_.soft_flow_bits);
  if (up && reports_.up) reports_.up();
}

bool DirectSerialLine::open_port() {
  lost_reported_ = false;
  if (!device_path_ || !port_.open(*device_path_, line_)) {
    poster_.post_error_text(std::u16string(kOpenPortFailedText));
    return false;
  }
  if (!input_.start(port_.fd())) {
    // Left open without a receiver, the port would make state() say Open and the next open()
    // return early.
    port_.close();
    poster_.post_error_text(std::u16string(kOpenPortFailedText));
    return false;
  }
  return true;
}

// The receiver and then the port: no thread touches the descriptor once it closes.
void DirectSerialLine::close() {
  input_.stop();
  port_.close();
}

LineState DirectSerialLine::state() const {
  if (!port_.is_open()) return LineState::Closed;
  return input_.lost() ? LineState::Lost : LineState::Open;
}

void DirectSerialLine::set_soft_flow(bool enable, uint32_t soft_flow_bits) {
  input_.set_soft_flow(enable && (soft_flow_bits & kSoftFlowReceiveBit) != 0);
}

size_t DirectSerialLine::read(uint8_t* dest, size_t capacity, bool /*transfer_running*/) {
  const size_t taken = input_.take(dest, capacity);
  // Later reads still find the line lost; the flag keeps it to one report per open.
  if (input_.lost() && !lost_reported_) {
    lost_reported_ = true;
    if (reports_.lost) reports_.lost();
  }
  return taken;
}

}  // namespace kivra
