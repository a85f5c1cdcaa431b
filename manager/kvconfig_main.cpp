// kvconfig from the command line: list the sessions, back them up to a file, restore a file.
//
//   kvconfig [--list]        session names, one a line (UTF-8)
//   kvconfig --backup FILE   write every session to FILE (replacing it)
//   kvconfig --restore FILE  read FILE into the store; says what was added, overwritten, skipped
//
// Exit status: 0 success, 1 failure, 2 bad usage.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/session_io.h"
#include "common/text.h"
#include "manager/backup.h"
#include "manager/kvconfig_modems.h"
#include "platform/store_sqlite.h"

namespace {

using namespace kivra;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void print_line(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
}

int usage() {
  print_line(stderr, "usage: kvconfig [--list | --backup FILE | --restore FILE]");
  return kExitUsage;
}

bool read_file(const char* path, std::string& bytes) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Created like any file the user names (0666 minus the umask); an existing file is replaced.
bool write_file(const char* path, const std::string& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

int list(Store& store) {
  for (const std::u16string& name : list_sessions(store)) print_line(stdout, utf16_to_utf8(name));
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

int backup(Store& store, const char* path) {
  std::string bytes;
  std::vector<BackupRefusal> refused;
  if (!write_backup(store, bytes, refused)) {
    print_line(stderr, "Backup not written: these cannot be stored as single-byte text:");
    for (const BackupRefusal& r : refused) print_line(stderr, "  " + describe(r));
    return kExitFailure;
  }
  if (!write_file(path, bytes)) {
    print_line(stderr, kMsgCannotCreateBackup);
    return kExitFailure;
  }
  return kExitOk;
}

int restore(Store& store, const char* path) {
  std::string bytes;
  if (!read_file(path, bytes)) {
    print_line(stderr, kMsgCannotOpenRestore);
    return kExitFailure;
  }
  RestoreReport report;
  if (restore_backup(store, bytes, report) == RestoreStatus::NotABackup) {
    print_line(stderr, kMsgNotABackup);
    return kExitFailure;
  }
  for (const std::u16string& name : report.added) print_line(stdout, "Added: " + utf16_to_utf8(name));
  for (const std::u16string& name : report.overwritten) print_line(stdout, "Overwrote: " + utf16_to_utf8(name));
  if (!report.skipped_lines.empty()) {
    std::string text = "Skipped " + std::to_string(report.skipped_lines.size()) + " line(s):";
    for (size_t line : report.skipped_lines) text += " " + std::to_string(line);
    print_line(stdout, text);
  }
  std::fflush(stdout);
  if (report.store_failures != 0) {
    print_line(stderr, "The store refused " + std::to_string(report.store_failures) + " key(s) or value(s)");
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (const std::optional<int> status = run_modem_option(args)) return *status;
  enum class Command { List, Backup, Restore } command = Command::List;
  if (args.size() == 1 && args[0] == "--list") {
    command = Command::List;
  } else if (args.size() == 2 && args[0] == "--backup") {
    command = Command::Backup;
  } else if (args.size() == 2 && args[0] == "--restore") {
    command = Command::Restore;
  } else if (!args.empty()) {
    return usage();
  }

  std::string error;
  std::unique_ptr<Store> store = open_user_store(error);
  if (!error.empty()) print_line(stderr, error);
  if (!store) return kExitFailure;

  switch (command) {
    case Command::Backup: return backup(*store, argv[2]);
    case Command::Restore: return restore(*store, argv[2]);
    case Command::List: break;
  }
  return list(*store);
}
