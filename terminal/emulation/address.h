// Cursor addressing by characters with an offset: one decoder for every coding the families
// use. An address is two bytes, row first or column first; each axis has its own coding.
#pragma once

#include <algorithm>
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

namespace address_detail {

inline constexpr int kNoPosition = -1;
inline constexpr int kAddressOffset = 31;
inline constexpr int kWideColumnBase = 49;
inline constexpr int kNarrowColumns = 80;

inline int within(int value, int low, int high) { return value < low || value > high ? kNoPosition : value; }

// A Hazeltine column byte counts from 0, either as it is (0..95) or with 96 added (96..127).
// The terminal is a 7-bit one: hosts that send the high columns with bit 8 set (as curses does
// for columns 32 and up) mean the same column.
inline int hazeltine_column(int byte) {
  const int x = byte & 0x7F;
  const int column = x < 96 ? x + 1 : x - 95;
  return std::min(column, kNarrowColumns);
}

// The axis value, or kNoPosition.
inline int axis_value(AxisCoding coding, uint8_t byte, bool wide_mode) {
  switch (coding) {
    case AxisCoding::RowOffset31:
      return within(byte - kAddressOffset, 1, kPageRows);
    case AxisCoding::ColumnOffset31:
      return within(byte - kAddressOffset, 1, kNarrowColumns);
    case AxisCoding::WideColumnPlus49:
      if (!wide_mode) return kNoPosition;
      return within(byte + kWideColumnBase, kNarrowColumns + 1, kRowCells);
    case AxisCoding::HazeltineColumn:
      return hazeltine_column(byte);
    case AxisCoding::HazeltineRow:
      return std::min((byte & 31) + 1, kPageRows);
  }
  return kNoPosition;
}

}  // namespace address_detail

// The position two address bytes name, in the order the form gives; empty when either axis
// ignores its byte (the cursor then stays). Inline: an address is decoded for every cursor
// move, and an optional returned from a call is built in memory and read back whole, a
// stalled load each time.
inline std::optional<CellPosition> decode_address(const AddressForm& form, uint8_t first, uint8_t second,
                                                  bool wide_mode) {
  using namespace address_detail;
  const bool row_first = form.order == AddressOrder::RowFirst;
  const int row = axis_value(form.row, row_first ? first : second, wide_mode);
  const int column = axis_value(form.column, row_first ? second : first, wide_mode);
  if (row == kNoPosition || column == kNoPosition) return std::nullopt;
  return CellPosition{row, column};
}

}  // namespace kivra
