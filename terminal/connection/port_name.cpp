#include "terminal/connection/port_name.h"

#include <array>

#include "common/text.h"

namespace kivra {
namespace {

bool contains(std::u16string_view text, std::u16string_view part) {
  return text.find(part) != std::u16string_view::npos;
}

constexpr std::array<std::u16string_view, 3> kInfraredNames{u"Infrared Port", u"Port Infrarouge",
                                                             u"Porta a infrarossi"};

// The handheld's port table, tried in this order; "COM10:" is found only by its own entry.
constexpr std::array<std::u16string_view, 11> kComNames{u"COM0:", u"COM1:", u"COM2:", u"COM3:",
                                                        u"COM4:", u"COM5:", u"COM6:", u"COM7:",
                                                        u"COM8:", u"COM9:", u"COM10:"};

std::optional<std::string> translate_handheld_name(std::u16string_view name) {
  for (std::u16string_view infrared : kInfraredNames) {
    if (contains(name, infrared)) return "/dev/ircomm0";
  }
  for (size_t n = 0; n < kComNames.size(); ++n) {
    if (!contains(name, kComNames[n])) continue;
    if (n == 0) return std::nullopt;  // "COM0:" was no port
    return "/dev/ttyS" + std::to_string(n - 1);
  }
  if (contains(name, u"Bluetooth") || contains(name, u"bluetooth")) return "/dev/rfcomm0";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> resolve_port_name(std::u16string_view comm_dev_name) {
  // A NUL would cut the path short of what the session names.
  if (comm_dev_name.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  // A Linux path wins even when it happens to contain a handheld name
  // ("/dev/serial/by-id/usb-...Bluetooth..." is that device, not rfcomm0).
  if (comm_dev_name.starts_with(u'/')) return utf16_to_utf8(comm_dev_name);
  return translate_handheld_name(comm_dev_name);
}

}  // namespace kivra
