// One transfer, from the moment its message is handled to its end: the protocol chosen by its
// number, run over the terminal's line with transfer_running set for the whole run, and what
// the window should say afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "terminal/screen/terminal_context.h"
#include "terminal/transfer/frame/line_channel.h"
#include "terminal/transfer/frame/transfer_view.h"
#include "terminal/transfer/transfer_io.h"

namespace kivra {

enum class TransferDirection { Send, Receive };

// Everything a transfer needs, gathered by the command (or the script) that asked for it.
struct TransferJob {
  int protocol = 0;
  TransferDirection direction = TransferDirection::Send;
  // Send: the files, opened by the command. A SENDFOLDER batch instead names its files in
  // `batch_names`, each opened in `batch_folder` when its turn comes.
  std::vector<std::unique_ptr<FileSource>> sources;
  std::string batch_folder;
  std::vector<std::string> batch_names;
  // Receive: the file a person named (XMODEM), else received files go to `download_folder`
  // under the names their sender gives.
  std::unique_ptr<FileSink> chosen_file;
  std::string download_folder;
  // The path the dialog names before the protocol names a file itself.
  std::string shown_path;
};

// What the window shows once the transfer has ended.
struct TransferOutcome {
  bool ok = true;
  bool beep = false;
  std::string caption;  // of the message box: "File Transfer Error", "Zmodem Error", ...
  std::string message;  // empty: no box
  std::vector<std::string> files;  // received: the paths of the complete files
};

inline constexpr char kFileTransferErrorCaption[] = "File Transfer Error";
inline constexpr char kZmodemErrorCaption[] = "Zmodem Error";
inline constexpr char kKermitErrorCaption[] = "Kermit Error";

// Runs `job` to its end. transfer_running is set at the start and cleared at the end, on every
// path, whatever it was before.
TransferOutcome run_transfer(TerminalContext& context, TransferPump& pump, TransferProgress& progress,
                             TransferJob& job);

// The text send (protocol 7) of one open file: line by line (a line ends after LF, or after
// 1024 bytes), with the session's character delay, line delay and pace character. Received
// bytes are taken and dropped meanwhile. Cancel stops it once the current line is out.
struct AsciiSendResult {
  uint64_t bytes_sent = 0;
  bool cancelled = false;
  bool read_failed = false;
};
inline constexpr size_t kAsciiLineMax = 1024;
AsciiSendResult ascii_send(TerminalContext& context, TransferPump& pump, TransferProgress& progress,
                           FileSource& file, const TextSendSettings& settings);

}  // namespace kivra
