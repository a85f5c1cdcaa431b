// The modems Kivra dials with, and where it dials from, as kept in the store. A modem is a
// serial device with a Hayes-compatible modem behind it: a display name (what a session's
// CommDevName names), the device path, its line settings and an initialisation string. The
// dialing location stands in for the handheld's dialing properties: the country and area the
// user dials from and the prefixes for an outside line, long distance and international calls.
//
// A session may carry its own line settings for the modem in LineConfig, a small versioned
// block of Kivra's own; backup and restore keep it as opaque bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/store.h"

namespace kivra {

inline constexpr std::u16string_view kModemRoot = u"Software\\Norhaven\\Kivra Modems";
inline constexpr std::u16string_view kDialingLocationKey = u"Software\\Norhaven\\Kivra Dialing Location";
// An initialisation string is one command line of printable ASCII, at most this long.
inline constexpr size_t kModemInitMax = 60;

// The line values as stored for a session (BaudRate, DataBits, Parity, StopBits, FlowControl).
struct ModemLineSettings {
  uint32_t baud_rate = 115200;
  uint32_t data_bits = 8;
  uint32_t parity = 0;
  uint32_t stop_bits = 0;
  uint32_t flow_control = 1;  // hardware: what a modem normally wants
  bool operator==(const ModemLineSettings&) const = default;
};

struct ModemConfig {
  std::u16string name;
  std::string device;  // absolute path of the serial device
  ModemLineSettings line;
  std::string init;  // sent after Kivra's own set-up command; empty sends nothing more
  bool operator==(const ModemConfig&) const = default;
};

struct DialingLocation {
  std::u16string name = u"Default Location";
  std::u16string country_code = u"1";
  std::u16string area_code;
  std::u16string outside_line;        // dialed first on every call ("9,")
  std::u16string long_distance = u"1";
  std::u16string international = u"011";
  bool operator==(const DialingLocation&) const = default;
};

// Printable ASCII, no more than kModemInitMax characters: it can never end the command line
// early or carry a second one.
bool is_valid_modem_init(std::string_view init);

// Why a modem cannot be stored, or nothing.
std::optional<std::string> modem_config_problem(const ModemConfig& modem);
// Creates or replaces the modem; false when it is not valid or the store refused it.
bool write_modem(Store& store, const ModemConfig& modem);
// The modem of that name (compared without regard to case), when it exists and is valid.
std::optional<ModemConfig> load_modem(Store& store, std::u16string_view name);
std::vector<std::u16string> list_modems(Store& store);
bool remove_modem(Store& store, std::u16string_view name);

// The stored location, or the defaults above when there is none.
DialingLocation load_dialing_location(Store& store);
bool write_dialing_location(Store& store, const DialingLocation& location);

// The LineConfig block: "KVLC", version 1 (two bytes, little-endian), then the line values.
std::vector<uint8_t> encode_line_config(const ModemLineSettings& line);
// The settings of a block of this version; nullopt for anything else (an empty block, a
// foreign or damaged one), which leaves the modem's own settings in force.
std::optional<ModemLineSettings> decode_line_config(std::span<const uint8_t> block);

}  // namespace kivra
