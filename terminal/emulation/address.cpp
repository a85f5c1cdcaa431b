/*
 * Gives callers an empty optional where the shared axis decoder returns -1, so that marker never
 * passes for a coordinate.
 */
#include "terminal/emulation/address.h"

namespace kivra {

std::optional<int> decode_axis(AxisCoding coding, uint8_t byte, bool wide_mode) {
  const int value = address_detail::axis_value(coding, byte, wide_mode);
  if (value == address_detail::kNoPosition) return std::nullopt;
  return value;
}

}  // namespace kivra
