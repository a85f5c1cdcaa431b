// The device path of a session's CommDevName. New sessions store Linux device paths; a name
// stored on the handheld is translated once, when the session is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivra {

// An absolute path is used as it is. Otherwise: a name containing "Infrared Port",
// "Port Infrarouge" or "Porta a infrarossi" is /dev/ircomm0; the first of "COM0:" .. "COM10:"
// found in the name (case-sensitive substring, in that order) gives /dev/ttyS(n-1), and
// "COM0:" no device; a name containing "Bluetooth" or "bluetooth" is /dev/rfcomm0. Anything
// else names no device: nullopt, and the open fails with the usual message.
std::optional<std::string> resolve_port_name(std::u16string_view comm_dev_name);

}  // namespace kivra
