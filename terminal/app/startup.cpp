#include "terminal/app/startup.h"

#include <QApplication>
#include <QProcess>
#include <QString>

#include <iostream>
#include <memory>

#include "common/program_info.h"
#include "common/session_io.h"
#include "common/session_settings.h"
#include "common/text.h"
#include "platform/data_dir.h"
#include "platform/paths.h"
#include "platform/store_sqlite.h"
#include "terminal/app/frame_window.h"
#include "terminal/app/signal_close.h"

namespace kivra::app {
namespace {

constexpr int kExitNormal = 0;
constexpr int kExitStartFailed = 1;

// Start-up failed: back to the manager when that is where the start came from (or there was no
// session at all), then the failure exit code.
int fail_start(bool return_to_manager) {
  if (return_to_manager) start_manager();
  return kExitStartFailed;
}

// The session from the user's store. The store's error text goes to stderr whenever it says
// something, even when a fresh store could still be opened.
std::unique_ptr<Store> open_store() {
  std::string error;
  std::unique_ptr<Store> store = open_user_store(error);
  if (!error.empty()) std::cerr << "kivra: " << error << std::endl;
  return store;
}

// The windows, the loop and the shutdown. Qt sees only the program name: the session name
// must never be read as one of its options.
int run_session(char* program, SessionSettings& settings, bool return_to_manager) {
  static int qt_argc = 1;
  static char* qt_argv[] = {program, nullptr};
  QApplication application(qt_argc, qt_argv);
  QApplication::setApplicationName(QStringLiteral("Kivra"));
  QApplication::setQuitOnLastWindowClosed(false);

  FrameWindow frame(settings);
  SignalCloser closer([&frame] { frame.close(); });
  frame.show();
  if (!frame.create_terminal()) {
    frame.shut_down();
    return fail_start(return_to_manager);
  }
  QApplication::exec();

  frame.shut_down();
  if (return_to_manager) start_manager();
  return kExitNormal;
}

constexpr char kUsage[] =
    "Usage: kivra SESSION\n"
    "       kivra --help | --version\n"
    "Runs the terminal session named SESSION (as kvConfig keeps it) in one window.\n"
    "Without a session, or with a name that has no session, kvconfig starts instead.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n";

// "--help" and "--version" as the only argument; anything else is a session name.
bool print_information(int argc, char** argv) {
  if (argc != 2) return false;
  const std::string_view option = argv[1];
  if (option == "--version") {
    std::cout << version_text("kivra");
  } else if (option == "--help") {
    const std::string help = paths::data_file("help/Kivra_mu.html");
    std::cout << kUsage << "\nHelp pages: " << (help.empty() ? std::string("not installed") : help) << "\n";
  } else {
    return false;
  }
  return true;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  if (argc >= 2 && argv[1] != nullptr) line.session_name = utf8_to_utf16(argv[1]);
  if (!line.session_name.empty() && line.session_name.back() == kReturnToManagerMark) {
    line.session_name.pop_back();
    line.return_to_manager = true;
  }
  if (line.session_name.empty()) line.return_to_manager = true;
  return line;
}

bool start_manager() {
  const std::string program = paths::find_program("kvconfig");
  if (program.empty()) return false;
  return QProcess::startDetached(QString::fromStdString(program), {}, QString::fromStdString(paths::home_dir()));
}

int run_kivra(int argc, char** argv) {
  if (print_information(argc, argv)) return kExitNormal;
  install_close_signal_handlers();
  const CommandLine line = parse_command_line(argc, argv);
  if (line.session_name.empty()) return fail_start(true);

  std::unique_ptr<Store> store = open_store();
  if (!store) return fail_start(true);
  SessionSettings settings;
  if (!load_session(*store, line.session_name, settings)) {
    std::cerr << "kivra: no session named " << utf16_to_utf8(line.session_name) << std::endl;
    return fail_start(true);
  }
  settings.name = line.session_name;

  return run_session(argv[0], settings, line.return_to_manager);
}

}  // namespace kivra::app
