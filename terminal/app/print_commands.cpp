#include "terminal/app/print_commands.h"

#include <QTimer>

#include "platform/qt/qt_poster.h"
#include "terminal/app/commands.h"
#include "terminal/print/print_layout.h"

namespace kivra::app {
namespace {

constexpr intptr_t kDataWaits = 1;  // lparam of UM_DATA_ARRIVED: received data waits

}  // namespace

PrintCommands::PrintCommands(TerminalWidget& terminal, const SessionSettings& settings, Ui& ui, Poster& poster)
    : terminal_(terminal), poster_(poster), front_end_(terminal), printing_(settings, ui, poster, front_end_) {
  printing_.set_indication([this](std::string_view text) {
    Q_EMIT terminal_.indication(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  });
  printing_.set_idle_callback([this] { print_ended(); });
  terminal_.installEventFilter(this);
}

PrintCommands::~PrintCommands() { terminal_.removeEventFilter(this); }

bool PrintCommands::run_command(int command) {
  switch (command) {
    case command::kPrintPage:
      if (const TerminalContext* context = terminal_.context()) printing_.print_page(page_cells(*context));
      return true;
    case command::kPrintLogMode:
      printing_.toggle_log_printing();
      return true;
    case command::kPrintCapture:
      printing_.toggle_print_capture();
      return true;
    default:
      return false;
  }
}

void PrintCommands::after_print(std::function<void()> then) {
  if (!busy()) {
    then();
    return;
  }
  after_print_.push_back(std::move(then));
}

// Host output waits while a document goes out: the parser must not run inside the print's
// event pump. The message is dropped here and posted again at the end.
bool PrintCommands::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &terminal_ && busy()) {
    const qt::UserMessageEvent* message = qt::as_user_message(event);
    if (message != nullptr && message->message() == UserMessage::DataArrived) {
      data_held_ = true;
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void PrintCommands::print_ended() {
  if (data_held_) {
    data_held_ = false;
    poster_.post(UserMessage::DataArrived, 0, kDataWaits);
  }
  // After the command that printed has returned: a Close given meanwhile runs now.
  for (std::function<void()>& then : std::exchange(after_print_, {})) QTimer::singleShot(0, this, std::move(then));
}

}  // namespace kivra::app
