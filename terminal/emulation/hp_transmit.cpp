// What Enter (and ESC d) transmits in each mode: a line, a field, a page or every unprotected
// field of a form. The bytes are gathered first and sent in one piece, so a transmission is
// never interleaved with key bytes.
#include <algorithm>
#include <string>

#include "terminal/emulation/hp_family.h"

namespace kivra {
namespace {

constexpr char kCr = '\r', kLf = '\n';

// Collects one transmission. It refers to the live context rather than copying it, so end_of_line
// follows the current cr_to_crlf, and the context must outlive it.
struct Gather {
  const TerminalContext& context;
  std::string out;
  void end_of_line() {
    out += kCr;
    if (context.cr_to_crlf != 0) out += kLf;
  }
};

// The line of the cursor's memory row from column `from`; the cursor goes to the terminator
// sent, or to column 1 (with a line feed under CR->CR-LF).
void send_line(TerminalContext& c, HpState& s, Gather& g, int from) {
  const Cell* row = hp_memory_row(c, s, hp_cursor_memory_row(c));
  int stopped_at = 0;
  // The clamp turns a start column of 0 into 1. The block terminator is sent along with the text
  // before the loop stops, and a missing row sends just the line end.
  for (int col = std::clamp(from, 1, kHpColumns); row != nullptr && col <= kHpColumns; ++col) {
    g.out += static_cast<char>(row[col - 1].ch);
    if (row[col - 1].ch == s.block_terminator) {
      stopped_at = col;
      break;
    }
  }
  g.end_of_line();
  if (stopped_at != 0) {
    c.cursor_col = stopped_at;
    return;
  }
  c.cursor_col = 1;
  if (c.cr_to_crlf != 0) hp_line_feed(c, s);
}

// Sends from the cursor to the end of its field. From a protected column it first moves to the
// next field: cursor at 5 and a field at 10 to 14 sends columns 10 to 14 and leaves the cursor at
// 15.
void send_field(TerminalContext& c, HpState& s, Gather& g) {
  const int m = hp_cursor_memory_row(c);
  int col = c.cursor_col;
  if (!hp_unprotected(s, m, col)) {
    const CellPosition next = hp_find_next_field(s, m, col);
    // A next field on another row is not sent; the host gets the block terminator and a line end,
    // and the cursor stays put.
    if (next.row != m) {
      g.out += static_cast<char>(s.block_terminator);
      return g.end_of_line();
    }
    col = next.col;
  }
  const Cell* row = hp_memory_row(c, s, m);
  for (; row != nullptr && col <= kHpColumns && hp_unprotected(s, m, col); ++col) {
    g.out += static_cast<char>(row[col - 1].ch);
    if (row[col - 1].ch == s.block_terminator) {
      // Steps past the terminator, so the next transmission does not begin on it.
      ++col;
      break;
    }
  }
  g.end_of_line();
  // A field reaching the last column leaves col one beyond the row, hence the limit.
  c.cursor_col = std::min(col, kHpColumns);
}

// Sends from the given page position through the end of memory, not just the visible page. Either
// exit sends exactly one block terminator, and rows keep their trailing spaces.
void send_page(TerminalContext& c, HpState& s, Gather& g, int first_row, int first_col) {
  for (int m = c.page_offset + first_row; m <= s.memory_rows; ++m) {
    const Cell* row = hp_memory_row(c, s, m);
    // first_col applies to the first row only; later rows start at column 1.
    for (int col = m == c.page_offset + first_row ? first_col : 1; row != nullptr && col <= kHpColumns; ++col) {
      if (row[col - 1].ch == s.block_terminator) {
        g.out += static_cast<char>(s.block_terminator);
        return;
      }
      g.out += static_cast<char>(row[col - 1].ch);
    }
    g.out += "\r\n";
  }
  g.out += static_cast<char>(s.block_terminator);
}

// Two fields holding AB and CD go out as AB, separator, CD, block terminator. Because in_field
// carries over from row to row, a field that runs from the last column into column 1 of the next
// row gets no separator.
void send_all_fields(TerminalContext& c, HpState& s, Gather& g) {
  bool in_field = false, first = true;
  for (int m = c.page_offset + 1; m <= s.memory_rows; ++m) {
    const Cell* row = hp_memory_row(c, s, m);
    for (int col = 1; row != nullptr && col <= kHpColumns; ++col) {
      const bool unprotected = hp_unprotected(s, m, col);
      if (unprotected && !in_field && !first) g.out += static_cast<char>(s.field_separator);
      in_field = unprotected;
      // Protected cells are skipped before the terminator test, so a terminator character in the
      // form's fixed text does not end the transmission.
      if (!unprotected) continue;
      first = false;
      if (row[col - 1].ch == s.block_terminator) {
        g.out += static_cast<char>(s.block_terminator);
        return;
      }
      g.out += static_cast<char>(row[col - 1].ch);
    }
  }
  g.out += static_cast<char>(s.block_terminator);
}

}  // namespace

// Picks the gatherer from block, format and page mode, then sends its bytes in a single call at
// the end.
void hp_transmit(TerminalContext& context, HpState& state) {
  context.cursor_moved = kCursorMoved;
  Gather g{context, {}};
  const bool forms = state.format_mode != 0;
  switch (context.block_mode) {
    case kHpCharacterMode:
      forms ? send_field(context, state, g) : send_line(context, state, g, 1);
      break;
    case kHpBlockMode:
      if (state.page_mode == 0) {
        // With inhibit_dc2 set the line is sent from column 1, otherwise from the cursor.
        forms ? send_field(context, state, g) : send_line(context, state, g, state.inhibit_dc2 != 0 ? 1 : context.cursor_col);
      } else if (!forms) {
        state.inhibit_dc2 != 0 ? send_page(context, state, g, 1, 1) : send_page(context, state, g, context.cursor_row, context.cursor_col);
      } else {
        send_all_fields(context, state, g);
        // Homing waits until the fields are gathered, as the gathering reads page_offset.
        if (state.inhibit_dc2 != 0) hp_home_up(context, state);
      }
      break;
    default:
      // A nonzero line_modify_column wins over transmit_start_column. It is cleared afterwards, so
      // it serves one transmission.
      send_line(context, state, g, state.line_modify_column != 0 ? state.line_modify_column : state.transmit_start_column);
      state.line_modify_column = 0;
      break;
  }
  hp_send(state, g.out);
}

}  // namespace kivra
