// Writing characters and attributes for the Televideo group: display_char, the attribute code
// conversion, embedded (space-taking) attribute fields and the line-drawing glyphs.
#include <algorithm>
#include <array>

#include "terminal/emulation/televideo_internal.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"

namespace kivra::tvg {
namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

// The 950 and 955 line-drawing set for "A".."_".
constexpr std::array<uint8_t, 31> kGlyphs950 = {132, 139, 131, 138, 132, 139, 131, 138, 137, 129, 136,
                                                130, 135, 134, 133, 175, 95,  4,   32,  32,  32,  32,
                                                143, 144, 142, 141, 32,  128, 32,  32,  140};
// The set of the other members for "0".."?".
constexpr std::array<uint8_t, 16> kGlyphsOther = {134, 132, 139, 131, 135, 138, 129, 140,
                                                  137, 130, 136, 153, 155, 133, 156, 154};

int last_column(const TerminalContext& context) { return std::clamp(int{context.columns}, 1, kRowCells); }

size_t map_offset(int row, int column) {
  return static_cast<size_t>(row - 1) * kRowCells + static_cast<size_t>(column - 1);
}

// The cells from (row, column) on to the end of the row, or of the page when attributes run
// to the page end, as long as `visit` returns true. Gives the last row visited.
template <typename Visit>
int walk_field(TerminalContext& context, const TelevideoState& state, int row, int column, Visit visit) {
  int last_row = state.attribute_to_page_end ? kPageRows : row;
  int r = row;
  for (; r <= last_row; ++r) {
    for (int c = r == row ? column : 1; c <= last_column(context); ++c) {
      if (!visit(context.cell_at(r, c))) return r;
    }
  }
  return std::min(r, last_row);
}

void advance_after_write(TerminalContext& context, TelevideoState& state) {
  if (++context.cursor_col <= last_column(context)) return;
  if (context.auto_wrap == 0) {
    context.cursor_col = last_column(context);
    return;
  }
  context.cursor_col = 1;
  copy_out(state, kCr);
  copy_out(state, kLf);
  if (++context.cursor_row <= kPageRows) return;
  context.cursor_row = kPageRows;
  if (context.scroll_mode != 0) {
    scroll_page_up(context);
  } else {
    context.cursor_row = 1;
  }
}

// Writes ch at the cursor without the graphics mapping.
void write_char(TerminalContext& context, TelevideoState& state, uint8_t ch) {
  context.cursor_row = std::clamp(int{context.cursor_row}, 1, kPageRows);
  context.cursor_col = std::clamp(int{context.cursor_col}, 1, last_column(context));
  context.cursor_moved = kCursorMoved;
  int row = context.cursor_row;
  int column = context.cursor_col;
  bool protect = context.protect_mode != 0;
  // A kept attribute never carries the field-start bit: overwriting a field start ends it.
  uint8_t attribute = protect                          ? context.protect_attribute
                      : context.attribute_active != 0 ? context.current_attribute
                                                      : static_cast<uint8_t>(context.cell_at(row, column).attr & ~kAttrField);
  if (context.insert_mode != 0) insert_char(context);
  if ((context.cell_at(row, column).attr & kAttrField) != 0) remove_embedded_attribute(context, state, row, column);
  context.cell_at(row, column) = Cell{ch, attribute};
  if (is_protected(context, row, column) != protect) set_protected(context, row, column, protect);
  draw_screen_cell(context, row, column);
  copy_out(state, ch);
  advance_after_write(context, state);
  // The advance leaves the cursor on the page; only protected cells can move it further.
  if (context.protect_enabled != 0) settle_forward(context);
}

// What write_run needs to stand for write_char: no graphics mapping, no insert, and no
// protected cells the cursor would have to skip.
bool plain_writes(const TerminalContext& context, const TelevideoState& state) {
  return !state.graphics_mode && context.insert_mode == 0 && context.protect_enabled == 0;
}

}  // namespace

uint8_t convert_attribute(uint8_t code) {
  uint8_t attribute = 0;
  if ((code & 0x01) != 0) attribute |= kAttrBlank;
  if ((code & 0x02) != 0) attribute |= kAttrBlink;
  if ((code & 0x04) != 0) attribute |= kAttrInverse;
  if ((code & 0x08) != 0) attribute |= kAttrUnderline;
  if ((code & 0x40) != 0) attribute |= kAttrLow;
  return attribute;
}

uint8_t line_drawing_glyph(uint16_t member, uint8_t ch) {
  if ((member & (kT950 | kT955)) != 0) {
    return ch >= 'A' && ch <= '_' ? kGlyphs950[static_cast<size_t>(ch - 'A')] : uint8_t{32};
  }
  if (ch > 'p') ch = static_cast<uint8_t>(ch - 64);
  if (ch > 'P') ch = static_cast<uint8_t>(ch - 32);
  return ch >= '0' && ch <= '?' ? kGlyphsOther[static_cast<size_t>(ch - '0')] : uint8_t{32};
}

void display(TerminalContext& context, TelevideoState& state, uint8_t ch) {
  if (state.graphics_mode) ch = line_drawing_glyph(member_of(context), ch);
  write_char(context, state, ch);
}

size_t write_run(TerminalContext& context, TelevideoState& state, std::span<const uint8_t> bytes, uint8_t mask) {
  if (!plain_writes(context, state)) return 0;
  context.cursor_row = std::clamp(int{context.cursor_row}, 1, kPageRows);
  context.cursor_col = std::clamp(int{context.cursor_col}, 1, last_column(context));
  const int row = context.cursor_row;
  const int column = context.cursor_col;
  const size_t room = std::min(bytes.size(), static_cast<size_t>(last_column(context) - column + 1));
  Cell* cells = &context.cell_at(row, column);
  const bool protect = context.protect_mode != 0;
  // The attribute write_char gives every cell, or none when each keeps its own.
  const bool fixed = protect || context.attribute_active != 0;
  const uint8_t attribute = protect ? context.protect_attribute : context.current_attribute;
  size_t n = 0;
  // A field start stops the run: overwriting it ends the field (write_char does that).
  for (; n < room; ++n) {
    const auto ch = static_cast<uint8_t>(bytes[n] & mask);
    if (ch < 32 || ch > 125 || (cells[n].attr & kAttrField) != 0) break;
    cells[n] = Cell{ch, fixed ? attribute : cells[n].attr};
  }
  if (n == 0) return 0;
  const auto first = static_cast<std::ptrdiff_t>(map_offset(row, column));
  std::fill(context.protected_map.begin() + first, context.protected_map.begin() + first + static_cast<std::ptrdiff_t>(n),
            uint8_t{protect ? uint8_t{1} : uint8_t{0}});
  context.cursor_moved = kCursorMoved;
  draw_screen_run(context, row, column, column + static_cast<int>(n) - 1);
  copy_out_run(state.services, std::span<const Cell>(cells, n));
  // Every character but the last moves one column on inside the row; the last may wrap.
  context.cursor_col = column + static_cast<int>(n) - 1;
  advance_after_write(context, state);
  return n;
}

void display_glyph(TerminalContext& context, TelevideoState& state, uint8_t ch) {
  write_char(context, state, line_drawing_glyph(member_of(context), ch));
}

void embedded_attribute(TerminalContext& context, TelevideoState& state, uint8_t code) {
  context.cursor_row = std::clamp(int{context.cursor_row}, 1, kPageRows);
  context.cursor_col = std::clamp(int{context.cursor_col}, 1, last_column(context));
  int row = context.cursor_row;
  int column = context.cursor_col;
  context.cell_at(row, column).attr = 0;
  write_char(context, state, ' ');
  context.cell_at(row, column).attr = kAttrField;
  uint8_t attribute = convert_attribute(code);
  int last_row = row;
  bool moved_on = context.cursor_row != row || context.cursor_col != column;
  if (moved_on) {
    last_row = walk_field(context, state, context.cursor_row, context.cursor_col, [&](Cell& cell) {
      if ((cell.attr & kAttrField) != 0) return false;
      cell.attr = attribute;
      return true;
    });
  }
  redraw_rows(context, std::min(row, int{context.cursor_row}), std::max(last_row, row));
  context.attribute_active = 0;
}

void non_embedded_attribute(TerminalContext& context, uint8_t code) {
  context.current_attribute = convert_attribute(code);
  context.attribute_active = 1;
}

void remove_embedded_attribute(TerminalContext& context, const TelevideoState& state, int row, int column) {
  bool first = true;
  int last_row = walk_field(context, state, row, column, [&](Cell& cell) {
    if (!first && (cell.attr & kAttrField) != 0) return false;
    first = false;
    cell.attr = 0;
    return true;
  });
  redraw_rows(context, row, last_row);
}

void set_unprotected_attributes(TerminalContext& context, uint8_t code) {
  uint8_t attribute = convert_attribute(code);
  for (int row = 1; row <= kPageRows; ++row) {
    for (int column = 1; column <= last_column(context); ++column) {
      if (!is_protected(context, row, column)) context.cell_at(row, column).attr = attribute;
    }
  }
  redraw_rows(context, 1, kPageRows);
}

}  // namespace kivra::tvg
