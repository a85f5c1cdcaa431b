#include "common/session_io.h"

#include <algorithm>

#include "common/session_fields.h"
#include "common/session_name.h"

namespace kivra {

namespace {

// One stored value into its field: only of the field's own type and within its limit.
void fill_field(const SessionField& f, const StoreValue& v, SessionSettings& s) {
  if (v.type != f.type) return;
  if (const auto* m = std::get_if<DwordMember>(&f.member)) {
    if (v.data.size() == 4 && decode_dword(v.data) <= f.max_number) s.**m = decode_dword(v.data);
  } else if (const auto* t = std::get_if<StringMember>(&f.member)) {
    // The byte limit is that of a buffer of max_chars characters and the terminator; a value
    // stored without its terminator can still hold one character too many, hence both tests.
    if (v.data.size() > (f.max_chars + 1) * 2) return;
    std::u16string text = decode_string(v.data);
    if (text.size() <= f.max_chars) s.**t = std::move(text);
  }
}

// Binary values are filled last: their size is a DWORD of the record. The block is zero-filled
// to that size and takes the stored bytes when they fit.
void fill_binary(const SessionField& f, const StoreValue* v, SessionSettings& s) {
  const auto* m = std::get_if<BinaryMember>(&f.member);
  if (!m) return;
  const uint32_t size = std::min(s.*f.size_member, kLineConfigMax);
  std::vector<uint8_t> block(size, 0);
  if (v && v->type == ValueType::Binary && v->data.size() <= size) std::copy(v->data.begin(), v->data.end(), block.begin());
  s.**m = std::move(block);
}

}  // namespace

bool write_session_value(StoreKey& key, const SessionField& f, const SessionSettings& s) {
  if (const auto* m = std::get_if<DwordMember>(&f.member)) return set_dword(key, f.name, s.**m);
  if (const auto* t = std::get_if<StringMember>(&f.member)) return set_string(key, f.name, s.**t);
  const auto& block = s.*std::get<BinaryMember>(f.member);
  return key.set_value(f.name, ValueType::Binary, block);
}

void fill_session(const std::vector<StoreValue>& values, SessionSettings& settings) {
  std::vector<const StoreValue*> binary(session_fields().size(), nullptr);
  for (const StoreValue& v : values) {
    const SessionField* f = find_session_field(v.name);
    if (!f) continue;
    if (std::holds_alternative<BinaryMember>(f->member)) {
      binary[static_cast<size_t>(f - session_fields().data())] = &v;
    } else {
      fill_field(*f, v, settings);
    }
  }
  for (size_t i = 0; i < session_fields().size(); ++i) fill_binary(session_fields()[i], binary[i], settings);
}

bool load_session(Store& store, std::u16string_view name, SessionSettings& settings) {
  if (!is_valid_session_name(name)) return false;
  auto key = store.open_key(session_key_path(name), Store::Access::Read);
  if (!key) return false;
  fill_session(key->values(), settings);
  settings.name = std::u16string(name);
  return true;
}

bool write_session_values(StoreKey& key, const SessionSettings& settings) {
  bool all_written = true;
  for (const SessionField& f : session_fields()) all_written = write_session_value(key, f, settings) && all_written;
  return all_written;
}

bool write_session(Store& store, const SessionSettings& settings) {
  if (!is_valid_session_name(settings.name)) return false;
  auto key = store.create_key(session_key_path(settings.name));
  if (!key) return false;
  const bool all_written = write_session_values(*key, settings);
  key.reset();
  return store.flush() && all_written;
}

SessionSettings new_session_defaults() {
  SessionSettings s;
  s.name = std::u16string(kNewSessionName);
  for (const SessionField& f : session_fields()) {
    if (const auto* m = std::get_if<DwordMember>(&f.member)) s.**m = f.new_number;
    else if (const auto* t = std::get_if<StringMember>(&f.member)) s.**t = new_text_default(f);
    else s.*std::get<BinaryMember>(f.member) = {};
  }
  return s;
}

bool session_exists(Store& store, std::u16string_view name) {
  return is_valid_session_name(name) &&
         store.open_key(session_key_path(name), Store::Access::Read) != nullptr;
}

std::vector<std::u16string> list_sessions(Store& store) {
  std::vector<std::u16string> names;
  auto root = store.open_key(kSessionRoot, Store::Access::Read);
  if (!root) return names;
  for (std::u16string& name : root->subkeys()) {
    if (is_valid_session_name(name)) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace kivra
