#include "terminal/connection/telnet/telnet_address.h"

#include <gtest/gtest.h>

#include <string>

namespace kivra {
namespace {

struct AddressCase {
  const char* address;
  const char* host;
  uint32_t port;
  bool usable;
};

TEST(TelnetAddress, HostAndPortRules) {
  const AddressCase cases[] = {
      {"host.example", "host.example", 23, true},
      {"host.example:2323", "host.example", 2323, true},
      {"10.0.0.5", "10.0.0.5", 23, true},
      {"10.0.0.5:7", "10.0.0.5", 7, true},
      // More than one ':' makes it an IPv6 literal with ';' before the port.
      {"fe80::1;2323", "fe80::1", 2323, true},
      {"fe80::1", "fe80::1", 23, true},
      {"::1;2323", "::1", 2323, true},
      {"::1", "::1", 23, true},
      // Digits up to the first non-digit; the first separator cuts.
      {"host:2323abc", "host", 2323, true},
      {"host:12:34", "host:12:34", 23, true},  // two ':' make ';' the separator
      {"fe80::1;80;90", "fe80::1", 80, true},
      // Out of range, none, or no host at all: not usable, and no 16-bit wrap (70000 is not 4464).
      {"host:", "host", 0, false},
      {"host:0", "host", 0, false},
      {"host:65535", "host", 65535, true},
      {"host:65536", "host", 65536, false},
      {"host:70000", "host", 65536, false},
      {"host:99999999999999999999", "host", 65536, false},
      {":23", "", 23, false},
      {"", "", 23, false},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.address);
    const TelnetAddress parsed = parse_telnet_address(c.address);
    EXPECT_EQ(parsed.host, c.host);
    EXPECT_EQ(parsed.port, c.port);
    EXPECT_EQ(parsed.usable(), c.usable);
  }
}

TEST(TelnetAddress, HostLongerThanTheWorkCopyIsNotUsable) {
  EXPECT_TRUE(parse_telnet_address(std::string(kTelnetHostMax, 'a')).usable());
  EXPECT_FALSE(parse_telnet_address(std::string(kTelnetHostMax + 1, 'a')).usable());
}

}  // namespace
}  // namespace kivra
