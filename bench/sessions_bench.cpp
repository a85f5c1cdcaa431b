// Sessions at scale: restoring, listing and backing up 100, 10,000 and 40,000 sessions, in
// microseconds per session, next to the floor that SQLite itself gives for reading the same
// rows (one SELECT of every value row through the C API, no Kivra code).
//
//   sessions_bench [COUNT...]      default: 100 10000 40000
//
// Each count runs in a fresh store in a temporary folder: the backup file of COUNT sessions is
// generated, restored into the empty store (one transaction), then the sessions are listed
// (`kvconfig --list`), listed with their columns (the window's list), and backed up to a file.
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/session_io.h"
#include "manager/backup.h"
#include "manager/session_store.h"
#include "platform/store_sqlite.h"

namespace {

using namespace kivra;

// The backup text of `count` sessions written as kvconfig writes a new session.
std::string backup_text(int count) {
  std::unique_ptr<Store> scratch;
  const std::string dir = std::filesystem::temp_directory_path() / "kivra-bench-template-XXXXXX";
  std::string pattern = dir;
  if (!mkdtemp(pattern.data())) return {};
  std::string error;
  scratch = open_sqlite_store(pattern + "/store.sqlite", error);
  SessionSettings s = new_session_defaults();
  s.name = u"Template";
  s.HostAddress = u"host.example";
  write_session(*scratch, s);
  std::string one;
  std::vector<BackupRefusal> refused;
  write_backup(*scratch, one, refused);
  scratch.reset();
  std::filesystem::remove_all(pattern);

  const std::string key_line = "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\Template]\r\n";
  const size_t body_start = one.find(key_line) + key_line.size();
  const std::string header = one.substr(0, one.find(key_line));
  const std::string body = one.substr(body_start);
  std::string text = header;
  for (int i = 0; i < count; ++i) {
    text += "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\Session " + std::to_string(i) + "]\r\n";
    text += body;
  }
  return text;
}

double micros_per_session(int count, const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  return took.count() / count;
}

// SQLite alone: every value row of the store, read once.
double sqlite_floor(const std::string& file, int count) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT path_fold, name, type, data FROM vals ORDER BY path_fold, id", -1, &st, nullptr);
  size_t bytes = 0;
  const double result = micros_per_session(count, [&] {
    while (sqlite3_step(st) == SQLITE_ROW) bytes += static_cast<size_t>(sqlite3_column_bytes(st, 3));
  });
  sqlite3_finalize(st);
  sqlite3_close(db);
  return bytes > 0 ? result : -1;
}

void run(int count) {
  std::string dir = std::filesystem::temp_directory_path() / "kivra-bench-XXXXXX";
  if (!mkdtemp(dir.data())) return;
  const std::string file = dir + "/store.sqlite";
  std::string error;
  std::unique_ptr<Store> store = open_sqlite_store(file, error);
  const std::string text = backup_text(count);

  RestoreReport report;
  const double restore = micros_per_session(count, [&] { restore_backup(*store, text, report); });
  size_t listed = 0;
  const double list = micros_per_session(count, [&] { listed = list_sessions(*store).size(); });
  SessionStore sessions(*store);
  const double rows = micros_per_session(count, [&] { listed += sessions.list().size(); });
  const double backup = micros_per_session(count, [&] {
    back_up_to_file(*store, dir + "/KivraBackup", false, false);
  });
  const bool same = std::filesystem::file_size(dir + "/KivraBackup") == text.size();
  store.reset();
  const double floor = sqlite_floor(file, count);
  std::printf("%8d %12.1f %12.1f %12.1f %12.1f %14.1f %s\n", count, restore, list, rows, backup, floor,
              same && listed == 2u * static_cast<size_t>(count) && report.added.size() == static_cast<size_t>(count)
                  ? ""
                  : "(results differ!)");
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {100, 10000, 40000};
  std::printf("microseconds per session\n");
  std::printf("%8s %12s %12s %12s %12s %14s\n", "sessions", "restore", "list", "list+columns", "backup",
              "sqlite floor");
  for (int count : counts) run(count);
  return 0;
}
