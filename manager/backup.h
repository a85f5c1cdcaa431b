/* The backup file of all sessions: 8-bit text with CR LF lines in the style of a registry export.

     Kivra v4
     [HKEY_LOCAL_MACHINE\Software\Norhaven\Kivra]
     [HKEY_LOCAL_MACHINE\Software\Norhaven\Kivra\Office]
     "CommType"=dword:00000001
     "PrintDevName"="/dev/ttyS0"
     "LineConfig"=hex:\
     10,00,0a

   Text is Latin-1: a UTF-16 unit is written as its low byte and a byte is read back as the unit
   of the same value. Shared by the kvconfig command line and its window. */
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/session_fields.h"
#include "common/store.h"

namespace kivra {

// The product's messages about backup files.
inline constexpr std::string_view kMsgCannotCreateBackup = "Cannot create backup file";
inline constexpr std::string_view kMsgCannotOpenRestore = "Cannot open restore file";
inline constexpr std::string_view kMsgNotABackup = "File not a Kivra backup";

inline constexpr std::string_view kBackupHeader = "Kivra v4";
inline constexpr std::u16string_view kBackupHive = u"HKEY_LOCAL_MACHINE";

// Something the backup cannot write so that it restores to the same thing.
struct BackupRefusal {
  enum class Reason {
    WideCharacter,   // a character above 255
    LineBreak,       // CR or LF
    QuoteInName,     // a value name holding '"' (the name would end there)
    InvalidSession,  // a key name that is not a valid session name
  };
  std::u16string session;  // empty for the root key
  std::u16string value;    // empty when the session name itself is refused
  Reason reason = Reason::WideCharacter;
  bool in_text = false;    // the string's text is refused, not the name
  char16_t character = 0;  // the first offending character
};

// One line of UTF-8 text naming the refusal, e.g.
// Session "Büro€": name holds a character above 255
std::string describe(const BackupRefusal& refusal);

// Writes the root key's values and every session's values into `out`. When anything cannot be
// written faithfully, nothing is produced: `out` is empty, every problem is in `refused` and the
// result is false. A store without the root key gives the header line alone.
bool write_backup(Store& store, std::string& out, std::vector<BackupRefusal>& refused);

// ---- Writing the file ---------------------------------------------------------------------------

// Puts `bytes` at `path` whole or not at all: they go to a temporary file in the same folder,
// which is flushed to disk and renamed over `path` only when complete. On any failure the
// temporary file is removed, a file already at `path` is left byte for byte, and `error` says why.
// A new file is created like any file the user names (0666 minus the umask); a replaced one keeps
// its mode. A symbolic link at `path` is followed, so the file it names is the one replaced.
bool write_file_whole(const std::string& path, std::string_view bytes, std::string& error);

// True when the backup file at `path` names at least one session (a key line that a restore
// would take as a session). A missing or unreadable file names none.
bool backup_file_has_sessions(const std::string& path);

// What backing up to a file came to.
struct BackupResult {
  enum class Outcome {
    Written,
    Unwritable,        // see `refused`; no file written
    KeptSessions,      // the store holds no session and the file does: the file was kept
    CannotCreate,      // the file could not be written; a previous one is unchanged
  } outcome = Outcome::Written;
  std::vector<BackupRefusal> refused;
  std::string detail;  // why the file could not be written
};

// The backup command of both the command line and the window. A store holding no session (one
// just replaced as damaged among them) never overwrites a file that holds sessions, unless
// `force`; `replaced_store` refuses even a file without sessions, so a job running right after the
// store was lost stops instead of reporting success.
BackupResult back_up_to_file(Store& store, const std::string& path, bool replaced_store, bool force);

// The one-line messages for a result that is not Written (UTF-8). `store_file` names the store.
std::vector<std::string> describe(const BackupResult& result, const std::string& path, const std::string& store_file);

// ---- Reading it back -----------------------------------------------------------------------------

// A restore refuses any file larger than this before it writes anything: a backup of 40,000
// sessions is about 75 MB.
inline constexpr size_t kRestoreFileMax = size_t{256} << 20;
// The longest line a backup can hold: the byte line of the largest LineConfig block ("xx," per
// byte). A longer line is skipped whole and counted, without ever being held in memory.
inline constexpr size_t kBackupLineMax = 3 * size_t{kLineConfigMax} + 64;
// How many skipped line numbers a report keeps; the count covers them all.
inline constexpr size_t kSkippedLinesListed = 10;

// The file's bytes, in pieces. read() gives 0 at the end and -1 on a read error.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual long read(char* buffer, size_t size) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  long read(char* buffer, size_t size) override;

 private:
  std::string_view bytes_;
};

// Reads an open file descriptor (not owned).
class DescriptorSource final : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  long read(char* buffer, size_t size) override;

 private:
  int fd_;
};

enum class RestoreStatus {
  Restored,     // the file was read; see the report (a dry run wrote nothing)
  CannotOpen,   // the file could not be opened; nothing changed
  NotABackup,   // first line is not the backup header; nothing changed
  TooLarge,     // the file is larger than kRestoreFileMax; nothing changed
  ReadError,    // the file could not be read to its end; nothing changed
  StoreFailed,  // the store refused a key or value, or could not save; nothing changed
};

// A value the restore changes among those that start a program, open a device or reach a host.
struct RestoreChange {
  std::u16string session;
  std::u16string value;  // the stored name, e.g. "HostAddress"
  std::u16string before;  // empty for a session the restore adds
  std::u16string after;
};

struct RestoreReport {
  std::vector<std::u16string> added;        // sessions that were new to the store
  std::vector<std::u16string> overwritten;  // sessions that existed and received values
  std::vector<RestoreChange> changes;       // see RestoreChange, in file order
  size_t values_written = 0;                // values taken from the file
  size_t values_from_defaults = 0;          // values of added sessions that the file did not give
  size_t skipped_count = 0;                 // key and value lines not taken, all of them
  std::vector<size_t> skipped_lines;        // 1-based numbers of the first kSkippedLinesListed
  size_t overlong_lines = 0;                // lines longer than kBackupLineMax (counted as skipped)
  size_t out_of_range = 0;                  // values outside their field's range (counted as skipped)
};

// The values whose changes a report lists.
bool is_watched_value(std::u16string_view name);

enum class RestoreMode { Write, DryRun };

// Reads a backup file into the store in one transaction. Only the session root and its direct
// subkeys with valid session names are taken; under them only the session values of the field
// table, each with its own type and within its range. A session the file creates starts from
// the new-session defaults; a session that exists receives only the values the file gives.
// Everything else is skipped and counted. Nothing is kept unless the whole file was read and
// the mode is Write; then the store is flushed.
RestoreStatus restore_backup(Store& store, ByteSource& file, RestoreMode mode, RestoreReport& report);
RestoreStatus restore_backup(Store& store, std::string_view file_bytes, RestoreReport& report);

// The same from the file at `path`. A regular file larger than kRestoreFileMax is refused before
// anything is read; any other kind of file stops at the same limit.
RestoreStatus restore_file(Store& store, const std::string& path, RestoreMode mode, RestoreReport& report);

// The message for a status other than Restored (UTF-8, one line).
std::string_view restore_message(RestoreStatus status);

// The report as the lines kvconfig prints and its window shows (UTF-8, no line ends).
std::vector<std::string> describe(const RestoreReport& report);

}  // namespace kivra
