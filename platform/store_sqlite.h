// The registry store on SQLite: one database per user.
//
// Writes sit in an open transaction from the first write until flush(), which commits them
// durably; destroying the store commits what is still pending. Until then only this process sees
// them. A write transaction holds the file's write lock, so callers flush soon after writing;
// other processes keep reading meanwhile (WAL mode), and a second writer waits its turn.
// One Store and its keys are used from one thread at a time; another process or thread opens
// its own Store. Keys opened from a store stay usable after the store object is gone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/store.h"

namespace kivra {

// Opens the store database at `file`, creating it (mode 0600, missing folders 0700) when missing.
// `error` is cleared, and set to one line for the user when something went wrong:
// - A file that is not a database, fails its check at open or is corrupt is never replaced
//   silently: it is moved aside, unchanged, to "<file>.damaged-YYYYMMDD-HHMMSS" (a number
//   appended when that name is taken), a new empty store is created in its place and returned,
//   and `error` names the bad file and where it was kept.
// - A file that cannot be opened at all (no permission, a folder in its place, an I/O error)
//   gives nullptr, and `error` names the file and the reason.
// - While a file moved aside earlier is still beside the store, every open names it in `error`
//   (the store itself is fine), until the user moves it away.
// `replaced` (when given) is set when this very open replaced a damaged file by an empty store.
// Callers print a non-empty `error` on stderr. Nothing here throws or aborts on a bad file.
std::unique_ptr<Store> open_sqlite_store(const std::string& file, std::string& error, bool* replaced = nullptr);

// The user's store: $XDG_CONFIG_HOME/kivra/store.sqlite (see platform/paths.h), same rules.
std::unique_ptr<Store> open_user_store(std::string& error, bool* replaced = nullptr);

// The damaged files set aside beside `file`, sorted by name (their logs not counted).
std::vector<std::string> set_aside_stores(const std::string& file);

}  // namespace kivra
