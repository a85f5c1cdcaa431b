// The Qt side of printing: the system printer through QPrintDialog, QPrinter and QPainter, the
// modeless "Printing" dialog (300) with its Cancel button, and the event pump that keeps the
// window alive while a document goes out.
#pragma once

#include <QFont>
#include <QPointer>
#include <QPrinter>
#include <QWidget>

#include <functional>
#include <string>

#include "terminal/print/print_front_end.h"

class QDialog;
class QPainter;

namespace kivra::qt {

// The printer font: PrintFontName matched without regard to case among the installed
// families, else that family with the fixed-pitch hint (fontconfig then substitutes), at
// PrintFontSize points for a device of `dpi` dots per inch; weight normal, no italic,
// underline or strike-out.
QFont printer_font(const SessionSettings& settings, int dpi);

// Draws one printed line: `latin1` (bytes, 255 being "ÿ") with its top at `top`, from the left
// edge of the printable area. Control characters print as spaces, so the columns stay.
void draw_printed_line(QPainter& painter, int top, const std::string& latin1);

class QtPrintFrontEnd final : public PrintFrontEnd {
 public:
  // Chooses the printer for a document: false when the user cancelled. The default runs
  // QPrintDialog; tests set a PDF file or a named queue instead.
  using PrinterChooser = std::function<bool(QPrinter& printer)>;

  // `window` owns the dialogs; its window title names the documents.
  explicit QtPrintFrontEnd(QWidget& window);
  ~QtPrintFrontEnd() override;

  void set_printer_chooser(PrinterChooser chooser) { chooser_ = std::move(chooser); }
  // What every front end without a chooser of its own uses instead of QPrintDialog; tests of
  // the window set one so that a print the host asks for never waits for a dialog.
  static void set_default_printer_chooser(PrinterChooser chooser);
  // The "Printing" dialog while it is shown (null otherwise).
  QDialog* printing_dialog() const;

  PrinterOutcome print_document(ByteSource& document, const SessionSettings& settings) override;
  void show_printing_dialog(std::u16string_view text) override;
  void close_printing_dialog() override;
  bool pump_cancelled() override;
  void pause(int64_t ms) override;

  // The document's name: the window's title, cut to 31 characters.
  static constexpr int kDocNameMax = 31;

 private:
  bool choose_printer(QPrinter& printer);
  // The pages of `document`; false when the printer refused a page.
  bool print_pages(QPainter& painter, QPrinter& printer, ByteSource& document);

  QWidget& window_;
  PrinterChooser chooser_;
  class PrintingDialog;
  QPointer<PrintingDialog> dialog_;
  bool cancel_ = false;
};

}  // namespace kivra::qt
