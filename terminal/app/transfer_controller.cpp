/*
 * Opens the file for a transfer command first and parks it in pending_, so a file that cannot be
 * opened is reported before any start message is posted. When that message comes back, handle()
 * matches it to a job in take_job(), and run() shows the dialog and stays in run_transfer(), which
 * gets this object for pump() and cancel_requested(). Pumping lets commands and messages re-enter
 * the controller in mid-transfer; running_ and line_held_ turn those away, while closing_ carries
 * a cancel to the engine. after_transfer() gives the line back and runs whatever waited for the
 * end.
 */
#include "terminal/app/transfer_controller.h"

#include <QApplication>
#include <QCoreApplication>

#include "common/text.h"
#include "terminal/app/commands.h"
#include "terminal/app/resource_set.h"
#include "terminal/transfer/disk_file.h"

namespace kivra::app {
namespace {

constexpr char16_t kSendFileTitle[] = u"Enter Send File";
constexpr char16_t kReceiveFileTitle[] = u"Enter Receive File";
constexpr char16_t kAllFilesFilter[] = u"All Files (*.*)";
// Has to match the terminal window's kDataWaits, the lparam that says received data waits.
constexpr intptr_t kDataNews = 1;
constexpr intptr_t kFromScript = 1;

// The transfer dialog as the engines' progress: the caption and text follow the file being
// moved, the bar its bytes (scaled to the widget), the "Receiving" box the engine's counts.
class DialogProgress final : public TransferProgress {
 public:
  // Keeps only a reference to the dialog, so nothing may report progress after run() has deleted
  // it.
  DialogProgress(TransferDialog& dialog, int protocol, bool is_send)
      : dialog_(dialog), protocol_(protocol), is_send_(is_send) {}

  // Also called by run() before the dialog is first shown. The scale is replaced first because
  // both the bar's range and every later bytes_done() depend on it.
  void show_file(const std::string& path, uint64_t size) {
    path_ = path;
    scale_ = ProgressScale::for_size(size);
    dialog_.set_range(scale_.range);
    retitle();
  }
  void file_started(const std::string& name_utf8, uint64_t size) override { show_file(name_utf8, size); }
  void bytes_done(uint64_t bytes) override { dialog_.set_position(scale_.position(bytes)); }
  void status_text(const std::string& text) override {
    if (dialog_.kind() == TransferDialogKind::Receiving) {
      dialog_.set_status(QString::fromStdString(text));
      return;
    }
    // Kept from file to file: show_file() does not clear it, so the next title carries the last
    // text until a new one arrives.
    extra_ = text;  // "3 of 7" in a batch
    retitle();
  }

 private:
  void retitle() { dialog_.set_title(transfer_title(path_, is_send_, protocol_, extra_)); }

  TransferDialog& dialog_;
  int protocol_;
  bool is_send_;
  std::string path_;
  std::string extra_;
  ProgressScale scale_;
};

// Relies on the three command numbers being consecutive, 501 to 503; run_command() likewise treats
// whatever is left over as the text file command.
bool is_transfer_command(int number) { return number >= command::kSendFile && number <= command::kSendTextFile; }

// What sends bytes of the terminal's own: typed and simulated keys, hot keys, paste.
bool sends_keys(int number) {
  return (number >= command::kKeysFirst && number <= command::kFunctionKeysLast) || number == command::kPaste ||
         (number >= command::kUserButtonFirst && number <= command::kUserButtonLast);
}

}  // namespace

TransferController::TransferController(TerminalContext& context, Poster& poster, Ui& ui, QWidget& window)
    : context_(context), poster_(poster), ui_(ui), window_(window) {
  // Read once here, so a window resized later does not change the width of the dialogs.
  narrow_ = resource_set_for_width(window_.window()->width()) == ResourceSet::Narrow;
  wake_.setSingleShot(true);
}

// The window is the dialog's parent and may have destroyed it already; the QPointer is then null
// and the delete does nothing.
TransferController::~TransferController() { delete dialog_.data(); }

bool TransferController::run_command(int command) {
  if (!is_transfer_command(command)) return false;
  // A refused command still counts as handled.
  if (refuses_command(command)) return true;
  switch (command) {
    case command::kSendFile: send_file(); break;
    case command::kReceiveFile: receive_file(); break;
    default: send_text_file(); break;
  }
  return true;
}

bool TransferController::refuses_command(int command) {
  if (!running()) return false;
  if (is_transfer_command(command) || command == command::kScript) {
    warning_box(ui_, kTransferRunningText);
    return true;
  }
  return sends_keys(command);
}

// ---- Commands ---------------------------------------------------------------------------

std::optional<std::string> TransferController::ask_file(bool save, const std::string& folder) {
  FileDialogRequest request;
  request.title = save ? kReceiveFileTitle : kSendFileTitle;
  request.filter = kAllFilesFilter;
  request.initial_folder = utf8_to_utf16(folder);
  request.save = save;
  const std::optional<std::u16string> chosen = ui_.choose_file(request);
  // Nothing chosen is passed on as nullopt, and the callers then drop the command without a
  // message.
  if (!chosen) return std::nullopt;
  return utf16_to_utf8(*chosen);
}

void TransferController::post_start(UserMessage message, int protocol) {
  window_.setFocus();
  // Posted, not called, so the command returns before the transfer begins. The lparam 0 means no
  // script is waiting for a step.
  poster_.post(message, protocol, 0);
}

void TransferController::send_file() {
  const std::optional<int> protocol = choose_protocol(&window_, true, choices_.send_protocol);
  if (!protocol) return;
  // Remembered even if the file choice is then cancelled; the file's folder is kept only once the
  // file has opened.
  choices_.send_protocol = *protocol;
  const std::optional<std::string> path = ask_file(false, choices_.send_folder());
  if (!path) return;
  if (!queue_send(*protocol, *path)) return;
  choices_.remember_file(*path);
  post_start(UserMessage::StartSend, *protocol);
}

void TransferController::send_text_file() {
  const std::optional<std::string> path = ask_file(false, choices_.send_folder());
  if (!path) return;
  // The protocol is fixed here, so the remembered send protocol stays as it was.
  if (!queue_send(kProtocolAscii, *path)) return;
  choices_.remember_file(*path);
  post_start(UserMessage::StartSend, kProtocolAscii);
}

void TransferController::receive_file() {
  const std::optional<int> protocol = choose_protocol(&window_, false, choices_.receive_protocol);
  if (!protocol) return;
  choices_.receive_protocol = *protocol;
  if (sender_names_files(*protocol)) {
    // The result can be ignored: with such a protocol no file is opened here and the call cannot
    // fail.
    queue_receive(*protocol, {});
  } else {
    const std::optional<std::string> path = ask_file(true, choices_.receive_folder());
    if (!path) return;
    if (!queue_receive(*protocol, *path)) return;
    choices_.remember_file(*path);
  }
  post_start(UserMessage::StartReceive, *protocol);
}

// ---- Jobs -------------------------------------------------------------------------------

bool TransferController::queue_send(int protocol, const std::string& path) {
  std::string error;
  std::unique_ptr<FileSource> file = DiskFileSource::open(path, error);
  // Failing here leaves an earlier pending job in place, because pending_ is only assigned at the
  // end.
  if (!file) {
    warning_box(ui_, kOpenFileErrorText);
    return false;
  }
  auto job = std::make_unique<TransferJob>();
  job->protocol = protocol;
  job->direction = TransferDirection::Send;
  job->shown_path = path;
  job->sources.push_back(std::move(file));
  pending_ = std::move(job);
  return true;
}

bool TransferController::queue_receive(int protocol, const std::string& path) {
  auto job = std::make_unique<TransferJob>();
  job->protocol = protocol;
  job->direction = TransferDirection::Receive;
  if (!sender_names_files(protocol)) {
    std::string error;
    job->chosen_file = open_chosen_file(path, error);
    if (!job->chosen_file) {
      warning_box(ui_, kOpenFileErrorText);
      return false;
    }
    job->shown_path = path;
  }
  pending_ = std::move(job);
  return true;
}

void TransferController::queue_batch(int protocol, std::string folder, std::vector<std::string> names) {
  auto job = std::make_unique<TransferJob>();
  job->protocol = protocol;
  job->direction = TransferDirection::Send;
  job->batch_folder = std::move(folder);
  // The names must not be empty: take_job() tells a batch from a single send by them alone.
  job->batch_names = std::move(names);
  pending_ = std::move(job);
}

void TransferController::host_started_zmodem() {
  // Also ignores a repeated start while the line is already held, so only one receive is posted.
  if (running()) return;
  // No further host output reaches the emulation: it belongs to the receive that follows.
  line_held_ = true;
  context_.transfer_running = 1;
  poster_.post(UserMessage::StartReceive, kProtocolZmodem, 0);
}

// The pending job if it fits the message; a receive whose sender names its files needs none.
std::unique_ptr<TransferJob> TransferController::take_job(UserMessage message, int protocol) {
  const bool batch = message == UserMessage::SendBatch;
  const TransferDirection direction =
      message == UserMessage::StartReceive ? TransferDirection::Receive : TransferDirection::Send;
  // A StartSend needs a job with no batch names, a SendBatch one with some. A job that does not
  // fit stays pending.
  if (pending_ && pending_->direction == direction && pending_->batch_names.empty() != batch) {
    std::unique_ptr<TransferJob> job = std::move(pending_);
    job->protocol = protocol;
    return job;
  }
  // A receive can start from nothing only if the sender names the files, which is what the host's
  // own ZMODEM start relies on.
  if (direction != TransferDirection::Receive || !sender_names_files(protocol)) return nullptr;
  auto job = std::make_unique<TransferJob>();
  job->protocol = protocol;
  job->direction = direction;
  return job;
}

void TransferController::handle(UserMessage message, intptr_t protocol, intptr_t lparam) {
  // One transfer at a time: a message that arrives through the pump meanwhile is dropped.
  if (running_) return;
  std::unique_ptr<TransferJob> job = take_job(message, static_cast<int>(protocol));
  if (!job) {
    // Without this release running() would stay true and keys would be refused from then on.
    // after_transfer() also runs any callback that queued up during the hold.
    if (line_held_) {
      line_held_ = false;
      context_.transfer_running = 0;
      after_transfer();
    }
    return;
  }
  run(std::move(job), lparam);
}

// ---- Running ----------------------------------------------------------------------------

void TransferController::pump(int64_t wait_ms) {
  // With no time to wait, handles what is already queued and returns without blocking.
  if (wait_ms <= 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  // Received data arrives as a posted event and ends the wait at once; the timer bounds it.
  wake_.start(static_cast<int>(wait_ms));
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  // An event may have ended the wait early; a timer left running would cut a later wait short.
  wake_.stop();
}

// A dialog that is gone counts as no request, so closing_ is checked on its own.
bool TransferController::cancel_requested() { return closing_ || (dialog_ && dialog_->cancel_requested()); }

void TransferController::run(std::unique_ptr<TransferJob> job, intptr_t lparam) {
  // Set before the hold is dropped, so running() stays true across the handover.
  running_ = true;
  line_held_ = false;
  const bool send = job->direction == TransferDirection::Send;
  // XMODEM and Kermit receives show a count in the "Receiving" dialog.
  const bool counts = !send && (!sender_names_files(job->protocol) || job->protocol == kProtocolKermit);
  auto* dialog = new TransferDialog(counts ? TransferDialogKind::Receiving : TransferDialogKind::Transfer, narrow_,
                                    &window_);
  dialog_ = dialog;
  DialogProgress progress(*dialog, job->protocol, send);
  // Only a send with one opened source has a size yet; otherwise the bar starts from 0 and
  // file_started() can supply one.
  const uint64_t size = send && job->sources.size() == 1 && job->sources[0] ? job->sources[0]->size() : 0;
  progress.show_file(job->shown_path, size);
  dialog->show();

  const TransferOutcome outcome = run_transfer(context_, *this, progress, *job);
  job.reset();  // closes the files
  // Gone before report() may show its box; dialog_ becomes null by itself.
  delete dialog;
  running_ = false;
  report(outcome);
  // Posted after a failed or cancelled transfer too, or the script would wait on.
  if (lparam == kFromScript) poster_.post(UserMessage::ScriptStep, 0, 0);
  // Comes after report(), which still needs closing_ to know that the result is not to be shown.
  after_transfer();
}

void TransferController::report(const TransferOutcome& outcome) {
  if (outcome.ok || closing_) return;
  if (outcome.beep) QApplication::beep();
  if (!outcome.message.empty()) {
    ui_.message_box(utf8_to_utf16(outcome.caption), utf8_to_utf16(outcome.message), BoxIcon::Warning);
  }
}

void TransferController::after_transfer() {
  // Host output that came after the transfer's last byte goes to the emulation again.
  poster_.post(UserMessage::DataArrived, 0, kDataNews);
  // Cleared before the callbacks run, so that a transfer started later is not cancelled at its
  // first check.
  closing_ = false;
  std::vector<std::function<void()>> waiting;
  // Emptied first, so a callback that calls cancel_then() cannot change the list being walked.
  waiting.swap(after_);
  for (const std::function<void()>& then : waiting) then();
}

void TransferController::cancel_then(std::function<void()> then) {
  if (!running()) {
    if (then) then();
    return;
  }
  // Works during a mere hold as well: the receive that follows finds the flag set and is told to
  // cancel as soon as it asks.
  closing_ = true;
  if (then) after_.push_back(std::move(then));
}

}  // namespace kivra::app
