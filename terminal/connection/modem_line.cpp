#include "terminal/connection/modem_line.h"

#include <algorithm>

#include "common/modem_store.h"
#include "platform/clock.h"
#include "platform/store_sqlite.h"
#include "terminal/connection/hayes.h"
#include "terminal/connection/modem_number.h"
#include "terminal/connection/serial_line.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {
namespace {

constexpr int kHangUpAnswerMs = 2000;

LineSettings line_settings_from(const ModemLineSettings& modem) {
  return LineSettings{modem.baud_rate, modem.data_bits, modem.parity, modem.stop_bits, modem.flow_control};
}

}  // namespace

ModemLine::ModemLine(TerminalContext& context, const SessionSettings& settings, Poster& poster, LineReports reports,
                     LineOperations* line_ops)
    : context_(context),
      settings_(settings),
      poster_(poster),
      reports_(std::move(reports)),
      port_(line_ops),
      input_(poster, [this](uint8_t byte) { port_.write_byte(byte); }),
      dialer_(poster),
      watch_(poster) {}

ModemLine::~ModemLine() { close(); }

void ModemLine::notice(std::u16string_view text, bool question) {
  if (reports_.notice) reports_.notice(LineNotice{u"Warning", std::u16string(text), question});
}

void ModemLine::open() {
  if (port_.is_open()) return;
  ended_by_line_ = false;
  std::string error;
  std::unique_ptr<Store> store = open_user_store(error);
  const std::optional<ModemConfig> modem = store ? load_modem(*store, settings_.CommDevName) : std::nullopt;
  if (!modem) {
    notice(kNoModemText, true);
    return;
  }
  // A number that cannot be dialed is refused before the device is touched.
  const std::optional<std::string> number = translate_number(settings_, load_dialing_location(*store));
  if (!number) {
    notice(kUntranslatableNumberText);
    return;
  }
  // The session's own LineConfig block, when it holds one, is the device configuration.
  const std::vector<uint8_t> block(settings_.LineConfig.begin(),
                                   settings_.LineConfig.begin() +
                                       std::min<size_t>(settings_.LineConfig.size(), settings_.LineConfigSz));
  const ModemLineSettings line = decode_line_config(block).value_or(modem->line);
  if (!port_.open(modem->device, line_settings_from(line))) {
    if (port_.held_elsewhere()) {
      notice(kModemBusyText);
    } else {
      poster_.post_error_text(std::u16string(kOpenPortFailedText));
    }
    return;
  }
  // Flow control as the modem's device was configured; a transfer switches it off and on.
  const uint32_t bits = line.flow_control == kFlowSoftware ? (kSoftFlowReceiveBit | kSoftFlowTransmitBit) : 0u;
  context_.soft_flow_bits = (context_.soft_flow_bits & ~(kSoftFlowReceiveBit | kSoftFlowTransmitBit)) | bits;
  if (reports_.call_status) reports_.call_status(kInitializingText);
  if (!dialer_.start(port_.fd(), modem->init, *number)) {
    port_.close();
    notice(u"Out of Memory error, canceling action.");
    return;
  }
  phase_ = Phase::Dialing;
}

void ModemLine::take_dial_events() {
  for (const DialEvent& event : dialer_.take_events()) {
    switch (event.kind) {
      case DialEvent::Kind::Status:
        if (reports_.call_status) reports_.call_status(event.text);
        break;
      case DialEvent::Kind::Notice:
        if (reports_.notice) reports_.notice(LineNotice{event.title, event.text, false});
        break;
      case DialEvent::Kind::Connected:
        attach();
        break;
      case DialEvent::Kind::Failed:
        end_call();
        if (reports_.failed) reports_.failed();
        break;
    }
    if (phase_ != Phase::Dialing) return;
  }
}

void ModemLine::attach() {
  dialer_.stop();
  const std::vector<uint8_t> first = dialer_.take_data();
  if (!input_.start(port_.fd(), first)) {
    hang_up();
    if (reports_.failed) reports_.failed();
    return;
  }
  filter_.reset();
  // Without the thread there is no DCD watch; held bytes then go with the next data.
  (void)watch_.start([this] { return port_.modem_lines(); });
  phase_ = Phase::Connected;
  set_soft_flow(true, context_.soft_flow_bits);
  if (reports_.up) reports_.up();
}

// The call is over without close(): the device is released.
void ModemLine::end_call() {
  dialer_.stop();
  watch_.stop();
  input_.stop();
  port_.close();
  phase_ = Phase::Idle;
}

void ModemLine::close() {
  if (phase_ == Phase::Connected) {
    hang_up();
    return;
  }
  end_call();
}

// DTR low for a second; then, the guard time before and after "+++", the modem is asked back
// to command mode, and when it answers it is told to hang up.
void ModemLine::hang_up() {
  watch_.stop();
  input_.stop();
  port_.set_dtr(false);
  HayesChannel channel(port_.fd(), nullptr);
  (void)channel.pause(kModemDtrDropMs);
  port_.set_dtr(true);
  (void)channel.pause(kHayesGuardMs);
  if (channel.send("+++", true) && channel.await_result(kHayesGuardMs + kHangUpAnswerMs) == HayesResult::Ok &&
      channel.send("ATH0")) {
    (void)channel.await_result(kHangUpAnswerMs);
  }
  end_call();
}

LineState ModemLine::state() const {
  if (phase_ != Phase::Connected) return LineState::Closed;
  return input_.lost() ? LineState::Lost : LineState::Open;
}

void ModemLine::write(std::span<const uint8_t> bytes) {
  if (phase_ == Phase::Connected) port_.write_all(bytes);
}

void ModemLine::set_break(bool on) {
  if (phase_ == Phase::Connected) port_.set_break(on);
}

void ModemLine::set_soft_flow(bool enable, uint32_t soft_flow_bits) {
  input_.set_soft_flow(enable && (soft_flow_bits & kSoftFlowReceiveBit) != 0);
  if (phase_ == Phase::Connected) port_.set_output_flow(enable && (soft_flow_bits & kSoftFlowTransmitBit) != 0);
}

// The host's bytes pass the "NO CARRIER" filter; room is left for what it held back before.
size_t ModemLine::read(uint8_t* dest, size_t capacity, bool /*transfer_running*/) {
  if (phase_ == Phase::Dialing) take_dial_events();
  if (phase_ != Phase::Connected || capacity <= NoCarrierFilter::kMaxHeld) return 0;
  const size_t taken = input_.take(dest, capacity - NoCarrierFilter::kMaxHeld);
  size_t count = filter_.filter(dest, taken, capacity);
  if (filter_.ended()) {
    call_ended(false);
    return count;
  }
  // The device went away or the carrier dropped, and everything delivered has been read.
  if (taken == 0 && (input_.lost() || watch_.carrier_lost())) {
    count += filter_.release(dest + count);
    call_ended(true);
    return count;
  }
  return count + settle_held(dest + count, taken > 0);
}

size_t ModemLine::settle_held(uint8_t* dest, bool took_bytes) {
  if (filter_.held() == 0) return 0;
  const int64_t now = monotonic_ms();
  if (took_bytes) held_since_ms_ = now;
  if (now - held_since_ms_ >= kHeldBytesMs) return filter_.release(dest);
  watch_.post_after(static_cast<int>(kHeldBytesMs - (now - held_since_ms_)));
  return 0;
}

void ModemLine::call_ended(bool line_lost) {
  end_call();
  ended_by_line_ = true;
  if (line_lost) notice(kCallShutDownText);
}

size_t ModemLine::output_pending() const { return phase_ == Phase::Connected ? port_.output_pending() : 0; }

}  // namespace kivra
