// The address of a hot-key file on an FTP server: what follows "ftp://" in CommandKeyName,
//
//     host[:port]/path
//
// The host is a host name, a dotted IPv4 address or an IPv6 address in brackets; the port
// (1..65535) defaults to 21; the path is everything after the first "/", sent to the server
// as it is. An address whose host holds "@" or any other character a host name cannot hold is
// refused before any look-up, so no credential ever goes out in a name query; a path holding a
// control character is refused before anything is sent, as it could end the command early.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivra::script {

inline constexpr uint16_t kFtpDefaultPort = 21;

struct FtpAddress {
  std::string host;  // without the brackets of an IPv6 address
  uint16_t port = kFtpDefaultPort;
  std::string path;
};

std::optional<FtpAddress> parse_ftp_address(std::string_view address);

}  // namespace kivra::script
