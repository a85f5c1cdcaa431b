// The Telnet line: the session's host through TelnetClient. Unpaced: output goes out at once,
// and the break is IAC BRK. The open goes on in the background: open() parses the address
// and starts the worker that looks the host up and connects; its UM_HOST_RESOLVED brings
// complete_open(), which starts the receiver and reports the line up.
#pragma once

#include <memory>
#include <string>

#include "platform/messages.h"
#include "terminal/connection/line.h"

namespace kivra {

struct TerminalContext;
class TelnetClient;

class TelnetLine final : public Line {
 public:
  TelnetLine(TerminalContext& context, Poster& poster, LineReports reports);
  ~TelnetLine() override;

  void open() override;
  std::string complete_open() override;
  void close() override;
  bool is_open() const override;
  LineState state() const override;

  bool paced() const override { return false; }
  void write(std::span<const uint8_t> bytes) override;
  void send_break() override;

  size_t read(uint8_t* dest, size_t capacity, bool transfer_running) override;
  size_t output_pending() const override;

  bool send_failed() const override;
  bool closed_by_host() const override;
  std::string status_text() const override;

 private:
  // The status area follows the client: a host that ends the connection, or a send that
  // cannot go out, is seen on the read or send that finds it.
  void report_status();

  TerminalContext& context_;
  LineReports reports_;
  std::unique_ptr<TelnetClient> client_;
  std::string reported_status_;  // as last reported
};

}  // namespace kivra
