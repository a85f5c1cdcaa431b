// Moving a SessionSettings record between the store and memory, driven by the field table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/session_fields.h"
#include "common/session_settings.h"
#include "common/store.h"

namespace kivra {

// Name a new session starts with.
inline constexpr std::u16string_view kNewSessionName = u"The Session";

// The terminal's reader. False (record untouched) when the name is not a valid session name or
// the session's key does not exist. Otherwise every value that is present, of its own type and
// within its field's limit replaces the field; the others leave the field as it was. LineConfig
// becomes a zero-filled block of LineConfigSz bytes with the stored block read into it.
bool load_session(Store& store, std::u16string_view name, SessionSettings& settings);

// The same from values already read (a key's values(), or one entry of subkeys_with_values()).
void fill_session(const std::vector<StoreValue>& values, SessionSettings& settings);

// kvconfig's writer: creates the key `settings.name` and stores all 61 values, then flushes.
// False when the name is not valid, the key cannot be created or a value was refused.
bool write_session(Store& store, const SessionSettings& settings);

// All 61 values, or the one of `field`, into an open key, without a flush (for writers that
// commit several at once).
bool write_session_values(StoreKey& key, const SessionSettings& settings);
bool write_session_value(StoreKey& key, const SessionField& field, const SessionSettings& settings);

// A new session's record: the New column of the field table, named kNewSessionName.
SessionSettings new_session_defaults();

bool session_exists(Store& store, std::u16string_view name);

// The sessions in the store, in creation order. Keys whose names are not valid session names
// (which no reader would open) are left out.
std::vector<std::u16string> list_sessions(Store& store);

}  // namespace kivra
