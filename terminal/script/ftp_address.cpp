/*
 * Splits the text of an FTP address into host, port and path, and yields nothing when a part is
 * malformed. The first slash ends the authority, and the path after it is checked before the host
 * is looked at. A bracketed literal and a host name take separate branches, which both leave their
 * port text for one shared parse at the end.
 */
#include "terminal/script/ftp_address.h"

#include <algorithm>

namespace kivra::script {
namespace {

constexpr size_t kMaxHostName = 253;

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_or_colon(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// Labels of letters, digits and inner hyphens, separated by single dots.
bool valid_host_name(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostName) return false;
  size_t label = 0;
  for (size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '.') {
      // label counts the characters since the last dot, so 0 means a leading dot or two in a row.
      // Testing it first also keeps i - 1 in range when i is 0.
      if (label == 0 || host[i - 1] == '-') return false;
      label = 0;
    } else if (is_alnum(c) || (c == '-' && label > 0)) {
      ++label;
    } else {
      return false;
    }
  }
  return label > 0 && host.back() != '-';
}

std::optional<uint16_t> parse_port(std::string_view digits) {
  // Five digits at most keep value below 100000, so it cannot overflow; 65536 passes the loop and
  // fails the range check.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<FtpAddress> parse_ftp_address(std::string_view address) {
  const size_t slash = address.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view authority = address.substr(0, slash);
  const std::string_view path = address.substr(slash + 1);
  if (path.empty() || std::any_of(path.begin(), path.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
      })) {
    return std::nullopt;
  }
  FtpAddress result;
  result.path = std::string(path);
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view literal = authority.substr(1, close - 1);
    if (literal.empty() || !std::all_of(literal.begin(), literal.end(), is_hex_or_colon)) return std::nullopt;
    result.host = std::string(literal);
    authority.remove_prefix(close + 1);
    if (!authority.empty() && authority.front() != ':') return std::nullopt;
    if (!authority.empty()) port = authority.substr(1);
    // A colon with no digits is refused here, because an empty port further down means none was
    // given and the default stays.
    if (!authority.empty() && port.empty()) return std::nullopt;
  } else {
    const size_t colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    if (!valid_host_name(host)) return std::nullopt;
    result.host = std::string(host);
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
  }
  if (!port.empty()) {
    const std::optional<uint16_t> number = parse_port(port);
    if (!number) return std::nullopt;
    result.port = *number;
  }
  return result;
}

}  // namespace kivra::script
