/*
 * Collects printed pages, the running log and transparent print in separate spools, and sends each
 * finished one to the system printer or a port. Bytes pass through put, which diverts them to the
 * capture file while one is open. Finished spools queue in send_out, where a single loop prints
 * them in turn. Printing keeps handling window events, so calls can arrive in the middle of it;
 * busy_ marks that time, and commands that would interfere are refused.
 */
#include "terminal/print/printing.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "common/session_settings.h"
#include "common/text.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "terminal/print/port_printer.h"

namespace kivra {
namespace {

constexpr uint8_t kNul = 0;
constexpr uint8_t kCr = 13;
constexpr uint8_t kDel = 127;
constexpr size_t kCaptureBufferSize = 4096;

}  // namespace

Printing::Printing(const SessionSettings& settings, Ui& ui, Poster& poster, PrintFrontEnd& front_end,
                   std::string spool_folder)
    : settings_(settings), ui_(ui), poster_(poster), front_end_(front_end), spool_folder_(std::move(spool_folder)) {}

Printing::~Printing() { close_print_capture(); }

bool Printing::refuse_while_busy() {
  if (!busy_) return false;
  warning_box(ui_, kPrintRunningText);
  return true;
}

// Returns null after warning the user, so callers only need to stop.
std::unique_ptr<PrintSpool> Printing::open_spool() {
  std::unique_ptr<PrintSpool> spool = PrintSpool::create(spool_folder_);
  if (!spool) warning_box(ui_, kSpoolErrorText);
  return spool;
}

void Printing::print_page(const PageCells& page) {
  if (refuse_while_busy()) return;
  const std::vector<uint8_t> bytes = page_print_bytes(page);
  if (print_capture_on()) {
    // No spool is needed here, as put sends every byte to the capture file.
    for (uint8_t byte : bytes) put(nullptr, byte);
    capture_flush();
    return;
  }
  std::unique_ptr<PrintSpool> spool = open_spool();
  if (!spool) return;
  for (uint8_t byte : bytes) put(spool.get(), byte);
  send_out(std::move(spool));
}

void Printing::set_log_printing(bool on) {
  // The state is compared first, so asking for what is already in force raises no warning.
  if (on == log_printing() || refuse_while_busy()) return;
  if (on) {
    log_ = open_spool();
    if (log_) indicate("Log Printing");
    return;
  }
  indicate("Done");
  // The move leaves log_ null, so later log bytes are dropped.
  send_out(std::move(log_));
}

void Printing::log_print_byte(uint8_t byte) {
  if (log_) put(log_.get(), byte);
}

void Printing::begin_transparent_print() {
  // A second begin continues the document already open.
  if (!transparent_) transparent_ = open_spool();
}

void Printing::transparent_print_byte(uint8_t byte) {
  if (transparent_) put(transparent_.get(), byte);
}

void Printing::end_transparent_print() { send_out(std::move(transparent_)); }

void Printing::put(PrintSpool* spool, uint8_t byte) {
  if (byte == kNul || byte == kDel) return;
  if (print_capture_on()) {
    // The capture file gets no CR, so CR LF becomes a bare LF there, while a spool keeps both.
    if (byte != kCr) capture_write(byte);
    return;
  }
  if (spool != nullptr) spool->put(byte);
}

void Printing::send_out(std::unique_ptr<PrintSpool> spool) {
  // Null and empty spools are dropped here, so callers may end a document that never began.
  if (!spool || !spool->has_data()) return;
  waiting_.push_back(std::move(spool));
  if (busy_) return;  // the running print takes it next
  busy_ = true;
  while (!waiting_.empty()) {
    // Taken out of the queue before printing, since a nested call may add to waiting_ meanwhile.
    // The spool's file is removed at the end of each pass.
    std::unique_ptr<PrintSpool> next = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    print_one(*next);
  }
  busy_ = false;
  // Called after busy_ is cleared, so the callback may start another print.
  if (idle_) idle_();
}

void Printing::print_one(PrintSpool& spool) {
  // Rewinding also writes out the bytes still buffered; if it fails, the document is skipped.
  if (!spool.rewind()) return;
  if (settings_.PrintPassThru != 0) {
    print_to_port(spool, settings_, front_end_, poster_);
  } else {
    report(front_end_.print_document(spool, settings_));
  }
}

void Printing::report(PrinterOutcome outcome) {
  if (outcome == PrinterOutcome::DialogFailed) warning_box(ui_, kCouldNotPrintText);
  if (outcome == PrinterOutcome::Failed) warning_box(ui_, kErrorWhilePrintingText);
}

void Printing::toggle_print_capture() {
  if (refuse_while_busy()) return;
  if (print_capture_on()) {
    if (ui_.message_box(kCaptureBoxTitle, kCancelCaptureText, BoxIcon::Question, BoxButtons::YesNo) ==
        BoxAnswer::Yes) {
      close_print_capture();
    }
    return;
  }
  // The dialog asks before an existing file is replaced.
  const std::optional<std::string> path = choose_file_in_base_folder(ui_, kCaptureDialogTitle, true);
  if (!path) return;
  // A failed open returns -1, the same value close_print_capture leaves behind.
  capture_fd_ = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (capture_fd_ < 0) warning_box(ui_, kCaptureFileErrorText);
}

void Printing::close_print_capture() {
  if (!print_capture_on()) return;
  // Must come before the descriptor is closed, or the buffered tail would be lost.
  capture_flush();
  ::close(capture_fd_);
  capture_fd_ = -1;
}

void Printing::capture_write(uint8_t byte) {
  capture_buffer_.push_back(static_cast<char>(byte));
  if (capture_buffer_.size() >= kCaptureBufferSize) capture_flush();
}

// Write errors are not reported, as with every file the terminal writes while it runs.
void Printing::capture_flush() {
  size_t done = 0;
  while (capture_fd_ >= 0 && done < capture_buffer_.size()) {
    const ssize_t n = ::write(capture_fd_, capture_buffer_.data() + done, capture_buffer_.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Cleared even after a failed write, so a full disk cannot make the buffer grow.
  capture_buffer_.clear();
}

void Printing::shut_down() {
  close_print_capture();
  end_transparent_print();
  if (log_printing()) set_log_printing(false);
}

void Printing::indicate(std::string_view text) {
  if (indication_) indication_(text);
}

}  // namespace kivra
