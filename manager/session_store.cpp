/*
 * Maps session names to store keys and carries their values both ways. Reading, writing and
 * copying go through the settings record, while rename moves the key's raw values, so that nothing
 * the record lacks is lost. Changes stay pending in the store until a flush, and rename relies on
 * that to take itself back when a step fails.
 */
#include "manager/session_store.h"

#include "common/casefold.h"
#include "common/session_io.h"
#include "common/session_name.h"

namespace kivra {

bool SessionStore::read(std::u16string_view name, ManagedSession& session) {
  if (!load_session(store_, name, session.settings)) return false;
  if (session.settings.ViewerName.empty()) session.settings.ViewerName = std::u16string(kEmptyViewerShown);
  return true;
}

bool SessionStore::write(const ManagedSession& session) { return write_session(store_, session.settings); }

bool SessionStore::remove(std::u16string_view name) {
  if (!is_valid_session_name(name)) return false;
  const bool removed = store_.delete_key(session_key_path(name));
  // The flush stands first in the condition so that it runs even when no key was deleted; success
  // needs both.
  return store_.flush() && removed;
}

bool SessionStore::exists(std::u16string_view name) { return session_exists(store_, name); }

ManagedSession SessionStore::defaults(int client_width) {
  ManagedSession session;
  session.settings = new_session_defaults();
  session.is_new = true;
  session.pending_comm_type = session.settings.CommType;
  if (client_width <= kNarrowLayoutMaxWidth) session.settings.ViewerName = u"notetake.exe";
  return session;
}

NameVerdict SessionStore::check_new_name(std::u16string_view name, std::u16string_view renaming) {
  if (name == kAddNewSessionLabel) return NameVerdict::Taken;
  if (!is_valid_session_name(name)) return NameVerdict::Invalid;
  // Case folding decides whether this is the same session: renaming "Lab" to "LAB" passes,
  // although exists would find "Lab" itself and lead to Taken.
  const bool same_session = !renaming.empty() && case_fold(name) == case_fold(renaming);
  if (!same_session && exists(name)) return NameVerdict::Taken;
  return NameVerdict::Ok;
}

NameVerdict SessionStore::rename(std::u16string_view old_name, std::u16string_view new_name) {
  if (old_name == new_name) return NameVerdict::Ok;
  const NameVerdict verdict = check_new_name(new_name, old_name);
  if (verdict != NameVerdict::Ok) return verdict;
  if (!is_valid_session_name(old_name)) return NameVerdict::Invalid;
  auto old_key = store_.open_key(session_key_path(old_name), Store::Access::Read);
  // Flushing here settles earlier pending changes, so that the discard at the end drops just this
  // rename's own steps.
  if (!old_key || !store_.flush()) return NameVerdict::Invalid;
  const std::vector<StoreValue> values = old_key->values();
  old_key.reset();
  // Deleted first, so that a rename changing only the case of the name creates the key anew.
  bool ok = store_.delete_key(session_key_path(old_name));
  std::unique_ptr<StoreKey> key = ok ? store_.create_key(session_key_path(new_name)) : nullptr;
  ok = key != nullptr;
  // After a failed step ok short-circuits the rest, which also keeps a null key from being used.
  for (const StoreValue& v : values) ok = ok && key->set_value(v.name, v.type, v.data);
  key.reset();
  if (ok && store_.flush()) return NameVerdict::Ok;
  store_.discard();
  return NameVerdict::Invalid;
}

std::u16string SessionStore::copy_name(std::u16string_view name) {
  std::u16string candidate = u"Copy of " + std::u16string(name);
  for (unsigned n = 2; exists(candidate); ++n) {
    std::u16string number;
    for (const char c : std::to_string(n)) number += static_cast<char16_t>(c);
    candidate = u"Copy " + number + u" of " + std::u16string(name);
  }
  return candidate;
}

NameVerdict SessionStore::copy(std::u16string_view name, std::u16string& copy) {
  ManagedSession session;
  if (!read(name, session)) return NameVerdict::Invalid;
  // Filled before the checks that can still fail: ManagerWindow::create_copy tells by it whether
  // the source could not be read (still empty) or a later step refused.
  copy = copy_name(name);
  if (!is_valid_session_name(copy)) return NameVerdict::Invalid;
  session.settings.name = copy;
  return write(session) ? NameVerdict::Ok : NameVerdict::Invalid;
}

std::vector<SessionRow> SessionStore::list() {
  std::vector<SessionRow> rows;
  auto root = store_.open_key(kSessionRoot, Store::Access::Read);
  if (!root) return rows;
  for (const StoreSubkey& key : root->subkeys_with_values()) {
    if (!is_valid_session_name(key.name)) continue;
    // A fresh record for each key, so that a value missing here cannot carry over from the
    // previous row.
    SessionSettings s;
    fill_session(key.values, s);
    rows.push_back(SessionRow{key.name, s.CommType, s.HostAddress, s.AreaCode, s.Phone, s.CommDevName});
  }
  return rows;
}

}  // namespace kivra
