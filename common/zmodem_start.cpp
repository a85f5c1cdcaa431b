// The ZMODEM start rule; see zmodem_start.h.
#include "common/zmodem_start.h"

namespace kivra {
namespace {
constexpr uint8_t kCan = 24;
}  // namespace

// Advances one byte through a three-byte match: 'B' or '0', then '0' twice. The held text is
// fetched before the state changes, and a break after the first byte hands it back; the breaking
// byte itself is not added.
ZmodemStart::Result ZmodemStart::take(uint8_t byte) {
  const std::string_view before = held();
  switch (can_state) {
    case 0:
      if (byte == 'B' || byte == '0') {
        held_[0] = static_cast<char>(byte);
        can_state = 1;
        return {Step::Held, {}};
      }
      return {Step::Broken, {}};
    case 1:
      if (byte == '0') {
        can_state = 2;
        return {Step::Held, {}};
      }
      break;
    default:
      if (byte == '0') {
        can_state = 0;
        return {Step::Started, {}};
      }
      break;
  }
  can_state = 0;
  return {Step::Broken, before};
}

bool ZmodemAutostart::feed(uint8_t byte) {
  if (!after_can_) {
    after_can_ = byte == kCan;
    return false;
  }
  // Bytes get here only after a CAN, and Held keeps it that way: 24, 'B', '0', '0' returns true on
  // the last byte.
  const ZmodemStart::Result result = start_.take(byte);
  if (result.step == ZmodemStart::Step::Held) return false;
  // A CAN that breaks a start begins the next one.
  after_can_ = result.step == ZmodemStart::Step::Broken && byte == kCan;
  return result.step == ZmodemStart::Step::Started;
}

}  // namespace kivra
