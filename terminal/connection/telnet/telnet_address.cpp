#include "terminal/connection/telnet/telnet_address.h"

#include <algorithm>

namespace kivra {
namespace {

// Any value past this is out of range; holding it there keeps the sum from overflowing.
constexpr uint32_t kPortCeiling = 65536;

uint32_t leading_port(std::string_view text) {
  uint32_t port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    port = std::min(port * 10 + static_cast<uint32_t>(c - '0'), kPortCeiling);
  }
  return port;
}

}  // namespace

TelnetAddress parse_telnet_address(std::string_view address) {
  const char separator = std::count(address.begin(), address.end(), ':') > 1 ? ';' : ':';
  TelnetAddress result;
  const size_t cut = address.find(separator);
  if (cut == std::string_view::npos) {
    result.host.assign(address);
    return result;
  }
  result.host.assign(address.substr(0, cut));
  result.port = leading_port(address.substr(cut + 1));
  return result;
}

}  // namespace kivra
