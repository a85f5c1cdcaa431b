// What printing needs from the window side: the system printer (its print dialog, the printer
// font and the pages), the modeless "Printing" dialog with its Cancel button, and the event
// pump that keeps the window alive while a document goes out. The Qt implementation is
// terminal/print/qt/qt_print_front_end.h; tests record instead.
#pragma once

#include <cstdint>
#include <string_view>

#include "terminal/print/print_spool.h"

namespace kivra {

struct SessionSettings;

enum class PrinterOutcome {
  Printed,
  Cancelled,     // the print dialog was cancelled, or Cancel was pressed while printing
  DialogFailed,  // no printer could be had: "Could not print"
  Failed,        // the document or a page could not be printed: "Error while printing"
};

inline constexpr char16_t kPrintingToSerialText[] = u"Printing to serial device";

class PrintFrontEnd {
 public:
  virtual ~PrintFrontEnd() = default;

  // Asks for a printer and prints `document` with the session's printer font, showing the
  // "Printing" dialog while the pages go out.
  virtual PrinterOutcome print_document(ByteSource& document, const SessionSettings& settings) = 0;

  // The "Printing" dialog; clears the cancel flag and shows `text`.
  virtual void show_printing_dialog(std::u16string_view text) = 0;
  // Closes it unless Cancel already did.
  virtual void close_printing_dialog() = 0;
  // Handles the window's waiting events (the dialog's among them); true once Cancel was
  // pressed.
  virtual bool pump_cancelled() = 0;
  // Waits `ms` milliseconds while the window's events keep being handled.
  virtual void pause(int64_t ms) = 0;
};

}  // namespace kivra
