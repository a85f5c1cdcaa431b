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

enum class RestoreStatus {
  Restored,     // the file was read; see the report
  NotABackup,   // first line is not a backup header; nothing changed
};

struct RestoreReport {
  std::vector<std::u16string> added;        // sessions that were new to the store
  std::vector<std::u16string> overwritten;  // sessions that existed and received values
  std::vector<size_t> skipped_lines;        // 1-based line numbers of key and value lines not taken
  size_t values_written = 0;
  size_t store_failures = 0;                // keys or values the store refused
};

// Reads a backup file into the store. Only the session root and its direct subkeys with valid
// session names are taken; under them only the session values of the field table, each with
// its own type. Everything else is skipped and listed in the report. Flushes at the end.
RestoreStatus restore_backup(Store& store, std::string_view file_bytes, RestoreReport& report);

}  // namespace kivra
