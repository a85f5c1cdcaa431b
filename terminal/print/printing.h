// The terminal's printing: "&Print Page", "Print &Log Mode", the host's transparent print and
// "Print C&apture...". One object per terminal, on the window thread.
//
// Every document has a spool of its own (print_spool.h): the running log, each printed page
// and the host's transparent print never share one, so printing a page while the log runs
// neither ends nor loses the log. A spool that got bytes goes out when its document ends: to
// the system printer through the front end, or raw to the printer port when PrintPassThru is
// on. While print capture is on, every printed byte goes to the capture file instead and
// nothing reaches a spool.
//
// Entry points for the emulations (the families reach them through their services):
// - log_print_byte(b): a byte the emulation shows (each displayed character, and the CR, LF
//   and the auto-wrap's CR LF): appended to the running log when log printing is on.
// - set_log_printing(on): the host's print-log commands (and the menu's toggle).
// - begin_transparent_print() / transparent_print_byte(b) / end_transparent_print(): the host's
//   print-only mode, and the host's "print unprotected page", as one document: begun, fed the
//   bytes to print, then ended, which prints it.
// - print_page(page): the host's and the keyboard's print-page commands.
// In each, NUL and DEL are dropped, and with print capture on CR is dropped too; byte 255 is an
// ordinary character.
//
// While a document goes out (busy()), the window's events keep running; another print command
// is refused with kPrintRunningText, and the window holds host output and a Close back until
// the print has ended (see the idle callback).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/print/print_front_end.h"
#include "terminal/print/print_layout.h"
#include "terminal/print/print_spool.h"

namespace kivra {

class Poster;
class Ui;
struct SessionSettings;

inline constexpr char16_t kPrintRunningText[] = u"Printing is running. Cancel it or wait for its end.";
inline constexpr char16_t kSpoolErrorText[] = u"Cannot create print spool file";
inline constexpr char16_t kCouldNotPrintText[] = u"Could not print";
inline constexpr char16_t kErrorWhilePrintingText[] = u"Error while printing";
inline constexpr char16_t kCaptureFileErrorText[] = u"Error opening file";
inline constexpr char16_t kCancelCaptureText[] = u"Cancel print capture?";
inline constexpr char16_t kCaptureBoxTitle[] = u"Print Capture";
inline constexpr char16_t kCaptureDialogTitle[] = u"Enter Print Capture File";
inline constexpr char16_t kAllFilesFilter[] = u"All Files (*.*)";

class Printing {
 public:
  // All of these must outlive the object. `spool_folder` empty: the private folder.
  Printing(const SessionSettings& settings, Ui& ui, Poster& poster, PrintFrontEnd& front_end,
           std::string spool_folder = {});
  ~Printing();
  Printing(const Printing&) = delete;
  Printing& operator=(const Printing&) = delete;

  // "Log Printing" and "Done", for the window's status area.
  void set_indication(std::function<void(std::string_view)> indication) { indication_ = std::move(indication); }
  // Runs each time a document has gone out and nothing prints any more.
  void set_idle_callback(std::function<void()> idle) { idle_ = std::move(idle); }

  // ---- Commands 108, 109, 110 and the emulations' entry points (see above) ----------------
  void print_page(const PageCells& page);
  void toggle_log_printing() { set_log_printing(!log_printing()); }
  void set_log_printing(bool on);
  void toggle_print_capture();
  void log_print_byte(uint8_t byte);
  void begin_transparent_print();
  void transparent_print_byte(uint8_t byte);
  void end_transparent_print();

  // Shutdown: print capture closed, then the host's document and the log printed.
  void shut_down();
  void close_print_capture();

  // ---- State ------------------------------------------------------------------------------
  bool log_printing() const { return log_ != nullptr; }
  bool print_capture_on() const { return capture_fd_ >= 0; }
  bool transparent_print_on() const { return transparent_ != nullptr; }
  // A document is going out now.
  bool busy() const { return busy_; }
  // True, after showing kPrintRunningText, when a print command must wait for the running print.
  bool refuse_while_busy();

 private:
  std::unique_ptr<PrintSpool> open_spool();
  // Puts a byte to the capture file when capture is on, else to `spool` when there is one.
  void put(PrintSpool* spool, uint8_t byte);
  // Prints a finished document when it has data; the spool is removed afterwards. A document
  // that ends while another goes out waits for its turn.
  void send_out(std::unique_ptr<PrintSpool> spool);
  void print_one(PrintSpool& spool);
  void report(PrinterOutcome outcome);
  void capture_write(uint8_t byte);
  void capture_flush();
  void indicate(std::string_view text);

  const SessionSettings& settings_;
  Ui& ui_;
  Poster& poster_;
  PrintFrontEnd& front_end_;
  std::string spool_folder_;
  std::unique_ptr<PrintSpool> log_;
  std::unique_ptr<PrintSpool> transparent_;
  std::vector<std::unique_ptr<PrintSpool>> waiting_;
  int capture_fd_ = -1;
  std::string capture_buffer_;
  bool busy_ = false;
  std::function<void(std::string_view)> indication_;
  std::function<void()> idle_;
};

}  // namespace kivra
