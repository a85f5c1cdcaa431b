/*
 * Prints a document through Qt and keeps a modeless dialog with a Cancel button on screen
 * meanwhile. print_document picks the printer, shows the dialog, opens a painter on the printer
 * and hands both to print_pages, which lays the bytes out and draws them line by line. Before each
 * line the pending events run, so a click on Cancel can set cancel_, the flag the dialog shares by
 * reference with the front end. show_printing_dialog clears that flag, so it has to come before
 * the drawing.
 */
#include "terminal/print/qt/qt_print_front_end.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "common/session_settings.h"
#include "platform/qt/qt_ui.h"
#include "terminal/print/print_layout.h"

namespace kivra::qt {

// Dialog 300: a centred text (control 100) and Cancel (2). Cancel, or closing the dialog,
// sets the cancel flag and hides it.
class QtPrintFrontEnd::PrintingDialog final : public QDialog {
 public:
  PrintingDialog(QWidget& parent, bool& cancel) : QDialog(&parent), cancel_(cancel) {
    setWindowTitle(QStringLiteral("Printing"));
    setModal(false);
    text_ = new QLabel(QStringLiteral("Wait"), this);
    text_->setObjectName(QStringLiteral("100"));
    text_->setAlignment(Qt::AlignCenter);
    auto* cancel_button = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_button->setObjectName(QStringLiteral("2"));
    connect(cancel_button, &QPushButton::clicked, this, [this] { reject(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(cancel_button, 0, Qt::AlignHCenter);
  }
  void set_text(const QString& text) { text_->setText(text); }
  // Escape ends up here as well. The object outlives the hiding and goes only with
  // close_printing_dialog, the front end or the parent window.
  void reject() override {
    cancel_ = true;
    QDialog::reject();
  }

 private:
  bool& cancel_;
  QLabel* text_ = nullptr;
};

QFont printer_font(const SessionSettings& settings, int dpi) {
  const QString wanted = to_qstring(settings.PrintFontName);
  const QStringList families = QFontDatabase::families();
  const auto match = std::find_if(families.begin(), families.end(), [&wanted](const QString& family) {
    return family.compare(wanted, Qt::CaseInsensitive) == 0;
  });
  QFont font(match != families.end() ? *match : wanted);
  // The hint steers the substitute towards a fixed-pitch face, since print_pages counts columns by
  // a single character width.
  if (match == families.end()) {
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
  }
  // The font height in device pixels: points x pixels per inch / 72, in whole pixels.
  const int size = static_cast<int>(settings.PrintFontSize) * dpi / 72;
  // 10 points at 600 dpi give 10 * 600 / 72 = 83 pixels, the fraction dropped. Qt wants a pixel
  // size above 0, so a result of 0 becomes 1.
  font.setPixelSize(std::max(1, size));
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  return font;
}

void draw_printed_line(QPainter& painter, int top, const std::string& latin1) {
  QString text = QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
  for (QChar& ch : text) {
    // Codes 0 to 31 and 127 to 159 are replaced one for one; 160 to 255 keep their Latin-1
    // characters.
    if (ch.unicode() < 32 || (ch.unicode() >= 127 && ch.unicode() < 160)) ch = QLatin1Char(' ');
  }
  // drawText places the baseline, so the ascent is added to get there from the line's top.
  painter.drawText(0, top + painter.fontMetrics().ascent(), text);
}

QtPrintFrontEnd::QtPrintFrontEnd(QWidget& window) : window_(window) {}

// The dialog refers to cancel_, which ends with this object, so one still held is deleted at once.
// The QPointer is null if the parent window deleted it first.
QtPrintFrontEnd::~QtPrintFrontEnd() { delete dialog_.data(); }

QDialog* QtPrintFrontEnd::printing_dialog() const { return dialog_.data(); }

namespace {
QtPrintFrontEnd::PrinterChooser& default_chooser() {
  static QtPrintFrontEnd::PrinterChooser chooser;
  return chooser;
}
}  // namespace

void QtPrintFrontEnd::set_default_printer_chooser(PrinterChooser chooser) { default_chooser() = std::move(chooser); }

// The first chooser that is set decides: this object's own, then the shared one, then the dialog.
// A refusal is final and does not fall through to the next.
bool QtPrintFrontEnd::choose_printer(QPrinter& printer) {
  if (chooser_) return chooser_(printer);
  if (default_chooser()) return default_chooser()(printer);
  QPrintDialog dialog(&printer, &window_);
  return dialog.exec() == QDialog::Accepted;
}

PrinterOutcome QtPrintFrontEnd::print_document(ByteSource& document, const SessionSettings& settings) {
  QPrinter printer(QPrinter::HighResolution);
  if (!choose_printer(printer)) return PrinterOutcome::Cancelled;
  if (!printer.isValid()) return PrinterOutcome::DialogFailed;
  printer.setDocName(window_.window()->windowTitle().left(kDocNameMax));
  printer.setFullPage(false);

  show_printing_dialog(kPrintingToSerialText);
  QPainter painter;
  bool ok = painter.begin(&printer);
  if (ok) {
    painter.setFont(printer_font(settings, printer.resolution()));
    ok = print_pages(painter, printer, document);
    // end() stands first so that it runs even when print_pages has failed.
    ok = painter.end() && ok;
  }
  close_printing_dialog();
  // Tested before `ok`, because print_pages returns true after a cancel too.
  if (cancel_) return PrinterOutcome::Cancelled;
  return ok ? PrinterOutcome::Printed : PrinterOutcome::Failed;
}

bool QtPrintFrontEnd::print_pages(QPainter& painter, QPrinter& printer, ByteSource& document) {
  const QFontMetrics metrics = painter.fontMetrics();
  const int line_height = std::max(1, metrics.height() + metrics.leading());
  // A printable width of 4800 pixels and an average character of 50 give 96 columns. The lower
  // bound of 1 keeps a zero metric from dividing by zero.
  const int chars_per_line = printer.width() / std::max(1, metrics.averageCharWidth());
  const int lines_per_page = printer.height() / line_height;
  PageLayout layout(document, chars_per_line, lines_per_page);
  std::vector<std::string> lines;
  bool first = true;
  // A cancel reads as the end of the document: the page under way is finished and ends it.
  while (!cancel_ && layout.next_page(lines)) {
    // painter.begin has already opened the first page, so a new one is asked for only from the
    // second on.
    if (!first && !printer.newPage()) return false;
    first = false;
    int top = 0;
    for (const std::string& line : lines) {
      // On a cancel the remaining lines of this page stay undrawn, and the outer loop then stops
      // as well.
      if (pump_cancelled()) break;
      draw_printed_line(painter, top, line);
      top += line_height;
    }
  }
  return true;
}

void QtPrintFrontEnd::show_printing_dialog(std::u16string_view text) {
  // Without this, a cancel of the previous document would end the next one before its first page.
  cancel_ = false;
  if (!dialog_) dialog_ = new PrintingDialog(window_, cancel_);
  dialog_->set_text(to_qstring(std::u16string(text)));
  dialog_->show();
}

// Hidden, not closed: closing a dialog rejects it, which is the Cancel button's work.
void QtPrintFrontEnd::close_printing_dialog() {
  if (!dialog_) return;
  dialog_->hide();
  // Deletion waits for the event loop, so a dialog handler still on the call stack does not lose
  // its object.
  dialog_->deleteLater();
  dialog_ = nullptr;
}

// Runs whatever events are pending in the application, not just the dialog's, so other window code
// can run between two printed lines.
bool QtPrintFrontEnd::pump_cancelled() {
  QCoreApplication::processEvents();
  return cancel_;
}

// Waits in a nested event loop, so the window stays responsive. A Cancel during the wait sets the
// flag but does not shorten it.
void QtPrintFrontEnd::pause(int64_t ms) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace kivra::qt
