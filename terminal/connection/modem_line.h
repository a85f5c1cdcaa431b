// The modem line: a session whose CommType is 1 dials out on a Hayes-compatible modem that
// the store knows by the session's CommDevName. open() finds the modem and the dialing
// location, translates the number, opens the modem's device through the serial code and
// starts the dialer; the window keeps going while the call is placed, and the dialing dialog
// follows it (call_status). On CONNECT the same device becomes the data port
// (modem_port_attach): its receiver starts, the flow-control bits are taken, and the line
// reports up, so the start-up script runs only then. From there on it is a paced line like a
// direct serial one.
//
// A call that fails ends with the dialog's text saying why and the device closed. Losing the
// line under a connected call (the device reads EIO or hangs up) says "Call was shut down.".
// close() hangs up a connected call: DTR low for 1 s, then, after the escape guard time,
// "+++" and, if the modem still answers, "ATH0".
#pragma once

#include <memory>
#include <string>

#include "common/session_settings.h"
#include "platform/messages.h"
#include "terminal/connection/line.h"
#include "terminal/connection/modem_dialer.h"
#include "terminal/connection/port_input.h"
#include "terminal/connection/serial_port.h"

namespace kivra {

struct TerminalContext;

inline constexpr std::u16string_view kNoModemText =
    u"There are no devices configured for Telephony use.\nWould you like to run the Modem Control Panel to add a "
    u"modem driver?";
inline constexpr std::u16string_view kModemBusyText =
    u"A Telephony resource is temporarily unavailable.  This could mean a short wait is necessary or that a non-TAPI "
    u"application is using the line.";
inline constexpr std::u16string_view kCallShutDownText = u"Call was shut down.";
inline constexpr std::u16string_view kInitializingText = u"Status: Initializing";

class ModemLine final : public Line {
 public:
  ModemLine(TerminalContext& context, const SessionSettings& settings, Poster& poster, LineReports reports,
            LineOperations* line_ops);
  ~ModemLine() override;

  void open() override;
  void close() override;
  // From the open of the device to the end of the call.
  bool is_open() const override { return port_.is_open(); }
  LineState state() const override;

  bool paced() const override { return true; }
  // Nothing reaches the modem while it dials: a key would abort the dial.
  void write(std::span<const uint8_t> bytes) override;
  void set_break(bool on) override;
  void set_soft_flow(bool enable, uint32_t soft_flow_bits) override;

  // While dialing this also takes the dialer's news (the UM_DATA_ARRIVED it posts brings it).
  size_t read(uint8_t* dest, size_t capacity, bool transfer_running) override;
  size_t output_pending() const override;
  size_t receive_pending() const override { return input_.pending(); }

 private:
  enum class Phase { Idle, Dialing, Connected };

  void take_dial_events();
  // modem_port_attach: the device, now on line, becomes the data port.
  void attach();
  void end_call();
  void hang_up();
  void notice(std::u16string_view text, bool question = false);

  TerminalContext& context_;
  const SessionSettings& settings_;
  Poster& poster_;
  LineReports reports_;
  SerialPort port_;
  PortInput input_;
  ModemDialer dialer_;
  Phase phase_ = Phase::Idle;
};

}  // namespace kivra
