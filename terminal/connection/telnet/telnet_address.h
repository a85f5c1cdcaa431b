// The session's HostAddress split into the host and the TCP port.
//
// "host" and "10.0.0.5" use port 23; "host:2323" names the port. An address with more than one
// ':' is an IPv6 literal, so its port separator is ';' instead: "fe80::1;2323", "::1". The port
// is the run of digits after the first separator; none, or a value outside 1..65535, makes the
// address unusable (the connect then fails with "Cannot connect to " and the host).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivra {

inline constexpr uint32_t kTelnetDefaultPort = 23;
// Longest host part that is looked up (the host work copy holds 255 bytes and a NUL).
inline constexpr size_t kTelnetHostMax = 255;

struct TelnetAddress {
  std::string host;                 // for the look-up and in messages
  uint32_t port = kTelnetDefaultPort;  // past 65535 it stops growing, it never wraps
  bool usable() const { return !host.empty() && host.size() <= kTelnetHostMax && port >= 1 && port <= 65535; }
};

TelnetAddress parse_telnet_address(std::string_view address);

}  // namespace kivra
