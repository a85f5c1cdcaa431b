#include "terminal/print/port_printer.h"

#include <array>
#include <optional>
#include <string>

#include "common/session_settings.h"
#include "platform/messages.h"
#include "terminal/connection/port_name.h"

namespace kivra {
namespace {

constexpr uint32_t kFlowNone = 2;
constexpr int64_t kSettleMs = 100;
// How long the driver's queue may take to empty before the port is closed (a line held by
// the printer's flow control forever must not keep the window waiting).
constexpr int64_t kDrainStepMs = 20;
constexpr int kDrainSteps = static_cast<int>(SerialPort::kWriteStallMs / kDrainStepMs);

// Closing purges both queues: what is still queued for the printer must have left first.
void drain(SerialPort& port, PrintFrontEnd& front_end) {
  for (int step = 0; step < kDrainSteps && port.output_pending() > 0; ++step) front_end.pause(kDrainStepMs);
}

}  // namespace

LineSettings printer_line_settings(const SessionSettings& settings) {
  return LineSettings{settings.PrintBaudRate, settings.PrintDataBits, settings.PrintParity, settings.PrintStopBits,
                      kFlowNone};
}

void print_to_port(ByteSource& document, const SessionSettings& settings, PrintFrontEnd& front_end,
                   Poster& poster, LineOperations* line_ops) {
  SerialPort port(line_ops);
  const std::optional<std::string> path = resolve_port_name(settings.PrintDevName);
  if (!path || !port.open(*path, printer_line_settings(settings))) {
    poster.post_error_text(kPrinterPortErrorText);
    return;
  }
  front_end.show_printing_dialog(kPrintingToSerialText);
  std::array<uint8_t, kPortBlockSize> block{};
  while (!front_end.pump_cancelled()) {
    const size_t n = document.read(block.data(), block.size());
    if (n == 0) break;
    port.write_all({block.data(), n});
  }
  front_end.close_printing_dialog();
  drain(port, front_end);
  front_end.pause(kSettleMs);
  port.close();
}

}  // namespace kivra
