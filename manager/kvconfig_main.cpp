// kvconfig from the command line: list the sessions, back them up to a file, restore a file.
//
//   kvconfig                                the session manager's window
//   kvconfig --list                         session names, one a line (UTF-8)
//   kvconfig --backup [--force] FILE        write every session to FILE (replacing it whole)
//   kvconfig --restore [--dry-run] FILE     read FILE into the store; says what was added,
//                                           overwritten, changed and skipped
//   kvconfig --modem-add | --modem-list | --modem-remove   the modems (kvconfig_modems.cpp)
//   kvconfig --help | --version
//
// Exit status: 0 success, 1 failure, 2 bad usage.
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_info.h"
#include "common/session_io.h"
#include "common/text.h"
#include "manager/backup.h"
#include "manager/kvconfig_modems.h"
#include "platform/data_dir.h"
#include "platform/paths.h"
#include "platform/store_sqlite.h"
#ifdef KIVRA_MANAGER_WINDOW
#include "manager/window/manager_app.h"
#endif

namespace {

using namespace kivra;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "usage: kvconfig [--list | --backup [--force] FILE | --restore [--dry-run] FILE | --help | --version]\n"
    "       kvconfig --modem-add NAME --device PATH [--init STRING] | --modem-list | --modem-remove NAME";
constexpr std::string_view kHelp =
    "  (no option)                 the session manager's window\n"
    "  --list                      list the sessions, one name a line\n"
    "  --backup [--force] FILE     write every session to FILE; a store without sessions never\n"
    "                              replaces a FILE that holds some, unless --force\n"
    "  --restore [--dry-run] FILE  read FILE into the store and say what changed; --dry-run\n"
    "                              says the same and writes nothing\n"
    "  --modem-add NAME --device PATH [--init STRING]\n"
    "                              add (or change) the modem NAME on the serial device PATH\n"
    "  --modem-list                list the modems, one name a line\n"
    "  --modem-remove NAME         remove the modem NAME\n"
    "  --help                      this text\n"
    "  --version                   the version";

// Writes by length, since a string_view need not end in a zero byte, and without a format, so a %
// in a name comes out unchanged.
void print_line(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
}

int usage() {
  print_line(stderr, kUsage);
  return kExitUsage;
}

enum class Command { Window, List, Backup, Restore, Help, Version };

// The defaults describe a call without options; file is filled only for a backup or a restore.
struct Options {
  Command command = Command::Window;
  bool flag = false;  // --force or --dry-run
  std::string file;
};

// "--backup [--force] FILE", "--restore [--dry-run] FILE", "--list", "--help" or nothing.
std::optional<Options> parse(const std::vector<std::string_view>& args) {
  Options o;
  if (args.empty()) return o;
  // These options take nothing after them: with a further word the size test fails, neither
  // command below matches, and the call is bad usage.
  if (args.size() == 1 && args[0] == "--list") {
    o.command = Command::List;
    return o;
  }
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) {
    o.command = args[0] == "--help" ? Command::Help : Command::Version;
    return o;
  }
  if (args[0] != "--backup" && args[0] != "--restore") return std::nullopt;
  o.command = args[0] == "--backup" ? Command::Backup : Command::Restore;
  const std::string_view flag = o.command == Command::Backup ? "--force" : "--dry-run";
  // The flag counts only as the second of three words. "--backup --force" has two, so o.flag stays
  // false and the size fits; the test on the last word then refuses it, or --force would be taken
  // as the file's name.
  o.flag = args.size() == 3 && args[1] == flag;
  if (args.size() != (o.flag ? 3u : 2u) || args.back() == flag) return std::nullopt;
  o.file = std::string(args.back());
  return o;
}

int list(Store& store) {
  for (const std::u16string& name : list_sessions(store)) print_line(stdout, utf16_to_utf8(name));
  // Output may still sit in the buffer; flushing here lets a failed write, as on a full disk,
  // reach the exit status.
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

// Only the outcome Written counts as success, while the lines from describe go to stderr either
// way. replaced_store is what main learned on opening the store.
int backup(Store& store, const Options& o, bool replaced_store) {
  const BackupResult result = back_up_to_file(store, o.file, replaced_store, o.flag);
  for (const std::string& line : describe(result, o.file, paths::store_file())) print_line(stderr, line);
  return result.outcome == BackupResult::Outcome::Written ? kExitOk : kExitFailure;
}

int restore(Store& store, const Options& o) {
  RestoreReport report;
  const RestoreStatus status = restore_file(store, o.file, o.flag ? RestoreMode::DryRun : RestoreMode::Write, report);
  // Any status but Restored prints just its message, and whatever the report holds by then is
  // dropped. A dry run prints its report as a real one does, with one more line at the end.
  if (status != RestoreStatus::Restored) {
    print_line(stderr, restore_message(status));
    return kExitFailure;
  }
  for (const std::string& line : describe(report)) print_line(stdout, line);
  if (o.flag) print_line(stdout, "Dry run: nothing was written.");
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit must give a write error (and the message), not end the program half-way.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // Modem options go first because parse knows none of them and would call them bad usage. They
  // open the store themselves, so their status is final.
  if (const std::optional<int> status = run_modem_option(args)) return *status;
  const std::optional<Options> options = parse(args);
  if (!options) return usage();
  // Help and the version are answered before the store is opened, so they work even when it cannot
  // be.
  if (options->command == Command::Help) {
    print_line(stdout, kUsage);
    print_line(stdout, kHelp);
    const std::string help = paths::data_file("help/Kivra.html");
    print_line(stdout, "\nHelp pages: " + (help.empty() ? std::string("not installed") : help));
    return kExitOk;
  }
  if (options->command == Command::Version) {
    std::fputs(version_text("kvconfig").c_str(), stdout);
    return kExitOk;
  }
#ifdef KIVRA_MANAGER_WINDOW
  // Returns before the store is opened below. Built without KIVRA_MANAGER_WINDOW, a call with no
  // option goes on instead and lists the sessions.
  if (options->command == Command::Window) return run_manager_window(argc, argv);
#endif

  std::string error;
  bool replaced = false;
  std::unique_ptr<Store> store = open_user_store(error, &replaced);
  // A message alone does not stop the run; only a null store does.
  if (!error.empty()) print_line(stderr, error);
  if (!store) return kExitFailure;

  // Every command is named and there is no default, so a compiler that checks switches can point
  // here when Command grows. Those that break end in the listing.
  switch (options->command) {
    case Command::Backup: return backup(*store, *options, replaced);
    case Command::Restore: return restore(*store, *options);
    case Command::Window:
    case Command::List:
    case Command::Help:
    case Command::Version: break;
  }
  return list(*store);
}
