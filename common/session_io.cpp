#include "common/session_io.h"

#include <algorithm>

#include "common/session_fields.h"
#include "common/session_name.h"

namespace kivra {

namespace {

void read_scalar(StoreKey& key, const SessionField& f, SessionSettings& s) {
  if (const auto* m = std::get_if<DwordMember>(&f.member)) {
    const auto v = query_dword(key, f.query_name);
    if (v && *v <= f.max_number) s.**m = *v;
  } else if (const auto* t = std::get_if<StringMember>(&f.member)) {
    if (auto v = query_string(key, f.query_name, f.max_chars)) s.**t = std::move(*v);
  }
}

// Binary values are read last: their size is a DWORD of the record, read before.
void read_binary(StoreKey& key, const SessionField& f, SessionSettings& s) {
  const auto* m = std::get_if<BinaryMember>(&f.member);
  if (!m) return;
  const uint32_t size = std::min(s.*f.size_member, kLineConfigMax);
  std::vector<uint8_t> block(size, 0);
  if (auto v = key.query_value(f.query_name, ValueType::Binary, size)) {
    std::copy_n(v->begin(), std::min(v->size(), block.size()), block.begin());
  }
  s.**m = std::move(block);
}

bool write_field(StoreKey& key, const SessionField& f, const SessionSettings& s) {
  if (const auto* m = std::get_if<DwordMember>(&f.member)) return set_dword(key, f.name, s.**m);
  if (const auto* t = std::get_if<StringMember>(&f.member)) return set_string(key, f.name, s.**t);
  const auto& block = s.*std::get<BinaryMember>(f.member);
  return key.set_value(f.name, ValueType::Binary, block);
}

}  // namespace

bool load_session(Store& store, std::u16string_view name, SessionSettings& settings) {
  if (!is_valid_session_name(name)) return false;
  auto key = store.open_key(session_key_path(name), Store::Access::Read);
  if (!key) return false;
  for (const SessionField& f : session_fields()) read_scalar(*key, f, settings);
  for (const SessionField& f : session_fields()) read_binary(*key, f, settings);
  settings.name = std::u16string(name);
  return true;
}

bool write_session(Store& store, const SessionSettings& settings) {
  if (!is_valid_session_name(settings.name)) return false;
  auto key = store.create_key(session_key_path(settings.name));
  if (!key) return false;
  bool all_written = true;
  for (const SessionField& f : session_fields()) all_written = write_field(*key, f, settings) && all_written;
  key.reset();
  store.flush();
  return all_written;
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
  for (size_t i = 0;; ++i) {
    auto name = root->enum_subkey(i);
    if (!name) break;
    if (is_valid_session_name(*name)) names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace kivra
