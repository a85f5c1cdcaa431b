// The registry store on SQLite: one database per user.
#pragma once

#include <memory>
#include <string>

#include "common/store.h"

namespace kivra {

// Opens (creating when missing, mode 0600) the store database at `file`.
// A damaged or unreadable file is never replaced silently: it is kept aside under a new name,
// `error` says which file was bad and where it went, and nullptr is returned.
std::unique_ptr<Store> open_sqlite_store(const std::string& file, std::string& error);

// The user's store: $XDG_CONFIG_HOME/kivra/store.sqlite (see platform/paths.h).
std::unique_ptr<Store> open_user_store(std::string& error);

}  // namespace kivra
