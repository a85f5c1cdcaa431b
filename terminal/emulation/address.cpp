#include "terminal/emulation/address.h"

#include <algorithm>

namespace kivra {
namespace {

constexpr int kAddressOffset = 31;
constexpr int kWideColumnBase = 49;
constexpr int kNarrowColumns = 80;
constexpr int kWideColumns = kRowCells;

std::optional<int> within(int value, int low, int high) {
  if (value < low || value > high) return std::nullopt;
  return value;
}

// A Hazeltine column byte counts from 0, either as it is (0..95) or with 96 added (96..127).
// The terminal is a 7-bit one: hosts that send the high columns with bit 8 set (as curses does
// for columns 32 and up) mean the same column.
int hazeltine_column(int byte) {
  const int x = byte & 0x7F;
  int column = x < 96 ? x + 1 : x - 95;
  return std::min(column, kNarrowColumns);
}

}  // namespace

std::optional<int> decode_axis(AxisCoding coding, uint8_t byte, bool wide_mode) {
  switch (coding) {
    case AxisCoding::RowOffset31:
      return within(byte - kAddressOffset, 1, kPageRows);
    case AxisCoding::ColumnOffset31:
      return within(byte - kAddressOffset, 1, kNarrowColumns);
    case AxisCoding::WideColumnPlus49:
      if (!wide_mode) return std::nullopt;
      return within(byte + kWideColumnBase, kNarrowColumns + 1, kWideColumns);
    case AxisCoding::HazeltineColumn:
      return hazeltine_column(byte);
    case AxisCoding::HazeltineRow:
      return std::min((byte & 31) + 1, kPageRows);
  }
  return std::nullopt;
}

std::optional<CellPosition> decode_address(const AddressForm& form, uint8_t first, uint8_t second, bool wide_mode) {
  bool row_first = form.order == AddressOrder::RowFirst;
  std::optional<int> row = decode_axis(form.row, row_first ? first : second, wide_mode);
  std::optional<int> column = decode_axis(form.column, row_first ? second : first, wide_mode);
  if (!row || !column) return std::nullopt;
  return CellPosition{*row, *column};
}

}  // namespace kivra
