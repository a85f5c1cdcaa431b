/*
 * Runs one transfer job from start to finish on the calling thread. The entry point marks the line
 * as taken, fills in a default download folder and picks a runner by protocol number. Each runner
 * builds its engine over the line, feeds it files from the job or a sink factory for received
 * ones, and blocks until the engine is done. The engines' differing results are then reduced to
 * one outcome, which tells the window whether to beep, what to show and which files arrived.
 * Running a job uses it up, as its open files are moved out.
 */
#include "terminal/transfer/frame/transfer_run.h"

#include "platform/paths.h"
#include "terminal/connection/connection.h"
#include "terminal/transfer/disk_file.h"
#include "terminal/transfer/frame/transfer_choices.h"
#include "terminal/transfer/kermit.h"
#include "terminal/transfer/kermit_receiver.h"
#include "terminal/transfer/kermit_sender.h"
#include "terminal/transfer/xymodem.h"
#include "terminal/transfer/zmodem.h"
#include "terminal/transfer/zmodem_receiver.h"
#include "terminal/transfer/zmodem_sender.h"

namespace kivra {
namespace {

// The line belongs to the transfer from here to the end of the run, on every path.
class LineTaken {
 public:
  explicit LineTaken(TerminalContext& context) : context_(context) { context_.transfer_running = 1; }
  ~LineTaken() { context_.transfer_running = 0; }
  LineTaken(const LineTaken&) = delete;
  LineTaken& operator=(const LineTaken&) = delete;

 private:
  TerminalContext& context_;
};

// An empty message is allowed: the outcome is still a failure, but no box is shown, so `beep` is
// then the only thing the person may notice.
TransferOutcome failed(const char* caption, std::string message, bool beep) {
  TransferOutcome outcome;
  outcome.ok = false;
  outcome.beep = beep;
  outcome.caption = caption;
  outcome.message = std::move(message);
  return outcome;
}

TransferOutcome from_result(const XyResult& result) {
  if (result.ok()) return {};
  return failed(kFileTransferErrorCaption, result.message, true);
}

TransferOutcome from_result(const ZmodemResult& result) {
  TransferOutcome outcome = result.ok() ? TransferOutcome{} : failed(kZmodemErrorCaption, result.message, true);
  // Copied after a failure as well, so files that were complete before the error are still
  // reported.
  outcome.files = result.files;
  return outcome;
}

// A Kermit failure with a message shows it in the "Kermit Error" box; one without (Cancel, a
// peer that fell silent) beeps.
TransferOutcome from_result(const KermitResult& result) {
  TransferOutcome outcome =
      result.ok() ? TransferOutcome{} : failed(kKermitErrorCaption, result.message, result.message.empty());
  outcome.files = result.files;
  return outcome;
}

std::string in_folder(const std::string& folder, const std::string& name) {
  // An empty folder leaves the name as it is: "" and "a.txt" give "a.txt", while "/tmp" and
  // "a.txt" give "/tmp/a.txt".
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The files of a send, each opened when the engine gets to it: those the command opened, or
// the names of a batch in its folder.
std::unique_ptr<FileSource> open_job_file(TransferJob& job, size_t index) {
  // Moves the source out of the job, so an index can be opened once here; asking again gives
  // nullptr. A batch name, by contrast, is opened afresh on each call. With batch names present,
  // `sources` is ignored.
  if (job.batch_names.empty()) return index < job.sources.size() ? std::move(job.sources[index]) : nullptr;
  if (index >= job.batch_names.size()) return nullptr;
  std::string error;
  return DiskFileSource::open(in_folder(job.batch_folder, job.batch_names[index]), error);
}

// Must choose between the two lists by the same test as open_job_file(), or the indexes would not
// match the count.
size_t job_file_count(const TransferJob& job) {
  return job.batch_names.empty() ? job.sources.size() : job.batch_names.size();
}

// Every file of a send opened at the start, for the senders that want the list; a file that
// cannot be opened ends it. `opened` keeps them open.
std::vector<FileSource*> open_job_files(TransferJob& job, std::vector<std::unique_ptr<FileSource>>& opened) {
  std::vector<FileSource*> files;
  for (size_t i = 0; i < job_file_count(job); ++i) {
    std::unique_ptr<FileSource> file = open_job_file(job, i);
    // Files after the failed one are left out too: if the second of three cannot be opened, the
    // list holds just the first.
    if (!file) break;
    // The raw pointer stays valid when `opened` grows, because the vector moves the owners and not
    // the files themselves.
    files.push_back(file.get());
    opened.push_back(std::move(file));
  }
  return files;
}

TransferOutcome run_xymodem(TerminalContext& context, LineChannel& channel, TransferProgress& progress,
                            TransferJob& job) {
  const XyOptions options = xy_options_for_protocol(job.protocol);
  // XON and XOFF are data bytes in these blocks.
  conn_set_soft_flow(context, false);
  XyModem engine(channel, progress, options);
  XyResult result;
  if (job.direction == TransferDirection::Send) {
    // The engine gets the count and a way to open each file instead of open files, so a long batch
    // does not hold all its descriptors at once. A file that cannot be opened reaches it as
    // nullptr.
    result = engine.send_batch(job_file_count(job), [&job](size_t index) { return open_job_file(job, index); });
  } else if (options.batch) {
    DownloadSinkFactory sinks(job.download_folder);
    result = engine.receive(sinks);
  } else {
    // Without batch mode the sender gives no name, so the file chosen beforehand is handed over.
    // If the job has none, the factory answers with its error.
    ChosenFileFactory sinks(std::move(job.chosen_file));
    result = engine.receive(sinks);
  }
  conn_set_soft_flow(context, true);
  return from_result(result);
}

TransferOutcome run_zmodem(LineChannel& channel, TransferProgress& progress,
                           TransferJob& job) {
  const ZmodemOptions options = zmodem_terminal_options();
  if (job.direction == TransferDirection::Receive) {
    DownloadSinkFactory sinks(job.download_folder);
    return from_result(ZmodemReceiver(channel, progress, sinks, options).receive());
  }
  // Owns the files behind the raw pointers given to the sender, so it has to outlive the send()
  // call.
  std::vector<std::unique_ptr<FileSource>> opened;
  return from_result(ZmodemSender(channel, progress, options).send(open_job_files(job, opened)));
}

TransferOutcome run_kermit(TerminalContext& context, LineChannel& channel, TransferProgress& progress,
                           TransferJob& job) {
  // Without session settings the defaults of KermitOptions apply.
  KermitOptions options = context.settings ? kermit_options(*context.settings) : KermitOptions{};
  // A Telnet line carries 8 bits whatever the serial settings say.
  if (context.connection_kind == ConnectionKind::Telnet) options.seven_bit_line = false;
  if (job.direction == TransferDirection::Receive) {
    DownloadSinkFactory sinks(job.download_folder);
    return from_result(KermitReceiver(channel, progress, sinks, options).receive());
  }
  std::vector<std::unique_ptr<FileSource>> opened;
  return from_result(KermitSender(channel, progress, options).send(open_job_files(job, opened)));
}

TransferOutcome run_ascii(TerminalContext& context, TransferPump& pump, TransferProgress& progress, TransferJob& job) {
  // Text goes one way, from exactly one file that is already open; batch names are not looked at
  // here. Checking the pointer as well keeps the dereference below valid.
  if (job.direction != TransferDirection::Send || job.sources.size() != 1 || !job.sources[0]) {
    return failed(kFileTransferErrorCaption, kErrorOpeningFile, false);
  }
  FileSource& file = *job.sources[0];
  progress.file_started(file.name_utf8(), file.size());
  const AsciiSendResult result = ascii_send(context, pump, progress, file, context.text_send);
  if (result.read_failed) return failed(kFileTransferErrorCaption, " Cannot read file", true);
  // A cancelled send ends here as well: it gives an ok outcome, without box or beep.
  return {};
}

}  // namespace

TransferOutcome run_transfer(TerminalContext& context, TransferPump& pump, TransferProgress& progress,
                             TransferJob& job) {
  // Declared before the channel, so it is destroyed after it: the flag stays set for as long as
  // the channel exists.
  const LineTaken taken(context);
  // Written back into the job, so the runners can use the folder without a check of their own.
  if (job.download_folder.empty()) job.download_folder = paths::download_dir();
  LineChannel channel(context, pump);
  switch (job.protocol) {
    case kProtocolXmodem:
    case kProtocolXmodem1K:
    case kProtocolXmodem1KG:
    case kProtocolYmodem:
    case kProtocolYmodemG:
      return run_xymodem(context, channel, progress, job);
    case kProtocolZmodem:
      return run_zmodem(channel, progress, job);
    case kProtocolAscii:
      // Gets the pump and not `channel`, because the text sender builds a channel of its own.
      return run_ascii(context, pump, progress, job);
    case kProtocolKermit:
      return run_kermit(context, channel, progress, job);
    default:
      // An unknown protocol number fails silently, with neither a box nor a beep.
      return failed(kFileTransferErrorCaption, "", false);
  }
}

}  // namespace kivra
