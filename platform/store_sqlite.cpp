// The registry store on one SQLite database.
//
// Layout: keys(id, path, path_fold, parent_fold, name) and vals(id, path_fold, name, name_fold,
// type, data). `path` and `name` keep the case they were created with; the *_fold columns hold
// case_fold() of them and are what every lookup compares, since SQLite's NOCASE folds only ASCII.
// The rowid `id` gives creation order, which enumeration follows; an overwrite updates the row in
// place and keeps its position. Text is stored as UTF-16LE so names round-trip unit for unit.
//
// Transactions: the first write opens BEGIN IMMEDIATE; flush() (and the end of the store) commits,
// with synchronous=FULL, so a flush is durable. Reads outside a write see the last commit of any
// process (WAL mode); reads inside one see this process's own pending writes.
#include "platform/store_sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "common/casefold.h"
#include "platform/paths.h"

namespace kivra {
namespace {

constexpr int kBusyTimeoutMs = 5000;
// SQLITE_BUSY can still come back after the time-out (or at once, in some WAL states); the whole
// step is then tried again a few times with a growing pause before the operation gives up.
constexpr int kBusyRetries = 10;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY,"
    " path TEXT NOT NULL,"
    " path_fold TEXT NOT NULL UNIQUE,"
    " parent_fold TEXT NOT NULL,"
    " name TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent_fold, id);"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY,"
    " path_fold TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " name_fold TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(path_fold, name_fold));"
    "CREATE INDEX IF NOT EXISTS vals_by_key ON vals(path_fold, id);";

enum Sql : size_t {
  kFindKey,
  kInsertKey,
  kQueryValue,
  kSetValue,
  kDeleteValue,
  kSubkeys,
  kValues,
  kSubkeyValues,
  kDeleteTreeValues,
  kDeleteTreeKeys,
  kSqlCount,
};

// Every statement takes its names as parameters; no name is ever part of the statement text.
constexpr std::array<const char*, kSqlCount> kSqlText = {
    "SELECT path FROM keys WHERE path_fold = ?1",
    "INSERT INTO keys(path, path_fold, parent_fold, name) VALUES(?1, ?2, ?3, ?4)",
    // NULL data means "larger than the caller's buffer"; the blob is then not even read.
    "SELECT type, CASE WHEN length(data) <= ?3 THEN data END FROM vals"
    " WHERE path_fold = ?1 AND name_fold = ?2",
    // Only into a key that exists (the root, '', always does); an overwrite keeps row and name.
    "INSERT INTO vals(path_fold, name, name_fold, type, data)"
    " SELECT ?1, ?2, ?3, ?4, ?5 WHERE ?1 = '' OR EXISTS(SELECT 1 FROM keys WHERE path_fold = ?1)"
    " ON CONFLICT(path_fold, name_fold) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE path_fold = ?1 AND name_fold = ?2",
    "SELECT name FROM keys WHERE parent_fold = ?1 ORDER BY id",
    "SELECT name, type, data FROM vals WHERE path_fold = ?1 ORDER BY id",
    "SELECT keys.name, vals.name, vals.type, vals.data FROM keys LEFT JOIN vals ON vals.path_fold = keys.path_fold"
    " WHERE keys.parent_fold = ?1 ORDER BY keys.id, vals.id",
    "WITH RECURSIVE tree(p) AS (SELECT ?1 UNION SELECT keys.path_fold FROM keys JOIN tree"
    " ON keys.parent_fold = tree.p) DELETE FROM vals WHERE path_fold IN tree",
    "WITH RECURSIVE tree(p) AS (SELECT ?1 UNION SELECT keys.path_fold FROM keys JOIN tree"
    " ON keys.parent_fold = tree.p) DELETE FROM keys WHERE path_fold IN tree",
};

bool is_busy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

void busy_pause(int attempt) { sqlite3_sleep(10 * (attempt + 1)); }

int64_t clamp_to_int64(size_t n) { return n > INT64_MAX ? INT64_MAX : static_cast<int64_t>(n); }

// One connection, shared by the store and the keys opened from it.
class Db {
 public:
  Db(sqlite3* handle, std::string file) : h_(handle), file_(std::move(file)) {}
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db() {
    commit();
    for (sqlite3_stmt* s : stmts_) {
      sqlite3_finalize(s);
    }
    sqlite3_close_v2(h_);
  }

  sqlite3* handle() const { return h_; }
  sqlite3_stmt* stmt(Sql which) const { return stmts_[which]; }
  std::string message() const { return sqlite3_errmsg(h_); }

  int prepare_all() {
    for (size_t i = 0; i < kSqlCount; ++i) {
      const int rc = sqlite3_prepare_v3(h_, kSqlText[i], -1, SQLITE_PREPARE_PERSISTENT, &stmts_[i], nullptr);
      if (rc != SQLITE_OK) {
        return rc;
      }
    }
    return SQLITE_OK;
  }

  // sqlite3_exec with the busy retries.
  int exec(const char* sql) {
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
      rc = sqlite3_exec(h_, sql, nullptr, nullptr, nullptr);
      if (!is_busy(rc)) {
        break;
      }
      busy_pause(attempt);
    }
    note_result();
    return rc;
  }

  bool begin_write() {
    if (in_write_) {
      return true;
    }
    in_write_ = exec("BEGIN IMMEDIATE") == SQLITE_OK;
    return in_write_;
  }

  // COMMIT of the pending writes. A failure is told on stderr: nothing else would ever show it.
  bool commit() {
    if (!in_write_) {
      return true;
    }
    if (exec("COMMIT") == SQLITE_OK) {
      in_write_ = false;
      return true;
    }
    std::fprintf(stderr, "The store file %s could not be saved: %s\n", file_.c_str(), sqlite3_errmsg(h_));
    return false;
  }

  void rollback() {
    if (in_write_) {
      exec("ROLLBACK");
      in_write_ = false;
    }
  }

  // Some errors end the transaction on their own; keep our flag in step with SQLite.
  void note_result() {
    if (sqlite3_get_autocommit(h_) != 0) {
      in_write_ = false;
    }
  }

 private:
  sqlite3* h_;
  std::string file_;
  std::array<sqlite3_stmt*, kSqlCount> stmts_{};
  bool in_write_ = false;
};

// One use of a prepared statement; resets it (and drops its bindings) when done.
class Query {
 public:
  Query(Db& db, Sql which) : db_(db), s_(db.stmt(which)) {}
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  ~Query() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }

  Query& text(int i, std::u16string_view v) {
    // An empty view may have no data pointer, which SQLite would bind as NULL.
    const void* data = v.empty() ? static_cast<const void*>(u"") : v.data();
    sqlite3_bind_text16(s_, i, data, static_cast<int>(v.size() * 2), SQLITE_TRANSIENT);
    return *this;
  }
  Query& integer(int i, int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Query& blob(int i, const std::vector<uint8_t>& v) {
    if (v.empty()) {
      sqlite3_bind_zeroblob(s_, i, 0);
    } else {
      sqlite3_bind_blob64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT);
    }
    return *this;
  }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() {
    int rc = SQLITE_MISUSE;
    for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
      rc = sqlite3_step(s_);
      if (!is_busy(rc)) {
        break;
      }
      sqlite3_reset(s_);
      busy_pause(attempt);
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      db_.note_result();
    }
    return rc;
  }
  bool done() { return step() == SQLITE_DONE; }
  bool changed() { return done() && sqlite3_changes(db_.handle()) > 0; }

  bool is_null(int i) { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
  int64_t integer(int i) { return sqlite3_column_int64(s_, i); }
  std::u16string text(int i) {
    const auto* p = static_cast<const char16_t*>(sqlite3_column_text16(s_, i));
    const auto bytes = static_cast<size_t>(sqlite3_column_bytes16(s_, i));
    return p == nullptr ? std::u16string{} : std::u16string(p, bytes / 2);
  }
  std::vector<uint8_t> blob(int i) {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s_, i));
    const auto bytes = static_cast<size_t>(sqlite3_column_bytes(s_, i));
    return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + bytes);
  }

 private:
  Db& db_;
  sqlite3_stmt* s_;
};

// A key path split into its components: separators repeated, leading or trailing are ignored.
std::vector<std::u16string> split_path(std::u16string_view path) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) {
      end = path.size();
    }
    if (end > start) {
      parts.emplace_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

std::u16string join_path(const std::u16string& parent, const std::u16string& name) {
  return parent.empty() ? name : parent + u'\\' + name;
}

std::u16string fold_path(std::u16string_view path) {
  std::u16string fold;
  for (const std::u16string& part : split_path(path)) {
    fold = join_path(fold, case_fold(part));
  }
  return fold;
}

// The stored path of the key whose folded path is `fold`; the root ('') always exists.
std::optional<std::u16string> find_key(Db& db, const std::u16string& fold) {
  if (fold.empty()) {
    return std::u16string{};
  }
  Query q(db, kFindKey);
  q.text(1, fold);
  if (q.step() != SQLITE_ROW) {
    return std::nullopt;
  }
  return q.text(0);
}

class SqliteKey final : public StoreKey {
 public:
  SqliteKey(std::shared_ptr<Db> db, std::u16string path, std::u16string fold, bool writable)
      : db_(std::move(db)), path_(std::move(path)), fold_(std::move(fold)), writable_(writable) {}

  std::optional<std::vector<uint8_t>> query_value(std::u16string_view name, ValueType type,
                                                  size_t max_bytes) override {
    Query q(*db_, kQueryValue);
    q.text(1, fold_).text(2, case_fold(name)).integer(3, clamp_to_int64(max_bytes));
    if (q.step() != SQLITE_ROW || q.integer(0) != static_cast<int64_t>(type) || q.is_null(1)) {
      return std::nullopt;
    }
    return q.blob(1);
  }

  bool set_value(std::u16string_view name, ValueType type, const std::vector<uint8_t>& data) override {
    if (!writable_ || !db_->begin_write()) {
      return false;
    }
    Query q(*db_, kSetValue);
    q.text(1, fold_).text(2, name).text(3, case_fold(name)).integer(4, static_cast<int64_t>(type)).blob(5, data);
    return q.changed();  // no change: the key was deleted meanwhile
  }

  bool delete_value(std::u16string_view name) override {
    if (!writable_ || !db_->begin_write()) {
      return false;
    }
    Query q(*db_, kDeleteValue);
    q.text(1, fold_).text(2, case_fold(name));
    return q.changed();
  }

  std::vector<std::u16string> subkeys() override {
    Query q(*db_, kSubkeys);
    q.text(1, fold_);
    std::vector<std::u16string> names;
    while (q.step() == SQLITE_ROW) {
      names.push_back(q.text(0));
    }
    return names;
  }

  std::vector<StoreValue> values() override {
    Query q(*db_, kValues);
    q.text(1, fold_);
    std::vector<StoreValue> found;
    while (q.step() == SQLITE_ROW) {
      found.push_back(StoreValue{q.text(0), static_cast<ValueType>(q.integer(1)), q.blob(2)});
    }
    return found;
  }

  // The join gives one row per value, and one row of NULLs for a subkey without values.
  std::vector<StoreSubkey> subkeys_with_values() override {
    Query q(*db_, kSubkeyValues);
    q.text(1, fold_);
    std::vector<StoreSubkey> found;
    while (q.step() == SQLITE_ROW) {
      std::u16string name = q.text(0);  // unique under one parent
      if (found.empty() || found.back().name != name) {
        found.push_back(StoreSubkey{std::move(name), {}});
      }
      if (!q.is_null(1)) {
        found.back().values.push_back(StoreValue{q.text(1), static_cast<ValueType>(q.integer(2)), q.blob(3)});
      }
    }
    return found;
  }

  std::u16string path() const override { return path_; }

 private:
  std::shared_ptr<Db> db_;
  std::u16string path_;
  std::u16string fold_;
  bool writable_;
};

class SqliteStore final : public Store {
 public:
  explicit SqliteStore(std::shared_ptr<Db> db) : db_(std::move(db)) {}
  ~SqliteStore() override { db_->commit(); }

  std::unique_ptr<StoreKey> open_key(std::u16string_view path, Access access) override {
    std::u16string fold = fold_path(path);
    std::optional<std::u16string> stored = find_key(*db_, fold);
    if (!stored) {
      return nullptr;
    }
    return std::make_unique<SqliteKey>(db_, std::move(*stored), std::move(fold), access == Access::All);
  }

  std::unique_ptr<StoreKey> create_key(std::u16string_view path) override {
    if (auto existing = open_key(path, Access::All)) {
      return existing;  // no write lock for a key that is already there
    }
    if (!db_->begin_write()) {
      return nullptr;
    }
    std::u16string key_path;
    std::u16string key_fold;
    for (const std::u16string& part : split_path(path)) {
      const std::u16string parent_fold = key_fold;
      key_fold = join_path(key_fold, case_fold(part));
      if (std::optional<std::u16string> stored = find_key(*db_, key_fold)) {
        key_path = std::move(*stored);  // an existing parent keeps the case it was created with
        continue;
      }
      key_path = join_path(key_path, part);
      Query q(*db_, kInsertKey);
      q.text(1, key_path).text(2, key_fold).text(3, parent_fold).text(4, part);
      if (!q.done()) {
        return nullptr;
      }
    }
    return std::make_unique<SqliteKey>(db_, std::move(key_path), std::move(key_fold), true);
  }

  bool delete_key(std::u16string_view path) override {
    const std::u16string fold = fold_path(path);
    if (fold.empty() || !find_key(*db_, fold) || !db_->begin_write()) {
      return false;  // the root cannot be deleted
    }
    Query values(*db_, kDeleteTreeValues);
    values.text(1, fold);
    if (!values.done()) {
      return false;
    }
    Query keys(*db_, kDeleteTreeKeys);
    keys.text(1, fold);
    return keys.changed();
  }

  bool flush() override { return db_->commit(); }
  void discard() override { db_->rollback(); }

 private:
  std::shared_ptr<Db> db_;
};

// ---- Opening the file -------------------------------------------------------------------------

enum class Outcome { Ok, Damaged, Failed };

struct OpenResult {
  Outcome outcome = Outcome::Failed;
  std::string reason;
  std::shared_ptr<Db> db;
};

OpenResult failed(std::string reason) { return {Outcome::Failed, std::move(reason), nullptr}; }

// A reason fit for the one-line message: SQLite's check reports span several lines.
std::string one_line(const std::string& text) {
  constexpr size_t kMax = 160;
  std::string line;
  for (const char c : text) {
    const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    if (!(control && (line.empty() || line.back() == ' '))) {
      line.push_back(control ? ' ' : c);
    }
  }
  while (!line.empty() && line.back() == ' ') {
    line.pop_back();
  }
  return line.size() > kMax ? line.substr(0, kMax) + "..." : line;
}

// A bad file is one SQLite cannot read as a database at all, or reads as corrupt.
OpenResult from_code(int rc, const std::string& message) {
  const int primary = rc & 0xFF;
  const bool damaged = primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
  return {damaged ? Outcome::Damaged : Outcome::Failed, message, nullptr};
}

bool make_folders(const std::string& dir) {
  struct stat st {};
  if (dir.empty() || stat(dir.c_str(), &st) == 0) {
    return true;  // what is there is left to the file open to judge
  }
  const size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_folders(dir.substr(0, slash))) {
    return false;
  }
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The file exists afterwards as a regular file of mode 0600, or `reason` says why not.
bool prepare_file(const std::string& file, std::string& reason) {
  const size_t slash = file.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_folders(file.substr(0, slash))) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (stat(file.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      reason = S_ISDIR(st.st_mode) ? "a folder is in its place" : "it is not a regular file";
      return false;
    }
    if (access(file.c_str(), R_OK | W_OK) != 0) {
      reason = std::strerror(errno);  // SQLite would only say "unable to open database file"
      return false;
    }
    if ((st.st_mode & 077) != 0 && st.st_uid == geteuid()) {
      chmod(file.c_str(), 0600);
    }
    return true;
  }
  if (errno != ENOENT) {
    reason = std::strerror(errno);
    return false;
  }
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) {
      return true;  // another process created it just now
    }
    reason = std::strerror(errno);
    return false;
  }
  fchmod(fd, 0600);  // whatever the umask
  close(fd);
  return true;
}

// The first row of a pragma or query that answers with one text ("wal", "ok", a count).
int pragma_text(Db& db, const char* sql, std::string& out) {
  int rc = SQLITE_BUSY;
  for (int attempt = 0; attempt < kBusyRetries && is_busy(rc); ++attempt) {
    if (attempt > 0) {
      busy_pause(attempt);
    }
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db.handle(), sql, -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(s);
    }
    if (rc == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(s, 0);
      out = text != nullptr ? reinterpret_cast<const char*>(text) : "";
      rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
  }
  return rc;
}

OpenResult not_ours(int rc, const std::string& message) {
  OpenResult result = from_code(rc, message);
  if ((rc & 0xFF) == SQLITE_ERROR) {
    result.outcome = Outcome::Damaged;
    result.reason = "not a store of this program: " + message;
  }
  return result;
}

// Checks an existing file and sets up the connection. Nothing is written to the file before it
// has passed the checks, so a file that is moved aside keeps its bytes.
OpenResult set_up(std::shared_ptr<Db> db) {
  std::string tables;
  std::string answer;
  int rc = db->exec("PRAGMA encoding = 'UTF-16le'");  // only has an effect on a new file
  if (rc == SQLITE_OK) {
    rc = pragma_text(*db, "SELECT count(*) FROM sqlite_master", tables);
  }
  if (rc == SQLITE_OK && tables != "0") {
    rc = pragma_text(*db, "PRAGMA quick_check", answer);
    if (rc == SQLITE_OK && answer != "ok") {
      return {Outcome::Damaged, "failed its check: " + one_line(answer), nullptr};
    }
    // Our tables must be there with their columns; other tables under our names are not ours.
    if (rc == SQLITE_OK && (rc = db->prepare_all()) != SQLITE_OK) {
      return not_ours(rc, db->message());
    }
  }
  if (rc == SQLITE_OK) {
    rc = pragma_text(*db, "PRAGMA journal_mode = WAL", answer);
  }
  if (rc == SQLITE_OK) {
    rc = db->exec("PRAGMA synchronous = FULL");
  }
  if (rc == SQLITE_OK) {
    // Room for the pages of a restore of tens of thousands of sessions in one transaction;
    // with the default 2 MB they spill to the log while the transaction grows.
    rc = db->exec("PRAGMA cache_size = -32768");
  }
  // A new file gets the tables. Only then is the write lock needed: opening an existing store
  // never waits for another process's pending writes.
  if (rc == SQLITE_OK && tables == "0") {
    rc = db->exec("BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) {
      rc = db->exec(kSchema);  // IF NOT EXISTS: another process may have just done the same
    }
    if (rc == SQLITE_OK) {
      rc = db->exec("COMMIT");
    }
    if (rc == SQLITE_OK && (rc = db->prepare_all()) != SQLITE_OK) {
      return not_ours(rc, db->message());
    }
  }
  if (rc != SQLITE_OK) {
    return from_code(rc, db->message());
  }
  return {Outcome::Ok, {}, std::move(db)};
}

OpenResult try_open(const std::string& file) {
  std::string reason;
  if (!prepare_file(file, reason)) {
    return failed(reason);
  }
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    OpenResult result = from_code(rc, handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
    sqlite3_close_v2(handle);
    return result;
  }
  auto db = std::make_shared<Db>(handle, file);
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  if (sqlite3_db_readonly(handle, "main") == 1) {
    return failed("the file cannot be written");
  }
  return set_up(std::move(db));
}

// rename() that never replaces an existing file.
bool rename_keeping(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return false;
  }
  // A file system without RENAME_NOREPLACE: a hard link fails on a taken name by itself.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  if (access(to.c_str(), F_OK) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

// Moves a damaged file to "<file>.damaged-YYYYMMDD-HHMMSS" (a number added when that is taken),
// with its write-ahead log, so that nothing of it is lost. The shared-memory index is rebuilt.
bool move_aside(const std::string& file, std::string& aside, std::string& why) {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = file + ".damaged-" + stamp;
  for (int n = 1; n <= 1000; ++n) {
    const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
    if (rename_keeping(file, candidate)) {
      aside = candidate;
      for (const char* suffix : {"-wal", "-journal"}) {
        if (access((file + suffix).c_str(), F_OK) == 0) {
          rename_keeping(file + suffix, candidate + suffix);
        }
      }
      unlink((file + "-shm").c_str());
      return true;
    }
    if (errno != EEXIST) {
      why = std::strerror(errno);
      return false;
    }
  }
  why = "no free name to keep it under";
  return false;
}

// The notice while set-aside files are still there, so the sessions they may hold are not
// forgotten after the first start.
std::string set_aside_notice(const std::string& file) {
  const std::vector<std::string> kept = set_aside_stores(file);
  if (kept.empty()) {
    return {};
  }
  std::string names;
  for (const std::string& name : kept) {
    names += (names.empty() ? "" : ", ") + name;
  }
  return "A damaged store was set aside beside " + file + ": " + names +
         "; its sessions are not in use. Move it away once they are recovered.";
}

}  // namespace

std::vector<std::string> set_aside_stores(const std::string& file) {
  namespace fs = std::filesystem;
  const fs::path path(file);
  const std::string prefix = path.filename().string() + ".damaged-";
  std::vector<std::string> kept;
  std::error_code ec;
  for (fs::directory_iterator it(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool log = name.ends_with("-wal") || name.ends_with("-journal") || name.ends_with("-shm");
    if (name.starts_with(prefix) && !log) {
      kept.push_back(it->path().string());
    }
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

std::unique_ptr<Store> open_sqlite_store(const std::string& file, std::string& error, bool* replaced) {
  error.clear();
  if (replaced != nullptr) {
    *replaced = false;
  }
  OpenResult first = try_open(file);
  if (first.outcome == Outcome::Ok) {
    error = set_aside_notice(file);
    return std::make_unique<SqliteStore>(std::move(first.db));
  }
  if (first.outcome == Outcome::Failed) {
    error = "Cannot open the store file " + file + ": " + first.reason + ".";
    return nullptr;
  }
  first.db.reset();  // closed before the file moves
  std::string aside;
  std::string why;
  if (!move_aside(file, aside, why)) {
    error = "The store file " + file + " is damaged (" + first.reason + ") and could not be moved aside: " + why +
            ".";
    return nullptr;
  }
  OpenResult fresh = try_open(file);
  if (fresh.outcome != Outcome::Ok) {
    error = "The store file " + file + " was damaged (" + first.reason + ") and was kept as " + aside +
            ", but a new store could not be created: " + fresh.reason + ".";
    return nullptr;
  }
  error = "The store file " + file + " was damaged (" + first.reason + "); it was kept as " + aside +
          " and a new, empty store was created.";
  if (replaced != nullptr) {
    *replaced = true;
  }
  return std::make_unique<SqliteStore>(std::move(fresh.db));
}

std::unique_ptr<Store> open_user_store(std::string& error, bool* replaced) {
  return open_sqlite_store(paths::store_file(), error, replaced);
}

}  // namespace kivra
