// Cursor addressing by characters with an offset: one decoder for every coding the families
// use. An address is two bytes, row first or column first; each axis has its own coding.
#pragma once

#include <cstdint>
#include <optional>

#include "terminal/screen/terminal_context.h"

namespace kivra {

enum class AxisCoding : uint8_t {
  RowOffset31,        // byte - 31, used only within 1..24
  ColumnOffset31,     // byte - 31, used only within 1..80
  WideColumnPlus49,   // byte + 49, used only within 81..132 and in 132-column mode
  HazeltineColumn,    // < 32: + 1; 32..95: as is; >= 96: - 95; above 80 becomes 80
  HazeltineRow,       // (byte AND 31) + 1; above 24 becomes 24
};

// A value on one axis; empty when the coding ignores the byte.
std::optional<int> decode_axis(AxisCoding coding, uint8_t byte, bool wide_mode);

enum class AddressOrder : uint8_t { RowFirst, ColumnFirst };

struct AddressForm {
  AddressOrder order;
  AxisCoding row;
  AxisCoding column;
};

inline constexpr AddressForm kTelevideoAddress{AddressOrder::RowFirst, AxisCoding::RowOffset31,
                                               AxisCoding::ColumnOffset31};
inline constexpr AddressForm kTelevideoWideAddress{AddressOrder::RowFirst, AxisCoding::RowOffset31,
                                                   AxisCoding::WideColumnPlus49};
inline constexpr AddressForm kHazeltineAddress{AddressOrder::ColumnFirst, AxisCoding::HazeltineRow,
                                               AxisCoding::HazeltineColumn};

// The position two address bytes name, in the order the form gives; empty when either axis
// ignores its byte (the cursor then stays).
std::optional<CellPosition> decode_address(const AddressForm& form, uint8_t first, uint8_t second, bool wide_mode);

}  // namespace kivra
