// The registry store: a hierarchical key/value store shared by kivra and kvconfig.
// Keys are paths of components separated by '\', relative to the one root.
// Key paths and value names compare without regard to case (full Unicode folding).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivra {

// Stored types, numbered as registry types traditionally are (backup files rely on the kinds).
enum class ValueType : uint32_t {
  String = 1,        // UTF-16LE, NUL-terminated; the stored size counts the terminator
  ExpandString = 2,
  Binary = 3,
  Dword = 4,         // 4 bytes, little-endian
  MultiString = 7,
};

struct StoreValue {
  std::u16string name;
  ValueType type = ValueType::Binary;
  std::vector<uint8_t> data;
};

struct StoreSubkey {
  std::u16string name;
  std::vector<StoreValue> values;
};

// An open key. Closing is the destructor.
class StoreKey {
 public:
  virtual ~StoreKey() = default;

  // The bytes of the value when it exists, has `type` and holds at most `max_bytes` bytes.
  // A value of another type counts as missing, so a string can never become a number.
  virtual std::optional<std::vector<uint8_t>> query_value(std::u16string_view name, ValueType type,
                                                          size_t max_bytes) = 0;
  // Replaces or adds the value. False only when the store refused the write.
  virtual bool set_value(std::u16string_view name, ValueType type, const std::vector<uint8_t>& data) = 0;
  virtual bool delete_value(std::u16string_view name) = 0;
  // Direct subkeys and values, in the order they were created. Each is one read of the store,
  // so walking a key costs the same per entry however many entries it holds.
  virtual std::vector<std::u16string> subkeys() = 0;
  virtual std::vector<StoreValue> values() = 0;
  // Every direct subkey with its values, in creation order, in one read.
  virtual std::vector<StoreSubkey> subkeys_with_values() = 0;
  // The key's path as created (original case).
  virtual std::u16string path() const = 0;
};

class Store {
 public:
  enum class Access { Read, All };
  virtual ~Store() = default;

  // nullptr when the key does not exist.
  virtual std::unique_ptr<StoreKey> open_key(std::u16string_view path, Access access) = 0;
  // Opens the key, creating it and every missing parent. nullptr only when the store fails.
  virtual std::unique_ptr<StoreKey> create_key(std::u16string_view path) = 0;
  // Removes a key with its values and subkeys.
  virtual bool delete_key(std::u16string_view path) = 0;
  // Makes every write so far durable. False when they could not be saved.
  virtual bool flush() = 0;
  // Drops every write since the last flush, so a task that fails half-way changes nothing.
  virtual void discard() = 0;
};

// Typed helpers over query_value / set_value.
std::optional<uint32_t> query_dword(StoreKey& key, std::u16string_view name);
// A string of at most `max_chars` characters (terminator not counted); longer counts as missing.
std::optional<std::u16string> query_string(StoreKey& key, std::u16string_view name, size_t max_chars);
bool set_dword(StoreKey& key, std::u16string_view name, uint32_t value);
bool set_string(StoreKey& key, std::u16string_view name, std::u16string_view value);

// Encoding of the stored forms.
std::vector<uint8_t> encode_dword(uint32_t value);
std::vector<uint8_t> encode_string(std::u16string_view value);          // adds the terminator
std::u16string decode_string(const std::vector<uint8_t>& data);         // up to the first NUL
uint32_t decode_dword(const std::vector<uint8_t>& data);                // 0 when short

// Where the sessions live.
inline constexpr std::u16string_view kSessionRoot = u"Software\\Norhaven\\Kivra";
inline constexpr std::u16string_view kInstallKey = u"Software\\Apps\\Norhaven Kivra";
// Key path of a session: the root, a backslash and the name.
std::u16string session_key_path(std::u16string_view name);

}  // namespace kivra
