// kvconfig's access to the sessions in the store: read, write, new-session defaults, delete,
// rename, copy and the list, all on the one field table. The window's commands and property
// pages go through here and nothing else touches session keys (the backup file works on keys
// value by value, in backup.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/session_settings.h"
#include "common/store.h"

namespace kivra {

// kvconfig's record: the session's values and what the window keeps beside them (never stored).
struct ManagedSession {
  SessionSettings settings;
  bool is_new = false;             // not stored yet: the property sheet lets the name be edited
  std::u16string location_name;    // the dialing location, for display
  uint32_t pending_comm_type = 0;  // the interface chosen on the General page, before OK
  bool port_is_infrared = false;   // the port chosen on the Comm or Printing page is infrared
};

// Viewer that kvconfig shows for a session that has none stored.
inline constexpr std::u16string_view kEmptyViewerShown = u"pword.exe";
// Client widths up to this use the narrow page layouts and the small-screen viewer.
inline constexpr int kNarrowLayoutMaxWidth = 299;

// The property sheet's two name messages; a copy name that is too long gets the first.
inline constexpr std::u16string_view kMsgNameInvalid = u"A invalid session name.\nSelect another name";
inline constexpr std::u16string_view kMsgNameTaken = u"A session with this name already exits.\nSelect another name";

// What a name given for a new, renamed or copied session comes to.
enum class NameVerdict {
  Ok,
  Invalid,  // empty, or refused by the session-name validator (also a copy name too long)
  Taken,    // "Add New Session", or a session of that name exists (names compare case-folded)
};

// One row of the session list: the name and the values its columns show.
struct SessionRow {
  std::u16string name;
  uint32_t comm_type = 0;
  std::u16string host_address, area_code, phone, comm_dev_name;
};

class SessionStore {
 public:
  explicit SessionStore(Store& store) : store_(store) {}

  // Fills `session` from the stored session `name` (missing values keep what the record held);
  // false, with the record untouched, when there is no such session. An empty viewer reads as
  // kEmptyViewerShown.
  bool read(std::u16string_view name, ManagedSession& session);
  // All 61 values under the record's name, then a flush.
  bool write(const ManagedSession& session);
  bool remove(std::u16string_view name);
  bool exists(std::u16string_view name);

  // A new session's record: the New column of the field table, named "The Session"; the viewer
  // follows the window's client width.
  static ManagedSession defaults(int client_width);

  // Whether `name` may become a new session's name (or, with `renaming`, the new name of that
  // session: a rename that changes only the case of its letters is allowed).
  NameVerdict check_new_name(std::u16string_view name, std::u16string_view renaming = {});

  // Renames with every value the key holds (values the record does not know too), in one
  // transaction: on any failure the old session is left whole and nothing else changes.
  NameVerdict rename(std::u16string_view old_name, std::u16string_view new_name);

  // Copies `name` to "Copy of NAME", or "Copy n of NAME" with the first free n from 2. Gives the
  // copy's name in `copy`. Invalid when the copy name would be too long or the session cannot
  // be read.
  NameVerdict copy(std::u16string_view name, std::u16string& copy);
  // The first free copy name for `name` (may be too long for a session name).
  std::u16string copy_name(std::u16string_view name);

  // Every session with the values of its list columns, in the store's order, in one read.
  std::vector<SessionRow> list();

 private:
  Store& store_;
};

}  // namespace kivra
