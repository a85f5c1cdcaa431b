// The system printer path on its own: the printer font, the page layout as it reaches a PDF,
// and the "Printing" dialog's Cancel.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/connection_support.h"
#include "tests/support/test_support.h"
#include "../print_test_support.h"
#include "common/session_io.h"
#include "print_qt_support.h"
#include "terminal/print/printing.h"
#include "terminal/print/qt/qt_print_front_end.h"

namespace kivra {
namespace {

using test::pdf_lines;
using test::pdf_pages;

// Drives QtPrintFrontEnd directly, without a terminal window. print() wraps a string as a document
// source and hands it to print_document(), which asks the chooser callback for a printer and
// reports an outcome. The callback directs the output to a PDF in a temporary directory, and the
// tests read lines, pages, fonts and the title back from that file. Some tests install their own
// chooser, which replaces the one from the constructor.
class QtPrinterTest : public ::testing::Test {
 protected:
  QtPrinterTest() {
    // Longer than 31 characters on purpose: the document name test expects it cut to "A session
    // title longer than thi".
    window.setWindowTitle("A session title longer than thirty-one characters");
    front_end.set_printer_chooser([this](QPrinter& printer) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(pdf));
      doc_name_before = printer.docName();
      return true;
    });
  }
  PrinterOutcome print(const std::string& document) {
    test::MemorySource source(document);
    return front_end.print_document(source, settings);
  }

  test::TempDir scratch;
  std::string pdf = scratch / "out.pdf";
  SessionSettings settings = new_session_defaults();
  QWidget window;
  // Holds on to the window it is given, so it is declared after window and destroyed before it.
  qt::QtPrintFrontEnd front_end{window};
  QString doc_name_before;
};

TEST_F(QtPrinterTest, FormFeedsLongLinesAndByte255ReachThePages) {
  std::string long_line(300, 'w');
  // The form feed in the middle starts page two; the one at the very end must not add an empty
  // third page, hence the count of 2 below.
  ASSERT_EQ(print("page one \xff still page one\r\n" + long_line + "\r\n\fpage two\r\n\f"), PrinterOutcome::Printed);
  EXPECT_EQ(pdf_pages(pdf), 2);
  const std::vector<std::string> lines = pdf_lines(pdf);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "page one \u00ff still page one");
  // The long line went on over several printed lines, every character kept.
  std::string joined;
  size_t i = 1;
  // In the list of lines a page break is an entry holding just "\f". Joining the entries from
  // index 1 up to it puts the wrapped line together again.
  for (; i < lines.size() && lines[i] != "\f"; ++i) joined += lines[i];
  EXPECT_EQ(joined, long_line);
  // i has passed at least two pieces, so the 300 characters really were split and not printed past
  // the margin or clipped.
  EXPECT_GT(i, 2u);
  // Guards the access to lines[i + 1], the first line after the page break.
  ASSERT_LT(i + 1, lines.size());
  EXPECT_EQ(lines[i + 1], "page two");
  EXPECT_EQ(front_end.printing_dialog(), nullptr) << "the Printing dialog is gone afterwards";
}

TEST_F(QtPrinterTest, PrinterFontIsMatchedWithoutRegardToCase) {
  settings.PrintFontName = u"dejavu sans mono";
  settings.PrintFontSize = 12;
  EXPECT_EQ(qt::printer_font(settings, 1200).family(), QStringLiteral("DejaVu Sans Mono"));
  // Points turned into device pixels: 12 * 1200 / 72 = 200.
  EXPECT_EQ(qt::printer_font(settings, 1200).pixelSize(), 12 * 1200 / 72);
  ASSERT_EQ(print("font check\r\n"), PrinterOutcome::Printed);
  // The name inside the PDF has no spaces, unlike the family name.
  EXPECT_NE(test::pdf_fonts(pdf).find("DejaVuSansMono"), std::string::npos) << test::pdf_fonts(pdf);

  // An unknown family must still give a fixed-pitch font, or the columns of a printed screen would
  // not line up.
  settings.PrintFontName = u"No Such Printer Font";
  const QFont fallback = qt::printer_font(settings, 600);
  EXPECT_EQ(fallback.styleHint(), QFont::Monospace);
  EXPECT_TRUE(QFontInfo(fallback).fixedPitch());
}

TEST_F(QtPrinterTest, CancelInThePrintingDialogEndsTheDocument) {
  std::string document;
  // Enough pages for the print to be still running when the button is pressed.
  for (int page = 0; page < 200; ++page) document += "page " + std::to_string(page) + "\r\n\f";
  bool seen_text = false;
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [&] {
    QDialog* dialog = front_end.printing_dialog();
    // The timer fires whenever the print lets events run, which may be before the dialog exists or
    // is shown; those ticks do nothing.
    if (dialog == nullptr || !dialog->isVisible()) return;
    seen_text = dialog->windowTitle() == "Printing" &&
                dialog->findChild<QLabel*>("100")->text() == QString::fromUtf16(kPrintingToSerialText);
    // "100" and "2" are the object names of the label and the Cancel button; renaming them in the
    // dialog breaks these lookups.
    dialog->findChild<QPushButton*>("2")->click();
  });
  // An interval of 0 fires as soon as the event loop has nothing else waiting.
  press.start(0);
  EXPECT_EQ(print(document), PrinterOutcome::Cancelled);
  EXPECT_TRUE(seen_text);
  const int pages = pdf_pages(pdf);
  // Cancelling ends the document early but leaves a readable PDF with the pages finished by then.
  EXPECT_GE(pages, 1);
  EXPECT_LT(pages, 200);
}

TEST_F(QtPrinterTest, DocumentIsNamedByTheWindowTitle) {
  // Filled in by the timer callback while print() runs, as the printer object is the front end's
  // and is not used after that.
  QString name;
  front_end.set_printer_chooser([&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    // The name is set once the printer is chosen; look at it as the first page starts.
    QTimer::singleShot(0, [&] { name = printer.docName(); });
    return true;
  });
  ASSERT_EQ(print("x\r\n"), PrinterOutcome::Printed);
  EXPECT_EQ(name, window.windowTitle().left(31));
  // Also checks the title stored in the file, not just the name held by the printer object.
  const std::string info = test::run_program("pdfinfo", {QString::fromStdString(pdf)}).out;
  EXPECT_NE(info.find(window.windowTitle().left(31).toStdString()), std::string::npos) << info;
}

TEST_F(QtPrinterTest, CancelledPrintDialogPrintsNothing) {
  // Stands for a user who dismisses the print dialog; no output file may be created then.
  front_end.set_printer_chooser([](QPrinter&) { return false; });
  EXPECT_EQ(print("x\r\n"), PrinterOutcome::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

}  // namespace
}  // namespace kivra
