// Byte streams in, screens out, for every member of the Televideo group. Each case runs on
// every emulation type whose member it names, and each of those runs three times: the input
// whole, one byte per read, and split in the middle. Control bytes are written in octal
// (\033 is ESC) so that no escape swallows the letter after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/emulation_harness.h"

namespace kivra::testing {
namespace {

// Runs tables of byte streams through an emulation harness and compares the page, the cursor,
// chosen cell attributes and the parser's resting state with the values in each row. One
// parameterized body serves the tables below; a row's member mask selects the entries of
// group_types() it runs on, so the same bytes can stand in several rows with different results for
// different models. A new case needs only a table row whose mask matches at least one type.
struct AttrCheck {
  int row, col;
  uint8_t attr;
};

// The tables fill this by position, so a new field belongs at the end with a default; anywhere
// else it shifts the existing rows. The unnamed namespace keeps it apart from the different struct
// of the same name in viewpoint_adm_cases.h.
struct ScreenCase {
  // Becomes part of the gtest name through case_name, so it must be unique within its table and
  // hold only letters, digits and underscores.
  std::string name;
  uint16_t members;
  std::string input;
  std::vector<std::string> rows;  // rows 1.. ; the rest must be blank
  int cursor_row;
  int cursor_col;
  std::vector<AttrCheck> attrs = {};
  uint32_t features = kDefaultFeatures;
  // Handed to the harness as it is. Rows that leave it 0 start on 80 columns, and those that set 1
  // expect 132.
  uint32_t columns = 0;
};

// gtest prints a failing parameter with this operator, found because it shares the namespace of
// ScreenCase; without it the message would show raw bytes.
std::ostream& operator<<(std::ostream& os, const ScreenCase& c) { return os << c.name; }

std::string rep(char c, size_t n) { return std::string(n, c); }

// Rows 1..r, blank except row r.
std::vector<std::string> place(int r, const std::string& text) {
  // r must be at least 1: place(5, text) gives four blank rows and then the text, while 0 would
  // turn into a huge size.
  std::vector<std::string> rows(static_cast<size_t>(r - 1));
  rows.push_back(text);
  return rows;
}

constexpr uint16_t kAll = kAllMembers;
// Hazeltine is outside this mask: its ESC = takes the column first and counts from 0, so addresses
// written for these members would land elsewhere.
constexpr uint16_t kTWP = kTelevideo | kWyse | kPcTerm;
// On the 920 ESC j sets an attribute, as t920_attribute_commands shows, so it cannot stand for a
// reverse line feed in a case that includes that model.
constexpr uint16_t kNotT920 = kAllMembers & ~kT920;

class TelevideoGroupScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(TelevideoGroupScreen, Matches) {
  const ScreenCase& c = GetParam();
  int runs = 0;
  for (const GroupType& type : group_types()) {
    if ((type.member & c.members) == 0) continue;
    for (Split split : {Split::Whole, Split::ByteByByte, Split::Halves}) {
      SCOPED_TRACE(std::string(type.name) + ", " + split_name(split));
      // Built inside the innermost loop so that tab stops, modes and protection set by one run
      // cannot reach the next.
      Harness h(type.type, c.features, c.columns);
      h.feed(c.input, split);
      std::string diff = screen_diff(c.rows, h);
      EXPECT_TRUE(diff.empty()) << "screen differs:\n" << diff;
      EXPECT_EQ(h.context->cursor_row, c.cursor_row);
      EXPECT_EQ(h.context->cursor_col, c.cursor_col);
      for (const AttrCheck& a : c.attrs) {
        EXPECT_EQ(h.attr(a.row, a.col), a.attr) << "attribute at row " << a.row << ", column " << a.col;
      }
      // A matching screen is not enough: a parser still waiting for bytes here would swallow the
      // start of whatever came next. An input must therefore end on a complete sequence.
      EXPECT_TRUE(h.hooks->in_ground(*h.context));
      ++runs;
    }
  }
  // Without this a mask that matches no entry of group_types() would pass with nothing tested.
  EXPECT_GT(runs, 0) << "the case names no member";
}

std::string case_name(const ::testing::TestParamInfo<ScreenCase>& info) { return info.param.name; }

// ---- Every member ------------------------------------------------------------------------

const std::vector<ScreenCase> kSharedCases = {
    {"text_cr_lf", kAll, "AB\r\nC", {"AB", "C"}, 2, 2},
    {"backspace_then_overwrite", kAll, "ABC\b\bX", {"AXC"}, 1, 3},
    {"auto_wrap_at_last_column", kAll, rep('x', 80) + "Y", {rep('x', 80), "Y"}, 2, 2},
    {"no_wrap_stays_in_last_column", kAll, rep('x', 80) + "YZ", {rep('x', 79) + "Z"}, 1, 80, {}, kFeatureScroll},
    {"line_feed_on_row_24_scrolls", kAll, "A\r\nB" + rep('\n', 23), {"B"}, 24, 2},
    {"line_feed_on_row_24_homes_without_scroll", kAll, "A\r\nB" + rep('\n', 23), {"A", "B"}, 1, 1, {}, kFeatureAutoWrap},
    {"home_and_newline", kAll, "ABC\036X\037Y", {"XBC", "Y"}, 2, 2},
    {"tab_stop_set_and_used", kAll, "ABCDE\0331\r\tX", {"ABCDEX"}, 1, 7},
    {"tab_stop_cleared", kWyse | kHazeltine | kPcTerm, "ABCDE\0331\0332\r\tX", {"ABCDE", "X"}, 2, 2},
    {"back_tab_to_column_1", kAll, "ABCDE\0331\r\t\033I", {"ABCDE"}, 1, 1},
    {"back_tab_in_column_1_moves_up", kAll, "A\r\nB\r\033I", {"A", "B"}, 1, 1},
    {"insert_character", kAll, "ABCD\r\033QX", {"XABCD"}, 1, 2},
    {"delete_character", kAll, "ABCD\r\033W", {"BCD"}, 1, 1},
    {"delete_row", kAll, "A\r\nB\036\033R", {"B"}, 1, 1},
    {"erase_to_page_end_with_clear_char", kAll, "ABCD\r\nEFGH\036A\033y", {"A"}, 1, 2},
    {"insert_mode_on_and_off", kAll, "ABC\r\033qXY\033r Z", {"XY ZC"}, 1, 5},
    {"unknown_pair_ignored_next_byte_normal", kTWP, "A\033JB", {"AB"}, 1, 3},
    {"nul_dropped_everywhere", kTWP, std::string("A\0\033=\0  B", 8), {"B"}, 1, 2},
    {"text_run_across_the_turn_budget", kAll, rep('x', 1100), [] {
       std::vector<std::string> rows(13, rep('x', 80));
       rows.push_back(rep('x', 60));
       return rows;
     }(), 14, 61},
    {"lead_in_on_the_last_byte_of_a_turn", kTWP, rep('x', 999) + "\033=  Y", [] {
       std::vector<std::string> rows(12, rep('x', 80));
       rows[0][0] = 'Y';
       rows.push_back(rep('x', 39));
       return rows;
     }(), 1, 2},
};
// The scroll pair sends 23 line feeds from row 2: 22 reach row 24 and the last one scrolls A away
// or, without Scroll, homes. 1100 characters fill 13 rows of 80 and 60 cells of row 14. After 999
// characters ESC is byte 1000, and the sequence must survive a break there. The input with NULs
// needs its explicit length of 8, since a plain literal would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(TelevideoGroup, TelevideoGroupScreen, ::testing::ValuesIn(kSharedCases), case_name);

// ---- Televideo, Wyse and PC-Term ---------------------------------------------------------

const std::vector<ScreenCase> kTelevideoCases = {
    {"address_corners_and_row_25_ignored", kTWP, "\033=  A\033=7o\033=8 ", {"A"}, 24, 80},
    {"address_132_form_ignored_in_80_columns", kTWP, "\033= ~S", {}, 1, 1},
    {"address_132_form", kTWP, "\033= ~S", {}, 1, 132, {}, kDefaultFeatures, 1},
    {"sub_clears_screen", kTWP, "ABC\r\nD\032", {}, 1, 1},
    {"erase_to_line_end", kTWP, "ABCD\b\b\033T", {"AB"}, 1, 3},
    {"erase_to_page_end", kTWP, "ABCD\r\nEFGH\036\f\033Y", {"A"}, 1, 2},
    {"insert_line", kTWP, "A\r\nB\036\033E", {"", "A", "B"}, 1, 1},
    {"vt_moves_up", kTWP, "A\r\nB\vC", {"AC", "B"}, 1, 3},
    {"vt_stops_at_row_1", kTelevideo | kPcTerm, "A\v\vB", {"AB"}, 1, 3},
    {"protected_cells_skipped_after_write", kTWP, "AB\033)PP\033(\036\033&XY", {"XYPP"}, 1, 5},
    {"protected_home_settles_forward", kTWP, "\033)P\033(\033&\036", {"P"}, 1, 2},
    {"write_into_protected_cell_unprotects_it", kTWP, "\033)P\033(\bQ\033&\036", {"Q"}, 1, 1},
    {"protected_tab_to_next_field", kTWP, "AB\033)PP\033(CD\036\033&\t", {"ABPPCD"}, 1, 5},
    {"protected_erase_line_stops_at_protected", kTWP, "AB\033)PP\033(CD\036\033&\033T", {"  PPCD"}, 1, 1},
    {"reverse_line_feed_moves_protected_flags", kTWP & ~kT920, "\033)P\033(\033j\033&\033=! X", {"", "PX"}, 2, 3},
    {"protected_clear_keeps_protected", kTWP, "AB\033)PP\033(CD\033&\033:", {"  PP"}, 1, 1},
    {"clear_unprotects_everything", kTWP, "\033)P\033(\033,\033&\036X", {"X"}, 1, 2},
    {"mode_132_columns_then_wide_address", kTelevideo | kPcTerm, "\033.;\033= ~3", {}, 1, 100},
    {"wyse_mode_132_columns_then_wide_address", kWyse, "\033`;\033= ~3", {}, 1, 100},
    {"c1_byte_is_lead_in_and_byte", kTWP, "ABC\r\227", {"BC"}, 1, 1},
    {"mode_80_columns_pulls_cursor_in", kTelevideo | kPcTerm, "\033.;\033= ~3\033.:", {}, 1, 80},
};
// An address byte is the position plus 31, row first: '7' (55) is row 24 and 'o' (111) column 80,
// while '8' gives row 25 and is ignored. A '~' before the column byte adds 80, so "~S" is 83 - 31
// + 80 = 132 and "~3" is 100. A C1 byte stands for ESC and the byte less 64: octal 227 (151)
// becomes 'W' (87), which deletes a character.
INSTANTIATE_TEST_SUITE_P(Televideo, TelevideoGroupScreen, ::testing::ValuesIn(kTelevideoCases), case_name);

const std::vector<ScreenCase> kTelevideoModelCases = {
    {"tab_stays_without_stop", kT910 | kT920 | kT925, "AB\t", {"AB"}, 1, 3},
    {"t920_attribute_commands", kT920, "\033jA\033kB\033lC\033mD", {"ABCD"}, 1, 5, {{1, 1, 0x02}, {1, 2, 0}, {1, 3, 0x08}, {1, 4, 0}}},
    {"reverse_line_feed_on_row_1_scrolls_down", kNotT920 & ~kHazeltine, "A\r\nB\033=7 Z\036\f\033jC", {" C", "A", "B"},
     1, 3, {{1, 1, kAttrLow}, {2, 1, 0}}},
    {"reverse_line_feed_on_row_1_scrolls_down_hazeltine", kHazeltine, "A\r\nB\033=\001\027Z\036\020\033jC",
     {" C", "A", "B"}, 1, 3, {{1, 1, kAttrLow}, {2, 1, 0}}},
    {"reverse_line_feed_below_row_1_moves_up", kNotT920, "A\r\nB\033jC", {"AC", "B"}, 1, 3},
    {"t910_row_then_column", kT910, "\033[%\033]*X", place(6, "          X"), 6, 12},
    {"decimal_address", kT910 | kT920 | kT925 | kT950, "\033d5R10CX", place(5, "         X"), 5, 11},
    {"decimal_address_row_out_of_range", kT910 | kT920 | kT925 | kT950, "\033d25R1CX", {"X"}, 1, 2},
    {"syn_moves_down", kT925 | kT950 | kT955 | kPcTerm, "A\026B", {"A", " B"}, 2, 3},
    {"syn_ignored_on_910", kT910 | kT920, "A\026B", {"AB"}, 1, 3},
    {"can_erases_line_on_950", kT950 | kT955, "ABCD\b\b\030", {"AB"}, 1, 3},
    {"graphics_mode_glyphs", kT910 | kT920 | kT925, "\033$0q\033%0", {"\x86\x84" "0"}, 1, 4},
    {"graphics_mode_glyphs_950", kT950 | kT955, "\033$AW\033%A", {"\x84\x8f" "A"}, 1, 4},
    {"blank_column_down", kT910 | kT920 | kT925 | kWyse | kPcTerm, "AB\r\nCD\036\033V", {" B", " D"}, 1, 1},
    {"t950_zero_reads_one_or_three_more", kT950 | kT955, "\0330" "1ZA\0330WXYZB", {"AB"}, 1, 3},
    {"t950_braces_discard_four", kT950, "\033{abcdA\033}efghB", {"AB"}, 1, 3},
    {"brace_homes", kT910 | kT920 | kT925 | kT955 | kWyse, "AB\033{C", {"CB"}, 1, 2},
    {"bar_discards_one_or_two", kT910 | kT920 | kT925, "\033|1xA\033|yB", {"AB"}, 1, 3},
    {"backslash_discards_two", kT910 | kT920 | kT925 | kPcTerm, "\033\\xyA", {"A"}, 1, 2},
    {"backslash_discards_one", kT950 | kT955, "\033\\xA", {"A"}, 1, 2},
    {"z_discards_one", kTelevideo | kWyse | kHazeltine, "\033ZxA", {"A"}, 1, 2},
    {"fill_char_then_erase", kT955, "ABC\r\033e*\033[J", {rep('*', 80)}, 1, 1},
    {"stratus_reset_keeps_screen", kT955, "AB\033~0C", {"ABC"}, 1, 4},
    {"tab_stops_every_8_at_power_up", kT950 | kT955, "AB\tC\tD", {"AB      C       D"}, 1, 18},
    {"tab_stops_every_8_after_reset", kT955, "\0333\033~0\tX", {"        X"}, 1, 10},
    {"attribute_takes_a_cell", kT910 | kT920 | kT925 | kT950, "AB\033G4CD\033G0E", {"AB CD E"}, 1, 8,
     {{1, 3, kAttrField}, {1, 4, kAttrInverse}, {1, 5, kAttrInverse}, {1, 6, kAttrField}, {1, 7, 0}}},
    {"text_over_a_field_start_ends_the_field", kT910 | kT920 | kT925 | kT950, "AB\033G4CDEF\rXYZ", {"XYZCDEF"}, 1, 4,
     {{1, 3, 0}, {1, 4, 0}, {1, 7, 0}}},
    {"long_text_over_a_field_start_ends_the_field", kT910 | kT920 | kT925 | kT950,
     "AB\033G4CDEFGHIJKLMNOPQRS\r0123456789abcdefgh", {"0123456789abcdefghRS"}, 1, 19,
     {{1, 3, 0}, {1, 4, 0}, {1, 20, 0}, {1, 30, 0}}},
    {"long_text_inside_a_field_keeps_its_attribute", kT910 | kT920 | kT925 | kT950, "\033G4\033= !" + rep('x', 17),
     {" " + rep('x', 17)}, 1, 19, {{1, 1, kAttrField}, {1, 2, kAttrInverse}, {1, 18, kAttrInverse}, {1, 19, kAttrInverse}}},
    {"attribute_takes_no_cell_on_955", kT955, "AB\033G4CD\033G0E", {"ABCDE"}, 1, 6,
     {{1, 2, 0}, {1, 3, kAttrInverse}, {1, 4, kAttrInverse}, {1, 5, 0}}},
};
// Where an attribute takes a cell, the field start sits in column 3 after AB and the text moves on
// by one. Overwriting that start must clear the whole field: 18 characters from column 1 leave R
// and S in columns 19 and 20, and columns 20 and 30 must both read 0. Glyph literals are split, as
// in "\x86\x84" "0", because a hex escape takes in the hex digits after it.
INSTANTIATE_TEST_SUITE_P(TelevideoModels, TelevideoGroupScreen, ::testing::ValuesIn(kTelevideoModelCases), case_name);

// ---- The 955's CSI forms -----------------------------------------------------------------

const std::vector<ScreenCase> kCsiCases = {
    {"c1_csi_2J_erases_cursor_row", kT955, "AAA\r\nBBB\2332J", {"AAA"}, 2, 4},
    {"c1_csi_2K_clears_screen", kT955, "AAA\r\nBBB\2332K", {}, 1, 1},
    {"csi_5B_moves_down_keeps_column", kT955, "AB\033[5B", {"AB"}, 6, 3},
    {"csi_A_stops_at_row_1", kT955, "\033[3BX\033[9A", place(4, "X"), 1, 2},
    {"csi_position", kT955, "\033[5;10HX", place(5, "         X"), 5, 11},
    {"csi_position_out_of_range_clamps", kT955, "\033[30;200H", {}, 24, 80},
    {"csi_H_without_separator_homes", kT955, "AB\033[5HC", {"CB"}, 1, 2},
    {"csi_insert_characters", kT955, "ABC\r\033[2@", {"  ABC"}, 1, 1},
    {"csi_delete_characters", kT955, "ABCD\r\033[2P", {"CD"}, 1, 1},
    {"csi_insert_lines", kT955, "A\036\033[2L", {"", "", "A"}, 1, 1},
    {"csi_delete_lines", kT955, "A\r\nB\r\nC\036\033[2M", {"C"}, 1, 1},
    {"csi_right_and_left", kT955, "\033[5CX\033[3DY", {"   Y X"}, 1, 5},
    {"csi_private_mode_7_auto_wrap_off", kT955, "\033[?7l" + rep('x', 81), {rep('x', 80)}, 1, 80},
    {"csi_mode_3_selects_132_columns", kT955, "\033[3h\033[1;120HX", {rep(' ', 119) + "X"}, 1, 121},
    {"csi_unknown_final_ignored", kT955, "A\033[5zB", {"AB"}, 1, 3},
};
// J works on the cursor row and K on the page, the reverse of ANSI, and 2K also homes. CSI H
// clamps its numbers, so 30;200 ends at row 24, column 80, whereas ESC = and ESC d ignore a row of
// 25. Without the ';' a 5H simply homes.
INSTANTIATE_TEST_SUITE_P(Televideo955, TelevideoGroupScreen, ::testing::ValuesIn(kCsiCases), case_name);

// ---- Wyse 50 -----------------------------------------------------------------------------

const std::vector<ScreenCase> kWyseCases = {
    {"tab_wraps_without_stop", kWyse | kHazeltine | kPcTerm, "AB\t", {"AB"}, 2, 1},
    {"embedded_attribute_takes_a_cell", kWyse, "123456789\033G4ABC", {"123456789 ABC"}, 1, 14,
     {{1, 9, 0}, {1, 10, 0x80}, {1, 11, 0x02}, {1, 13, 0x02}, {1, 14, 0x02}, {2, 1, 0x02}}},
    {"embedded_attribute_to_row_end_only", kWyse, "\033e3AB\033G8C", {"AB C"}, 1, 5, {{1, 3, 0x80}, {1, 80, 0x08}, {2, 1, 0}}},
    {"embedded_attribute_stops_at_next_field", kWyse, "\033= $\033G8\033=  \033G4", {}, 1, 2,
     {{1, 1, 0x80}, {1, 2, 0x02}, {1, 4, 0x02}, {1, 5, 0x80}, {1, 6, 0x08}}},
    {"wyse60_attribute_takes_no_cell", kWyse, "123456789\033G4ABC", {"123456789ABC"}, 1, 13,
     {{1, 10, 0x02}, {1, 12, 0x02}, {1, 13, 0}}, kDefaultFeatures | kFeatureWyse60Attr},
    {"overwriting_field_start_removes_field", kWyse, "ABC\033G4DEF\036\f\f\fX", {"ABCXDEF"}, 1, 5,
     {{1, 4, 0}, {1, 5, 0}, {1, 7, 0}, {2, 1, 0}}},
    {"wyse_mode_selects_wyse60_attributes", kWyse, "\033e1\033G4A", {"A"}, 1, 2, {{1, 1, 0x02}}},
    {"fill_screen", kWyse | kHazeltine, "AB\033.X",
     std::vector<std::string>(24, rep('X', 80)), 1, 3},
    {"decimal_address_wyse", kWyse | kHazeltine, "\033a5R10CX", place(5, "         X"), 5, 11},
    {"decimal_address_column_past_80_goes_to_the_last_column", kWyse | kHazeltine, "\033a1R100CX", {rep(' ', 79) + "X"}, 2, 1},
    {"decimal_address_column_100_in_132_columns", kWyse | kHazeltine, "\033a1R100CX", {rep(' ', 99) + "X"}, 1, 101, {},
     kDefaultFeatures, 1},
    {"decimal_address_column_133_ignored", kWyse | kHazeltine, "\033a1R133CX", {"X"}, 1, 2},
    {"vt_on_row_1_wraps_to_row_24", kWyse, "A\v\vB", [] {
       auto rows = place(23, " B");
       rows[0] = "A";
       return rows;
     }(), 23, 3},
    {"clear_all_tab_stops", kWyse, "ABCDE\0331\0330\r\t", {"ABCDE"}, 2, 1},
    {"wyse_graphics_on_off", kWyse, "\033H\002" "1\033H\003" "1\033Hq", {"\x84" "1\x84"}, 1, 4},
    {"wyse_discards", kWyse, "\033AxyA\033x1yB\033xzC\033cxD\033dxE\033wxF\033m0\001xG", {"ABCDEFG"}, 1, 8},
    {"scroll_off_then_line_feed_homes", kWyse | kT910, "\033N\033=7 X\n", place(24, "X"), 1, 1},
    {"text_run_stops_at_a_field_start", kWyse, "ABC\033G4DEF\036WXYZ", {"WXYZDEF"}, 1, 5,
     {{1, 3, 0}, {1, 4, 0}, {1, 5, 0}, {1, 7, 0}}},
};
// With embedded attributes 0x80 marks the field start, and the attribute runs on past the row end;
// after ESC e 3 it stops at column 80. In the two-field case '$' puts one start in column 5, so
// columns 2 to 4 read 0x02 and column 6 reads 0x08. An X written over a start removes it, and the
// cells behind it, row 2 included, go back to 0.
INSTANTIATE_TEST_SUITE_P(Wyse50, TelevideoGroupScreen, ::testing::ValuesIn(kWyseCases), case_name);

// ---- Hazeltine 1500 and Zentec -----------------------------------------------------------

constexpr uint32_t kHazeltineEsc = kDefaultFeatures | kFeatureHazeltineEsc;

// Addresses here are column first and count from 0: octal 051 (41) and 004 give column 42, row 5,
// and X leaves the cursor in column 43. A byte of 96 counts as 0, so 96, 96 is home.
const std::vector<ScreenCase> kHazeltineCases = {
    {"tilde_home", kHazeltine, "AB~\022C", {"CB"}, 1, 2},
    {"tilde_address_96_96_is_home", kHazeltine, "AB~\021\140\140C", {"CB"}, 1, 2},
    {"tilde_address_column_first", kHazeltine, "~\021\051\004X", place(5, rep(' ', 41) + "X"), 5, 43},
    {"esc_address_uses_hazeltine_coding", kHazeltine, "\033=\051\004X", place(5, rep(' ', 41) + "X"), 5, 43},
    {"tilde_insert_line", kHazeltine, "A\r\nB\036~\032", {"", "A", "B"}, 1, 1},
    {"tilde_delete_row", kHazeltine, "A\r\nB\036~\023", {"B"}, 1, 1},
    {"tilde_down_and_up", kHazeltine, "A~\013B~\014C", {"A C", " B"}, 1, 4},
    {"tilde_si_erases_line_on_1500", kHz1500, "ABCD\b\b~\017", {"AB"}, 1, 3},
    {"tilde_si_does_nothing_on_zentec", kZentec, "ABCD\b\b~\017", {"ABCD"}, 1, 3},
    {"tilde_can_erases_page_on_1500", kHz1500, "AB\r\nCD\036~\030", {}, 1, 1},
    {"tilde_protect_and_clear_unprotected", kHazeltine, "~\031PP~\037AB~\035", {"PP"}, 1, 3},
    {"tilde_unknown_command_ignored", kHazeltine, "A~QB", {"AB"}, 1, 3},
    {"dle_moves_right", kHazeltine, "AB\020\020C", {"AB  C"}, 1, 6},
    {"tilde_shown_with_hazeltine_esc", kHazeltine, "AB~\022C", {"AB~C"}, 1, 5, {}, kHazeltineEsc},
    {"esc_takes_hazeltine_commands_with_hazeltine_esc", kHazeltine, "AB\033\022C", {"CB"}, 1, 2, {}, kHazeltineEsc},
    {"esc_control_ignored_without_hazeltine_esc", kHazeltine, "AB\033\022C", {"ABC"}, 1, 4},
    {"esc_space_routes_to_hazeltine_table", kHazeltine, "A\033 B", {"AB"}, 1, 3, {}, kHazeltineEsc},
    {"non_embedded_attribute", kHazeltine, "\033g4AB", {"AB"}, 1, 3, {{1, 1, 0x02}, {1, 2, 0x02}}},
    {"embedded_attribute", kHazeltine, "AB\033G4C", {"AB C"}, 1, 5, {{1, 3, 0x80}, {1, 4, 0x02}}},
    {"c1_byte_goes_through_tilde_lead_in", kHazeltine, "AB\222C", {"ABC"}, 1, 4},
};
// kFeatureHazeltineEsc moves the command lead-in from '~' to ESC, so '~' then prints and the DC2
// after it leaves no mark. A C1 byte goes to the '~' commands: octal 222 becomes 'R', which does
// nothing there, so ABC stays, while ESC R would have deleted the row.
INSTANTIATE_TEST_SUITE_P(Hazeltine, TelevideoGroupScreen, ::testing::ValuesIn(kHazeltineCases), case_name);

// ---- PC-Term -----------------------------------------------------------------------------

const std::vector<ScreenCase> kPcTermCases = {
    {"full_reset_clears", kPcTerm, "ABC\r\n\033\034", {}, 1, 1},
    {"attribute_takes_no_cell", kPcTerm, "\033G4AB\033G0C", {"ABC"}, 1, 4, {{1, 1, 0x02}, {1, 2, 0x02}, {1, 3, 0}}},
    {"insert_mode_by_esc_Z", kPcTerm, "ABC\r\033ZX", {"XABC"}, 1, 2},
    {"auto_wrap_off_and_on", kPcTerm, "\0330" + rep('x', 81) + "\033~Y", {rep('x', 79) + "Y"}, 2, 1},
    {"toggle_scroll_then_line_feed_homes", kPcTerm, "\033H\033=7 X\n", place(24, "X"), 1, 1},
    {"newline_on_cr", kPcTerm, "\0338A\rB\0339\rC", {"A", "C"}, 2, 2},
    {"discard_up_to_cr", kPcTerm, "A\033]junk\rB", {"AB"}, 1, 3},
    {"discard_up_to_em", kPcTerm, "A\033]junk\031B", {"AB"}, 1, 3},
};
// The CR or EM that ends an ESC ] string is dropped with it, so B lands beside A and not over it.
// With auto wrap off the 81st x stays in column 80; once ESC ~ turns it on, Y replaces that x and
// the cursor wraps to row 2.
INSTANTIATE_TEST_SUITE_P(PcTerm, TelevideoGroupScreen, ::testing::ValuesIn(kPcTermCases), case_name);

// ---- The CAN sequence (ZMODEM auto-start) ------------------------------------------------

constexpr uint16_t kCanMembers = kT910 | kT920 | kT925 | kHazeltine | kPcTerm;

// The B and 0 that may follow a CAN are held back, and when the sequence breaks they are shown
// without the CAN. A control byte directly after CAN is shown as a character, but after CAN B it
// acts: the CR in the last case returns to column 1 once the held B is out. The byte-by-byte run
// checks that held bytes survive between reads.
const std::vector<ScreenCase> kCanCases = {
    {"can_other_byte_shown", kCanMembers, "\030X", {"X"}, 1, 2},
    {"can_control_byte_after_can_shown", kCanMembers, "AB\030\rC", {"AB\rC"}, 1, 5},
    {"can_held_bytes_shown_when_sequence_breaks", kCanMembers, "\030B0Z", {"B0Z"}, 1, 4},
    {"can_held_byte_shown_after_one", kCanMembers, "\030BQ", {"BQ"}, 1, 3},
    {"can_control_byte_acts_normally", kCanMembers, "AB\030B\r", {"ABB"}, 1, 1},
};
// The 950 and 955 are not in kCanMembers: there CAN erases to the line end.
INSTANTIATE_TEST_SUITE_P(TelevideoCan, TelevideoGroupScreen, ::testing::ValuesIn(kCanCases), case_name);

}  // namespace
}  // namespace kivra::testing
