// CommDevName to device path: Linux paths as they are, handheld names translated once.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/text.h"
#include "terminal/connection/port_name.h"

namespace kivra {
namespace {

struct PortCase {
  std::u16string stored;
  std::optional<std::string> device;
};

TEST(PortNameTest, ResolvesStoredNames) {
  const PortCase cases[] = {
      {u"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {u"/dev/serial/by-id/usb-Acme_Bluetooth_COM3:-if00", "/dev/serial/by-id/usb-Acme_Bluetooth_COM3:-if00"},
      {u"/dev/tty\u00e9", "/dev/tty\xc3\xa9"},  // paths are UTF-8
      {u"COM1:", "/dev/ttyS0"},
      {u"Serial Cable on COM3:", "/dev/ttyS2"},
      {u"COM9:", "/dev/ttyS8"},
      {u"COM10:", "/dev/ttyS9"},  // its own entry: it does not contain "COM1:"
      {u"COM0:", std::nullopt},
      {u"COM1", std::nullopt},  // no colon: no handheld port, no path
      {u"com2:", std::nullopt},  // the table is case-sensitive
      {u"COM11:", std::nullopt},
      {u"Infrared Port", "/dev/ircomm0"},
      {u"Port Infrarouge", "/dev/ircomm0"},
      {u"My Porta a infrarossi (COM2:)", "/dev/ircomm0"},  // infrared before the table
      {u"Bluetooth Serial", "/dev/rfcomm0"},
      {u"generic bluetooth port", "/dev/rfcomm0"},
      {u"COM5: over Bluetooth", "/dev/ttyS4"},  // the table before Bluetooth
      {u"", std::nullopt},
      {std::u16string(u"/dev/ttyS0\0x", 12), std::nullopt},  // a NUL would cut the path
  };
  for (const PortCase& c : cases) {
    EXPECT_EQ(resolve_port_name(c.stored), c.device) << utf16_to_utf8(c.stored);
  }
}

}  // namespace
}  // namespace kivra
