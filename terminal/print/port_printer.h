// "Direct printing to port:": a finished document goes raw to the serial or infrared printer
// named by PrintDevName, through the same serial code and port-name table as the session's
// line. Only an existing character device that is a terminal is opened, never created or
// truncated; anything else gives "Unable to open printer port".
#pragma once

#include <cstddef>
#include <cstdint>

#include "terminal/connection/serial_port.h"
#include "terminal/print/print_front_end.h"

namespace kivra {

class Poster;
struct SessionSettings;

inline constexpr char16_t kPrinterPortErrorText[] = u"Unable to open printer port";
// Bytes copied between two looks at the window's events and the Cancel button.
inline constexpr size_t kPortBlockSize = 255;

// The printer line: PrintBaudRate, PrintDataBits, PrintParity, PrintStopBits; no flow
// control (PrintFlowControl is not applied), so the printer's XOFF never stops the output.
LineSettings printer_line_settings(const SessionSettings& settings);

// Copies `document` to the port in blocks of kPortBlockSize, looking at Cancel before each
// block. When the port cannot be opened, posts "Unable to open printer port" and copies
// nothing. `line_ops` replaces the break ioctls in tests (null: the real ones).
void print_to_port(ByteSource& document, const SessionSettings& settings, PrintFrontEnd& front_end,
                   Poster& poster, LineOperations* line_ops = nullptr);

}  // namespace kivra
