// One line to the host, whatever carries it: a direct serial port, a modem call or Telnet. The
// connection chooses one line when the session's connection is made and from then on only
// talks to this interface; a line knows nothing of the window or the emulation.
//
// Everything here runs on the window thread, except write() and set_break() of a paced line,
// which the transmit pacer calls from its own thread. A line tells the connection what happens
// to it through LineReports, also on the window thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kivra {

enum class LineState : uint8_t {
  Closed,  // not opened yet, the open failed, or closed by the terminal
  Open,
  Lost,  // the device or the connection went away under an open line ("line closed")
};

// A message box a line asks for: caption "Warning" unless `title` says otherwise; a question
// gets Yes and No (the answer changes nothing).
struct LineNotice {
  std::u16string title = u"Warning";
  std::u16string text;
  bool question = false;
};

// What a line tells its connection. Never called from close().
struct LineReports {
  // The line is up: at the end of a successful open, or later when the open went on in the
  // background (the Telnet connect, a modem call that connected).
  std::function<void()> up;
  // An open that went on in the background (a modem call) ended without the line coming up.
  std::function<void()> failed;
  // The device went away under an open line; once per open.
  std::function<void()> lost;
  // The line's status text changed, or went back to empty when a new open started.
  std::function<void(std::string_view)> status;
  // A modem call: the dialing dialog's text ("Status: Initializing", "Status: Busy '555'"...).
  std::function<void(std::u16string_view)> call_status;
  std::function<void(const LineNotice&)> notice;
};

class Line {
 public:
  virtual ~Line() = default;

  // Starts opening. Reports `up` once the line is up, which may be during this call or later;
  // a failure has told the user why by the time it is known. Opening an open line does
  // nothing.
  virtual void open() = 0;
  // The next step of an open that goes on in the background, when its worker has posted
  // UM_HOST_RESOLVED. The text for the error box when this attempt failed, given once per
  // attempt; empty when it came up or there was nothing to do (a stale post).
  virtual std::string complete_open() { return {}; }
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  virtual LineState state() const = 0;

  // A paced line sends its output through the connection's transmit pacer (byte delays,
  // pauses and timed breaks, in order); an unpaced one takes it at once and sends its break as
  // a command of its own.
  virtual bool paced() const = 0;
  virtual void write(std::span<const uint8_t> bytes) = 0;
  virtual void set_break(bool /*on*/) {}  // paced lines: the line's break state
  virtual void send_break() {}            // unpaced lines
  // Kivra's XON/XOFF with the session's soft_flow_bits (bit 0 receive, bit 1 transmit).
  virtual void set_soft_flow(bool /*enable*/, uint32_t /*soft_flow_bits*/) {}

  // Up to `capacity` received bytes, without blocking. During a transfer bytes keep bit 8.
  virtual size_t read(uint8_t* dest, size_t capacity, bool transfer_running) = 0;
  // Bytes the line holds and has not put on the wire (the pacer's not counted).
  virtual size_t output_pending() const = 0;
  // Bytes received and not yet read, where the line keeps its own buffer.
  virtual size_t receive_pending() const { return 0; }

  // A send failed or the host ended the connection: Enter reconnects while this holds.
  virtual bool send_failed() const { return false; }
  virtual bool closed_by_host() const { return false; }
  virtual std::string status_text() const { return {}; }
};

}  // namespace kivra
