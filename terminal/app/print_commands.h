// The File menu's print commands on the window: "&Print Page" (108), "Print &Log Mode" (109)
// and "Print C&apture..." (110), with the system printer behind QPrintDialog and the "Printing"
// dialog. While a document goes out, the terminal's received-data messages are held back (the
// bytes stay queued in the line) and handed on once the print has ended, and a Close waits for
// that end too.
#pragma once

#include <QAction>
#include <QObject>

#include <functional>
#include <vector>

#include "common/session_settings.h"
#include "platform/messages.h"
#include "platform/ui.h"
#include "terminal/app/terminal_widget.h"
#include "terminal/print/printing.h"
#include "terminal/print/qt/qt_print_front_end.h"

namespace kivra::app {

class PrintCommands final : public QObject {
 public:
  // The terminal's context must exist; all four outlive this object.
  PrintCommands(TerminalWidget& terminal, const SessionSettings& settings, Ui& ui, Poster& poster);
  ~PrintCommands() override;

  // Commands 108, 109 and 110; false for any other.
  bool run_command(int command);
  bool busy() const { return printing_.busy(); }
  // Runs `then` once the running print has ended (at once when none runs).
  void after_print(std::function<void()> then);
  // Shutdown: print capture closed, running documents printed.
  void shut_down() { printing_.shut_down(); }

  Printing& printing() { return printing_; }
  qt::QtPrintFrontEnd& front_end() { return front_end_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void print_ended();

  TerminalWidget& terminal_;
  Poster& poster_;
  qt::QtPrintFrontEnd front_end_;
  Printing printing_;
  bool data_held_ = false;
  std::vector<std::function<void()>> after_print_;
};

}  // namespace kivra::app
