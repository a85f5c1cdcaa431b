// The one decoder of character-with-offset cursor addresses, row first and column first.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "terminal/emulation/address.h"

namespace kivra {
namespace {

// Runs byte pairs through decode_address() in three address forms and checks the 1-based cell that
// comes back, or that none does. The table drives one parameterized test, and every entry becomes
// a test of its own, labelled with its `name`. The last test calls decode_axis() directly with one
// byte, for commands that carry only a row or only a column.
struct AddressCase {
  std::string name;
  AddressForm form;
  // The bytes stay in the order the host sends them, so `first` is the row in the Televideo forms
  // but the column in the Hazeltine form.
  uint8_t first;
  uint8_t second;
  bool wide;
  // No value means that the address must be ignored, which differs from an address that is clamped
  // to the edge.
  std::optional<CellPosition> expected;
};

class AddressDecoder : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressDecoder, Decodes) {
  const AddressCase& c = GetParam();
  std::optional<CellPosition> got = decode_address(c.form, c.first, c.second, c.wide);
  // This has to be an ASSERT: the checks below dereference c.expected whenever `got` holds a cell,
  // so both must be known to agree first.
  ASSERT_EQ(got.has_value(), c.expected.has_value());
  if (got) {
    EXPECT_EQ(got->row, c.expected->row);
    EXPECT_EQ(got->col, c.expected->col);
  }
}

// Worked numbers: Televideo 55, 111 gives row 55 - 31 = 24 and column 111 - 31 = 80. Wide column
// byte 83 gives 83 + 49 = 132. Hazeltine column byte 175 loses bit 8 and becomes 47, which is
// column 48, and row byte 0x64 keeps its low five bits, 4, which is row 5.
const std::vector<AddressCase> kCases = {
    // Televideo, Wyse, PC-Term: row then column, offset 31, ignored outside 24 x 80.
    {"televideo_home", kTelevideoAddress, 32, 32, false, CellPosition{1, 1}},
    {"televideo_last_cell", kTelevideoAddress, 55, 111, false, CellPosition{24, 80}},
    {"televideo_row_25_ignored", kTelevideoAddress, 56, 32, false, std::nullopt},
    {"televideo_row_0_ignored", kTelevideoAddress, 31, 32, false, std::nullopt},
    {"televideo_column_81_ignored", kTelevideoAddress, 32, 112, false, std::nullopt},
    {"televideo_column_81_ignored_even_wide", kTelevideoAddress, 32, 112, true, std::nullopt},
    {"televideo_high_byte_ignored", kTelevideoAddress, 255, 255, false, std::nullopt},
    // The 132-column form: the column byte + 49 must land on 81..132, in 132-column mode.
    {"wide_last_column", kTelevideoWideAddress, 32, 83, true, CellPosition{1, 132}},
    {"wide_first_wide_column", kTelevideoWideAddress, 55, 32, true, CellPosition{24, 81}},
    {"wide_ignored_in_80_columns", kTelevideoWideAddress, 32, 83, false, std::nullopt},
    {"wide_column_80_ignored", kTelevideoWideAddress, 32, 31, true, std::nullopt},
    {"wide_column_133_ignored", kTelevideoWideAddress, 32, 84, true, std::nullopt},
    {"wide_row_31_ignored", kTelevideoWideAddress, 31, 40, true, std::nullopt},
    // Hazeltine: column then row; the column counts from 0, plain or plus 96, bit 8 ignored;
    // both axes clamp.
    {"hazeltine_96_96_home", kHazeltineAddress, 96, 96, false, CellPosition{1, 1}},
    {"hazeltine_low_column_byte", kHazeltineAddress, 0, 0, false, CellPosition{1, 1}},
    {"hazeltine_column_31_gives_32", kHazeltineAddress, 31, 4, false, CellPosition{5, 32}},
    {"hazeltine_column_counts_from_0", kHazeltineAddress, 41, 4, false, CellPosition{5, 42}},
    {"hazeltine_column_32_is_33", kHazeltineAddress, 32, 4, false, CellPosition{5, 33}},
    {"hazeltine_column_95", kHazeltineAddress, 95, 23, false, CellPosition{24, 80}},
    {"hazeltine_column_above_80_clamps", kHazeltineAddress, 90, 0, false, CellPosition{1, 80}},
    {"hazeltine_bit_8_ignored", kHazeltineAddress, 175, 0, false, CellPosition{1, 48}},
    {"hazeltine_row_masked", kHazeltineAddress, 32, 0x64, false, CellPosition{5, 33}},
    {"hazeltine_row_above_24_clamps", kHazeltineAddress, 32, 31, false, CellPosition{24, 33}},
};

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// a new entry needs a fresh `name` without spaces.
INSTANTIATE_TEST_SUITE_P(Address, AddressDecoder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AddressCase>& p) { return p.param.name; });

TEST(AddressAxis, SingleAxisForms) {
  // The 910's row-only and column-only commands use the same axis codings.
  EXPECT_EQ(decode_axis(AxisCoding::RowOffset31, 37, false), 6);
  EXPECT_EQ(decode_axis(AxisCoding::ColumnOffset31, 42, false), 11);
  // 20 - 31 is negative, so there is no row to return.
  EXPECT_EQ(decode_axis(AxisCoding::RowOffset31, 20, false), std::nullopt);
}

}  // namespace
}  // namespace kivra
