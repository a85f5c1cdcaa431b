/*
 * Keeps modem definitions and the dialing location as values under store keys, and packs line
 * settings into a 14-byte block and back. A modem passes the same validity check on its way in and
 * on its way out, so a key holding something invalid loads as no modem at all. Writes go value by
 * value into a key and end in one shared step that either flushes the store or discards the write.
 * Reading leaves defaults in place for absent values, except the device path, which a modem must
 * have.
 */
#include "common/modem_store.h"

#include <algorithm>
#include <array>

#include "common/session_name.h"
#include "common/text.h"

namespace kivra {
namespace {

constexpr size_t kDeviceMax = 4096;
constexpr size_t kLocationFieldMax = 32;
constexpr std::array<uint8_t, 4> kLineConfigMagic{'K', 'V', 'L', 'C'};
constexpr uint16_t kLineConfigVersion = 1;
// Magic 4 + version 2 + baud rate 4 + four one-byte settings = 14; it must change together with
// the encoder and the offsets read in the decoder.
constexpr size_t kLineConfigSize = 14;

using LocationField = std::u16string DialingLocation::*;
constexpr std::array<std::pair<std::u16string_view, LocationField>, 6> kLocationFields{{
    {u"Name", &DialingLocation::name},
    {u"CountryCode", &DialingLocation::country_code},
    {u"AreaCode", &DialingLocation::area_code},
    {u"OutsideLine", &DialingLocation::outside_line},
    {u"LongDistance", &DialingLocation::long_distance},
    {u"International", &DialingLocation::international},
}};

std::u16string modem_key_path(std::u16string_view name) {
  std::u16string path(kModemRoot);
  path += u'\\';
  path += name;
  return path;
}

// Widens char by char without decoding UTF-8, so it suits only ASCII; write_modem passes an init
// string already checked to be printable ASCII.
std::u16string to_u16(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Narrow text from the store: ASCII only, else nullopt.
std::optional<std::string> ascii_of(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) {
    // Control characters still pass here; the validity check at the end of load_modem turns them
    // away.
    if (c > 0x7E) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Ends a write: kept when every step worked and the store could save it, else dropped whole.
bool finish(Store& store, bool ok) {
  if (!ok) {
    store.discard();
    return false;
  }
  return store.flush();
}

}  // namespace

bool is_valid_modem_init(std::string_view init) {
  // Where char is signed, bytes from 0x80 up are negative and fail the lower bound; where it is
  // unsigned they fail the upper one.
  return init.size() <= kModemInitMax &&
         std::all_of(init.begin(), init.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::optional<std::string> modem_config_problem(const ModemConfig& modem) {
  if (!is_valid_session_name(modem.name)) return "not a valid modem name";
  if (modem.device.empty() || modem.device.front() != '/' || modem.device.size() > kDeviceMax ||
      modem.device.find('\0') != std::string::npos) {
    return "the device must be an absolute path";
  }
  if (!is_valid_modem_init(modem.init)) {
    return "the initialisation string must be printable ASCII, at most " + std::to_string(kModemInitMax) +
           " characters";
  }
  return std::nullopt;
}

bool write_modem(Store& store, const ModemConfig& modem) {
  if (modem_config_problem(modem)) return false;
  std::unique_ptr<StoreKey> key = store.create_key(modem_key_path(modem.name));
  // The chain stops at the first failure, and a null key stops it before any dereference.
  const bool ok = key && set_string(*key, u"Device", utf8_to_utf16(modem.device)) &&
                  set_string(*key, u"Init", to_u16(modem.init)) &&
                  set_dword(*key, u"BaudRate", modem.line.baud_rate) &&
                  set_dword(*key, u"DataBits", modem.line.data_bits) && set_dword(*key, u"Parity", modem.line.parity) &&
                  set_dword(*key, u"StopBits", modem.line.stop_bits) &&
                  set_dword(*key, u"FlowControl", modem.line.flow_control);
  return finish(store, ok);
}

std::optional<ModemConfig> load_modem(Store& store, std::u16string_view name) {
  if (!is_valid_session_name(name)) return std::nullopt;
  std::unique_ptr<StoreKey> key = store.open_key(modem_key_path(name), Store::Access::Read);
  if (!key) return std::nullopt;
  ModemConfig modem;
  // The name as it was created, which may differ in case from the one asked for.
  const std::u16string path = key->path();
  // With no backslash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path.
  modem.name = path.substr(path.rfind(u'\\') + 1);
  const std::optional<std::u16string> device = query_string(*key, u"Device", kDeviceMax);
  const std::optional<std::u16string> init = query_string(*key, u"Init", kModemInitMax);
  if (!device) return std::nullopt;
  modem.device = utf16_to_utf8(*device);
  if (init) {
    const std::optional<std::string> narrow = ascii_of(*init);
    if (!narrow) return std::nullopt;
    modem.init = *narrow;
  }
  // Each pair holds its name as a pointer, so names of different lengths still give one pair type,
  // as the braced list requires. A missing value leaves the member's default, such as 115200 baud.
  for (auto [value_name, field] : {std::pair{u"BaudRate", &ModemLineSettings::baud_rate},
                                   std::pair{u"DataBits", &ModemLineSettings::data_bits},
                                   std::pair{u"Parity", &ModemLineSettings::parity},
                                   std::pair{u"StopBits", &ModemLineSettings::stop_bits},
                                   std::pair{u"FlowControl", &ModemLineSettings::flow_control}}) {
    if (const std::optional<uint32_t> v = query_dword(*key, value_name)) modem.line.*field = *v;
  }
  if (modem_config_problem(modem)) return std::nullopt;
  return modem;
}

std::vector<std::u16string> list_modems(Store& store) {
  std::vector<std::u16string> names;
  std::unique_ptr<StoreKey> root = store.open_key(kModemRoot, Store::Access::Read);
  if (!root) return names;
  for (std::u16string& name : root->subkeys()) {
    if (is_valid_session_name(name)) names.push_back(std::move(name));
  }
  return names;
}

bool remove_modem(Store& store, std::u16string_view name) {
  // Opening the key first makes removal of an unknown modem return false before any delete is
  // tried; that temporary handle is destroyed before the delete runs.
  if (!is_valid_session_name(name) || !store.open_key(modem_key_path(name), Store::Access::Read)) return false;
  return finish(store, store.delete_key(modem_key_path(name)));
}

DialingLocation load_dialing_location(Store& store) {
  DialingLocation location;
  std::unique_ptr<StoreKey> key = store.open_key(kDialingLocationKey, Store::Access::Read);
  if (!key) return location;
  for (const auto& [value_name, field] : kLocationFields) {
    if (std::optional<std::u16string> v = query_string(*key, value_name, kLocationFieldMax)) {
      location.*field = std::move(*v);
    }
  }
  return location;
}

bool write_dialing_location(Store& store, const DialingLocation& location) {
  std::unique_ptr<StoreKey> key = store.create_key(kDialingLocationKey);
  bool ok = key != nullptr;
  for (const auto& [value_name, field] : kLocationFields) {
    // Once ok is false the remaining fields are skipped, so one field over 32 characters drops the
    // whole location, and a null key is never dereferenced.
    ok = ok && (location.*field).size() <= kLocationFieldMax && set_string(*key, value_name, location.*field);
  }
  return finish(store, ok);
}

std::vector<uint8_t> encode_line_config(const ModemLineSettings& line) {
  std::vector<uint8_t> block(kLineConfigMagic.begin(), kLineConfigMagic.end());
  block.push_back(static_cast<uint8_t>(kLineConfigVersion & 0xFF));
  block.push_back(static_cast<uint8_t>(kLineConfigVersion >> 8));
  put_u32(block, line.baud_rate);
  for (const uint32_t v : {line.data_bits, line.parity, line.stop_bits, line.flow_control}) {
    // One byte per setting: a larger value is capped, so 300 is stored as 255 instead of wrapping
    // to 44.
    block.push_back(static_cast<uint8_t>(std::min<uint32_t>(v, 0xFF)));
  }
  return block;
}

// The session reader pads the block with zeros to LineConfigSz, so bytes past the fixed part
// are allowed.
std::optional<ModemLineSettings> decode_line_config(std::span<const uint8_t> block) {
  if (block.size() < kLineConfigSize || !std::equal(kLineConfigMagic.begin(), kLineConfigMagic.end(), block.begin()) ||
      (block[4] | (block[5] << 8)) != kLineConfigVersion) {
    return std::nullopt;
  }
  ModemLineSettings line;
  // Low byte first: 115200 is 0x0001C200 and is stored as 00 C2 01 00. The casts keep a top byte
  // of 0x80 or more from being shifted into the sign bit of an int.
  line.baud_rate = static_cast<uint32_t>(block[6]) | (static_cast<uint32_t>(block[7]) << 8) |
                   (static_cast<uint32_t>(block[8]) << 16) | (static_cast<uint32_t>(block[9]) << 24);
  line.data_bits = block[10];
  line.parity = block[11];
  line.stop_bits = block[12];
  line.flow_control = block[13];
  return line;
}

}  // namespace kivra
