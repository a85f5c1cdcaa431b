// The modem line: a session whose CommType is 1 dials out on a Hayes-compatible modem that
// the store knows by the session's CommDevName. open() finds the modem and the dialing
// location, translates the number, opens the modem's device through the serial code and
// starts the dialer; the window keeps going while the call is placed, and the dialing dialog
// follows it (call_status). On CONNECT the same device becomes the data port
// (modem_port_attach): its receiver starts, the flow-control bits are taken, and the line
// reports up, so the start-up script runs only then. From there on it is a paced line like a
// direct serial one.
//
// A call that fails ends with the dialog's text saying why and the device closed. A connected
// call the far end hangs up (the modem's "NO CARRIER", which the host never sees) ends
// silently; losing the line under it (DCD down where the device reports it, or the device
// reads EIO or hangs up) says "Call was shut down.". Either way the device is let go, and
// Enter dials again (send_failed). close() hangs up a connected call: DTR low for 1 s, then,
// after the escape guard time, "+++" and, if the modem still answers, "ATH0".
#pragma once

#include <memory>
#include <string>

#include "common/session_settings.h"
#include "platform/messages.h"
#include "terminal/connection/line.h"
#include "terminal/connection/modem_dialer.h"
#include "terminal/connection/modem_watch.h"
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
  // A connected call ended under the line: Enter dials again.
  bool send_failed() const override { return ended_by_line_ && phase_ == Phase::Idle; }
  bool closed_by_host() const override { return send_failed(); }

 private:
  enum class Phase { Idle, Dialing, Connected };

  void take_dial_events();
  // modem_port_attach: the device, now on line, becomes the data port.
  void attach();
  void end_call();
  // The call ended by itself: the far end hung up (silently) or the line went.
  void call_ended(bool line_lost);
  // What the filter holds back is due once the host has been quiet for a moment.
  size_t settle_held(uint8_t* dest, bool took_bytes);
  void hang_up();
  void notice(std::u16string_view text, bool question = false);

  TerminalContext& context_;
  const SessionSettings& settings_;
  Poster& poster_;
  LineReports reports_;
  SerialPort port_;
  PortInput input_;
  ModemDialer dialer_;
  NoCarrierFilter filter_;
  CarrierWatch watch_;
  int64_t held_since_ms_ = 0;
  Phase phase_ = Phase::Idle;
  bool ended_by_line_ = false;
};

}  // namespace kivra
