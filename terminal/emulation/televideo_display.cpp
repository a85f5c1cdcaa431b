// Writing characters and attributes for the Televideo group: display_char, the attribute code
// conversion, embedded (space-taking) attribute fields and the line-drawing glyphs.
#include <algorithm>
#include <array>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Gives the cells of one row piece `attribute` up to the first field start, a block of cells
// at a time where the target offers it; the count given (`size` when there is none). `changed`
// notes whether any cell had another attribute.
size_t fill_field(Cell* cells, size_t size, uint8_t attribute, bool& changed) {
  // A local, not the caller's flag: the cell stores could alias that one, which would then be
  // read and written through memory for every cell.
  bool differs = false;
  size_t n = 0;
#if defined(__SSE2__)
  const __m128i attrs = _mm_set1_epi16(static_cast<short>(static_cast<uint16_t>(attribute) << 8));
  const __m128i chars = _mm_set1_epi16(0x00FF);
  for (; n + 8 <= size; n += 8) {
    auto* p = reinterpret_cast<__m128i*>(cells + n);
    const __m128i v = _mm_loadu_si128(p);
    if ((_mm_movemask_epi8(v) & 0xAAAA) != 0) break;  // the field-start bit of an attribute byte
    const __m128i out = _mm_or_si128(_mm_and_si128(v, chars), attrs);
    differs |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, out)) != 0xFFFF;
    _mm_storeu_si128(p, out);
  }
#endif
  for (; n < size; ++n) {
    if ((cells[n].attr & kAttrField) != 0) break;
    differs |= cells[n].attr != attribute;
    cells[n].attr = attribute;
  }
  changed |= differs;
  return n;
}

// The cells from (row, column) on, to the end of the row (or of the page when attributes run
// to the page end), take `attribute` up to the next field start. Gives the last row reached.
int fill_field_from(TerminalContext& context, const TelevideoState& state, int row, int column, uint8_t attribute,
                    bool& changed) {
  const int last_row = state.attribute_to_page_end ? kPageRows : row;
  const int columns = last_column(context);
  for (int r = row; r <= last_row; ++r) {
    const int first = r == row ? column : 1;
    if (first > columns) continue;
    const auto size = static_cast<size_t>(columns - first + 1);
    if (fill_field(context.screen_row(r) + (first - 1), size, attribute, changed) < size) return r;
  }
  return last_row;
}

void advance_after_write(TerminalContext& context, TelevideoState& state) {
  if (context.cursor_col < last_column(context)) {
    context.cursor_col = context.cursor_col + 1;
    return;
  }
  if (context.auto_wrap == 0) return;  // it stays on the last column
  context.cursor_col = 1;
  copy_out(state, kCr);
  copy_out(state, kLf);
  if (context.cursor_row < kPageRows) {
    context.cursor_row = context.cursor_row + 1;
    return;
  }
  if (context.scroll_mode != 0) {
    scroll_page_up(context);
  } else {
    context.cursor_row = 1;
  }
}

// Writes ch at the cursor without the graphics mapping.
void write_char(TerminalContext& context, TelevideoState& state, uint8_t ch) {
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

#if defined(__SSE2__)
// Writes up to 16 (or 8) bytes into as many cells when every byte is printable and no cell is
// a field start; else writes nothing. The cells keep their attribute unless `fixed`.
template <int kWidth>
bool write_block(Cell* cells, const uint8_t* bytes, uint8_t mask, bool fixed, uint8_t attribute) {
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, attr) == 1 && kAttrField == 0x80);
  constexpr int kAll = kWidth == 16 ? 0xFFFF : 0xFF;
  const __m128i raw = kWidth == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))
                                   : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
  const __m128i v = _mm_and_si128(raw, _mm_set1_epi8(static_cast<char>(mask)));
  // 32..125 is what is at most 93 after taking 32 away (unsigned).
  const __m128i span = _mm_set1_epi8(93);
  const __m128i off = _mm_sub_epi8(v, _mm_set1_epi8(32));
  if ((_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(off, span), span)) & kAll) != kAll) return false;
  auto* out = reinterpret_cast<__m128i*>(cells);
  const __m128i low = _mm_loadu_si128(out);
  const __m128i high = kWidth == 16 ? _mm_loadu_si128(out + 1) : _mm_setzero_si128();
  // The top bit of each attribute byte (the odd ones) is the field-start bit.
  if ((_mm_movemask_epi8(_mm_or_si128(low, high)) & 0xAAAA) != 0) return false;
  const __m128i attrs = fixed ? _mm_set1_epi8(static_cast<char>(attribute)) : _mm_setzero_si128();
  const __m128i keep = _mm_set1_epi16(fixed ? 0 : static_cast<short>(0xFF00));
  _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(low, keep), _mm_unpacklo_epi8(v, attrs)));
  if (kWidth == 16) _mm_storeu_si128(out + 1, _mm_or_si128(_mm_and_si128(high, keep), _mm_unpackhi_epi8(v, attrs)));
  return true;
}
#endif

// The start of a run of plain cell writes, a block at a time where the target offers it: the
// count written.
size_t write_blocks(Cell* cells, const uint8_t* bytes, size_t room, uint8_t mask, bool fixed, uint8_t attribute) {
  size_t n = 0;
#if defined(__SSE2__)
  while (room - n >= 16 && write_block<16>(cells + n, bytes + n, mask, fixed, attribute)) n += 16;
  if (room - n >= 8 && write_block<8>(cells + n, bytes + n, mask, fixed, attribute)) n += 8;
#else
  (void)cells, (void)bytes, (void)room, (void)mask, (void)fixed, (void)attribute;
#endif
  return n;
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
  const int row = context.cursor_row;
  const int column = context.cursor_col;
  const size_t room = std::min(bytes.size(), static_cast<size_t>(last_column(context) - column + 1));
  Cell* cells = &context.cell_at(row, column);
  const bool protect = context.protect_mode != 0;
  // The attribute write_char gives every cell, or none when each keeps its own.
  const bool fixed = protect || context.attribute_active != 0;
  const uint8_t attribute = protect ? context.protect_attribute : context.current_attribute;
  size_t n = 0;
  for (;;) {
    n += write_blocks(cells + n, bytes.data() + n, room - n, mask, fixed, attribute);
    for (; n < room; ++n) {
      const auto ch = static_cast<uint8_t>(bytes[n] & mask);
      if (ch < 32 || ch > 125 || (cells[n].attr & kAttrField) != 0) break;
      cells[n] = Cell{ch, fixed ? attribute : cells[n].attr};
    }
    if (n == room) break;
    const auto ch = static_cast<uint8_t>(bytes[n] & mask);
    if (ch < 32 || ch > 125) break;
    // A field start: overwriting it ends the field, as write_char does.
    const auto kept = static_cast<uint8_t>(cells[n].attr & ~kAttrField);
    remove_embedded_attribute(context, state, row, column + static_cast<int>(n));
    cells[n] = Cell{ch, fixed ? attribute : kept};
    ++n;
  }
  if (n == 0) return 0;
  const auto first = static_cast<std::ptrdiff_t>(map_offset(row, column));
  std::fill(context.protected_map.begin() + first, context.protected_map.begin() + first + static_cast<std::ptrdiff_t>(n),
            uint8_t{protect ? uint8_t{1} : uint8_t{0}});
  context.cursor_moved = kCursorMoved;
  draw_screen_run(context, row, column, column + static_cast<int>(n) - 1);
  copy_out_written(state.services, std::span<const Cell>(cells, n), bytes, mask);
  // Every character but the last moves one column on inside the row; the last may wrap.
  context.cursor_col = column + static_cast<int>(n) - 1;
  advance_after_write(context, state);
  return n;
}

void display_glyph(TerminalContext& context, TelevideoState& state, uint8_t ch) {
  write_char(context, state, line_drawing_glyph(member_of(context), ch));
}

void embedded_attribute(TerminalContext& context, TelevideoState& state, uint8_t code) {
  int row = context.cursor_row;
  int column = context.cursor_col;
  context.cell_at(row, column).attr = 0;
  write_char(context, state, ' ');
  context.cell_at(row, column).attr = kAttrField;
  uint8_t attribute = convert_attribute(code);
  int last_row = row;
  bool moved_on = context.cursor_row != row || context.cursor_col != column;
  bool changed = false;
  if (moved_on) last_row = fill_field_from(context, state, context.cursor_row, context.cursor_col, attribute, changed);
  // A field that already had this attribute looks as it did: only the cell written changed,
  // and write_char drew that, unless its write shifted the row or wrapped (maybe scrolled).
  const bool moved_cells = context.insert_mode != 0 || context.cursor_row != row || context.cursor_col < column;
  if (changed || moved_cells) redraw_rows(context, std::min(row, int{context.cursor_row}), std::max(last_row, row));
  context.attribute_active = 0;
}

void non_embedded_attribute(TerminalContext& context, uint8_t code) {
  context.current_attribute = convert_attribute(code);
  context.attribute_active = 1;
}

void remove_embedded_attribute(TerminalContext& context, const TelevideoState& state, int row, int column) {
  context.cell_at(row, column).attr = 0;
  bool changed = false;
  const int last_row = fill_field_from(context, state, row, column + 1, 0, changed);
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
