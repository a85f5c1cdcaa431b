// The Transfer menu's commands and the transfer messages, on the terminal window. A command
// asks for the protocol and the file, keeps what it opened as the pending job and posts
// UM_START_SEND or UM_START_RECEIVE; the terminal window hands the message here, and the
// transfer runs to its end inside it while this controller pumps the window's events. Scripts
// queue their jobs the same way and post the messages with lparam 1.
//
// While a transfer runs the line is the transfer's: the terminal sends no key, paste or hot-key
// byte, Transfer and Script commands are refused with a message, and a Close first cancels the
// transfer and closes once it has ended.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/ui.h"
#include "terminal/app/transfer_dialogs.h"
#include "terminal/screen/terminal_context.h"
#include "terminal/transfer/frame/line_channel.h"
#include "terminal/transfer/frame/transfer_choices.h"
#include "terminal/transfer/frame/transfer_run.h"

namespace kivra::app {

inline constexpr char16_t kTransferRunningText[] = u"A file transfer is running. Cancel it or wait for its end.";
inline constexpr char16_t kOpenFileErrorText[] = u"Error opening file";

class TransferController final : private TransferPump {
 public:
  // `window` is the terminal window: it owns the dialogs and gets the focus back. All four
  // must outlive the controller.
  TransferController(TerminalContext& context, Poster& poster, Ui& ui, QWidget& window);
  ~TransferController() override;
  TransferController(const TransferController&) = delete;
  TransferController& operator=(const TransferController&) = delete;

  // Commands 501 "Send File", 502 "Receive File" and 503 "Send Text File". False for any
  // other command.
  bool run_command(int command);
  // True when `command` must not run now because a transfer does; Transfer and Script commands
  // are then refused with a message, keys and hot keys silently.
  bool refuses_command(int command);

  // UM_START_SEND, UM_START_RECEIVE and UM_SEND_BATCH (wparam the protocol, lparam 1 when a
  // script waits for UM_SCRIPT_STEP).
  void handle(UserMessage message, intptr_t protocol, intptr_t lparam);
  // The host started a ZMODEM sender: a receive into the download folder follows as soon as
  // the parser's turn has ended. The line is held for it from now on.
  void host_started_zmodem();

  // The jobs of the commands and the scripts; each replaces the one pending. False when the
  // file cannot be opened ("Error opening file").
  bool queue_send(int protocol, const std::string& path);
  bool queue_receive(int protocol, const std::string& path);  // `path` unused when the sender names files
  void queue_batch(int protocol, std::string folder, std::vector<std::string> names);

  // A transfer runs, or the host's ZMODEM start holds the line for the receive that follows.
  bool running() const { return running_ || line_held_; }
  // Cancels the running transfer; `then` runs once it has ended (at once when none runs).
  void cancel_then(std::function<void()> then);
  const TransferChoices& choices() const { return choices_; }

 private:
  void pump(int64_t wait_ms) override;
  bool cancel_requested() override;

  void send_file();
  void receive_file();
  void send_text_file();
  std::optional<std::string> ask_file(bool save, const std::string& folder);
  void post_start(UserMessage message, int protocol);
  std::unique_ptr<TransferJob> take_job(UserMessage message, int protocol);
  void run(std::unique_ptr<TransferJob> job, intptr_t lparam);
  void report(const TransferOutcome& outcome);
  void after_transfer();

  TerminalContext& context_;
  Poster& poster_;
  Ui& ui_;
  QWidget& window_;
  bool narrow_ = false;
  TransferChoices choices_;
  std::unique_ptr<TransferJob> pending_;
  bool running_ = false;
  bool closing_ = false;  // cancelled by cancel_then (a Close): the result is not shown
  bool line_held_ = false;  // the host's ZMODEM start holds the line until its receive runs
  std::vector<std::function<void()>> after_;
  QPointer<TransferDialog> dialog_;
  QTimer wake_;  // ends the pump's wait for events
};

}  // namespace kivra::app
