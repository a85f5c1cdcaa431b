// The direct serial line: the session's device, the receive ring with its receiver thread, and
// Kivra's receive-side XON/XOFF. A paced line: the connection's pacer writes and breaks it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/messages.h"
#include "terminal/connection/line.h"
#include "terminal/connection/port_input.h"
#include "terminal/connection/serial_port.h"

namespace kivra {

struct SessionSettings;
struct TerminalContext;

inline constexpr std::u16string_view kOpenPortFailedText = u"Unable to open communications port";

inline constexpr uint32_t kSoftFlowReceiveBit = 1u << 0;
inline constexpr uint32_t kSoftFlowTransmitBit = 1u << 1;

class DirectSerialLine final : public Line {
 public:
  // The port name is resolved here, once. Null `line_ops` means the real ioctls.
  DirectSerialLine(TerminalContext& context, const SessionSettings& settings, Poster& poster, LineReports reports,
                   LineOperations* line_ops);
  ~DirectSerialLine() override;

  // A failed open posts "Unable to open communications port" once; the flow-control bits are
  // set up either way, before the line reports up (and the start-up script can run).
  void open() override;
  void close() override;
  bool is_open() const override { return port_.is_open(); }
  LineState state() const override;

  bool paced() const override { return true; }
  void write(std::span<const uint8_t> bytes) override { port_.write_all(bytes); }
  void set_break(bool on) override { port_.set_break(on); }
  void set_soft_flow(bool enable, uint32_t soft_flow_bits) override;

  size_t read(uint8_t* dest, size_t capacity, bool transfer_running) override;
  size_t output_pending() const override { return port_.output_pending(); }
  size_t receive_pending() const override { return input_.pending(); }

 private:
  bool open_port();

  TerminalContext& context_;
  Poster& poster_;
  LineReports reports_;
  LineSettings line_;
  std::optional<std::string> device_path_;
  SerialPort port_;
  PortInput input_;
  bool lost_reported_ = false;
};

}  // namespace kivra
