/*
 * Converts numbers and text to and from the little-endian bytes kept in the store, and wraps a
 * key's raw query and set calls in typed ones built on those conversions. The typed reads check
 * size as well as type and give nullopt on a mismatch, so a caller cannot tell a missing value
 * from an unusable one.
 */
#include "common/store.h"

namespace kivra {

std::vector<uint8_t> encode_dword(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

uint32_t decode_dword(const std::vector<uint8_t>& data) {
  if (data.size() < 4) {
    return 0;
  }
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
}

std::vector<uint8_t> encode_string(std::u16string_view value) {
  std::vector<uint8_t> out;
  out.reserve((value.size() + 1) * 2);
  for (const char16_t unit : value) {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::u16string decode_string(const std::vector<uint8_t>& data) {
  std::u16string out;
  // The bound needs both bytes of a unit, so an odd last byte is ignored.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (unit == 0) {
      break;
    }
    out.push_back(unit);
  }
  return out;
}

std::optional<uint32_t> query_dword(StoreKey& key, std::u16string_view name) {
  const auto data = key.query_value(name, ValueType::Dword, 4);
  // The query only caps the size; without this test a shorter value would decode as 0.
  if (!data || data->size() != 4) {
    return std::nullopt;
  }
  return decode_dword(*data);
}

// A max_chars near SIZE_MAX would wrap the byte count, so it becomes no limit at all.
std::optional<std::u16string> query_string(StoreKey& key, std::u16string_view name, size_t max_chars) {
  // The byte limit is that of a buffer of max_chars characters plus the terminator; a value
  // stored without its terminator can still hold one character too many, hence the second test.
  const size_t max_bytes = max_chars >= SIZE_MAX / 2 - 1 ? SIZE_MAX : (max_chars + 1) * 2;
  const auto data = key.query_value(name, ValueType::String, max_bytes);
  if (!data) {
    return std::nullopt;
  }
  std::u16string text = decode_string(*data);
  if (text.size() > max_chars) {
    return std::nullopt;
  }
  return text;
}

bool set_dword(StoreKey& key, std::u16string_view name, uint32_t value) {
  return key.set_value(name, ValueType::Dword, encode_dword(value));
}

bool set_string(StoreKey& key, std::u16string_view name, std::u16string_view value) {
  return key.set_value(name, ValueType::String, encode_string(value));
}

// The name is not checked here, and a backslash in it would add a path component; callers validate
// it first.
std::u16string session_key_path(std::u16string_view name) {
  std::u16string path(kSessionRoot);
  path += u'\\';
  path += name;
  return path;
}

}  // namespace kivra
