// The Televideo group's answers to the host and its host-written lines: cursor and terminal
// reports, the send commands (line, page, marked block), print-only mode and the print of the
// unprotected page, the host status line, the message line, the Wyse labels and key texts, the
// programmed function keys and the 955's boxes.
//
// Every length here comes from the host: a text is cut to the buffer or slot it lands in, and
// a label slot or box that does not fit is not written at all.
#include <algorithm>
#include <array>

#include "terminal/emulation/televideo_internal.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"

namespace kivra::tvr {
namespace {

constexpr uint8_t kAck = 6;
constexpr uint8_t kEtx = 3;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kDc4 = 20;
constexpr uint8_t kFs = 28;
constexpr uint8_t kUs = 31;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kDel = 127;
constexpr uint8_t kSpace = ' ';
constexpr int kMessageX = 5;  // the message line's pixel position in the window
constexpr int kMessageY = 25;

using C = TerminalContext;
using S = TelevideoState;
using Q = Sequence;

void send(S& s, std::span<const uint8_t> bytes) { send_to_host(s.services, bytes); }
void send(S& s, uint8_t byte) { send_byte_to_host(s.services, byte); }

int last_column(const C& c) { return std::clamp(int{c.columns}, 1, kRowCells); }

// ---- Cursor and terminal reports --------------------------------------------------------

// Row + 31, then the column + 31, or "~" and column - 80 beyond column 80; then CR.
void send_cursor(C& c, S& s) {
  send(s, static_cast<uint8_t>(c.cursor_row + 31));
  const int column = c.cursor_col;
  if (column <= 80) {
    send(s, static_cast<uint8_t>(column + 31));
  } else {
    const std::array<uint8_t, 2> far = {'~', static_cast<uint8_t>(column - 80)};
    send(s, far);
  }
  send(s, kCr);
}

void send_decimal(S& s, int value, uint8_t suffix) {
  const std::array<uint8_t, 4> digits = {static_cast<uint8_t>('0' + value / 100 % 10), static_cast<uint8_t>('0' + value / 10 % 10),
                                         static_cast<uint8_t>('0' + value % 10), suffix};
  send(s, digits);
}

// ---- Sending screen contents ------------------------------------------------------------

uint8_t line_separator(const C& c) { return c.block_term == 1 ? kLf : kUs; }

void send_separator(C& c, S& s) {
  if (c.block_term == 1) {
    const std::array<uint8_t, 2> crlf = {kCr, kLf};
    return send(s, crlf);
  }
  send(s, line_separator(c));
}

void send_terminator(C& c, S& s) { send(s, c.block_term == 1 ? kEtx : kCr); }

enum class Mode { Unprotected, All };

// Columns first..last of a row. Unprotected mode skips protected cells and puts FS before the
// first unprotected cell after them; all mode brackets each protected run in ESC ")" .. ESC "(".
// A cell holding clear_char is not sent.
void send_stretch(C& c, S& s, int row, int first, int last, Mode mode) {
  bool in_protected = false;
  for (int column = std::max(first, 1); column <= std::min(last, last_column(c)); ++column) {
    const bool is_protected = tvg::is_protected(c, row, column);
    if (is_protected != in_protected) {
      if (mode == Mode::All) {
        const std::array<uint8_t, 2> bracket = {kEsc, static_cast<uint8_t>(is_protected ? ')' : '(')};
        send(s, bracket);
      } else if (!is_protected) {
        send(s, kFs);
      }
      in_protected = is_protected;
    }
    if (is_protected && mode == Mode::Unprotected) continue;
    const uint8_t ch = c.cell_at(row, column).ch;
    if (ch != c.clear_char) send(s, ch);
  }
  if (in_protected && mode == Mode::All) {
    const std::array<uint8_t, 2> bracket = {kEsc, '('};
    send(s, bracket);
  }
}

void next_row_locally(C& c, S& s) {
  tvg::carriage_return(c, s);
  tvg::line_feed(c, s);
}

void send_line(C& c, S& s, Mode mode) {
  send_stretch(c, s, c.cursor_row, 1, c.cursor_col, mode);
  send_terminator(c, s);
  next_row_locally(c, s);
}

void send_page(C& c, S& s, Mode mode) {
  for (int row = 1; row < c.cursor_row; ++row) {
    send_stretch(c, s, row, 1, last_column(c), mode);
    send_separator(c, s);
  }
  send_line(c, s, mode);
}

CellPosition clamped(const C& c, CellPosition at) {
  return {std::clamp(at.row, 1, kPageRows), std::clamp(at.col, 1, last_column(c))};
}

void send_marked_block(C& c, S& s, Mode mode) {
  CellPosition from = s.mark_start.row == 0 ? CellPosition{1, 1} : clamped(c, s.mark_start);
  CellPosition to = s.mark_end.row == 0 ? CellPosition{c.cursor_row, c.cursor_col} : clamped(c, s.mark_end);
  // Marks set in reverse order give the same block.
  if (to.row < from.row || (to.row == from.row && to.col < from.col)) std::swap(from, to);
  for (int row = from.row; row <= to.row; ++row) {
    const int first = row == from.row ? from.col : 1;
    const int last = row == to.row ? to.col : last_column(c);
    send_stretch(c, s, row, first, last, mode);
    if (row < to.row) send_separator(c, s);
  }
  send_terminator(c, s);
  tvg::cursor_home(c);
}

// ---- Host-written text lines ------------------------------------------------------------

// The text of a NUL-terminated line.
template <size_t N>
std::span<const uint8_t> line_text(const std::array<uint8_t, N>& line) {
  const auto end = std::find(line.begin(), line.end(), uint8_t{0});
  return {line.data(), static_cast<size_t>(end - line.begin())};
}

// The line filled with spaces, `text` at its start, NUL after `length` characters.
template <size_t N>
void fill_line(std::array<uint8_t, N>& line, std::span<const uint8_t> text, size_t length) {
  length = std::min(length, N - 1);
  std::fill(line.begin(), line.end() - 1, kSpace);
  std::copy_n(text.begin(), std::min(text.size(), length), line.begin());
  line[length] = 0;
}

// A key text, cut to the key's size, NUL-terminated.
void store_key(S& s, size_t key, std::span<const uint8_t> text) {
  if (key >= s.program_keys.size()) return;
  ProgramKey& entry = s.program_keys[key];
  entry.fill(0);
  std::copy_n(text.begin(), std::min(text.size(), kProgramKeyMaxChars), entry.begin());
}

// A Wyse label slot n of a label line: 10 cells apart in 80 columns (9 used), 8 in 132 (7
// used). A slot that ends beyond the 132 cells of the line is not written.
bool store_label(const C& c, TextLine& line, int n, std::span<const uint8_t> text) {
  const bool wide = c.wide_mode != 0;
  const size_t offset = static_cast<size_t>(n) * (wide ? 8 : 10);
  const size_t length = wide ? 7 : 9;
  if (offset + length > kTextLineSize - 1) return false;
  std::fill_n(line.begin() + static_cast<std::ptrdiff_t>(offset), length, kSpace);
  std::copy_n(text.begin(), std::min(text.size(), length), line.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

// Function key number of the byte k in ESC | k; 0 for none.
size_t programmed_key_number(uint16_t member, uint8_t k) {
  const bool long_set = (member & (kPcTerm | kT950)) != 0;
  int n = 0;
  if (k >= '1' && k <= ';') n = k - 48;
  else if (k >= 'G' && k <= 'K') n = k - 59;
  else if (long_set && k >= '<' && k <= 'F') n = k - 43;
  else if (long_set && k >= 'L' && k <= 'P') n = k - 48;
  return n > 32 ? 0 : static_cast<size_t>(n);
}

void print_only_mode(C& c, S& s, bool on) {
  show_print_only(c, on);
  s.print_mode = on ? 2 : 0;
  if (s.services.print_only) s.services.print_only(on);
}

void print_only_put(S& s, uint8_t byte) {
  if (s.services.print_only_byte) s.services.print_only_byte(byte);
}

}  // namespace

void r_cursor_report(C& c, S& s, const Q&) { send_cursor(c, s); }
void r_cursor_report_with_page(C& c, S& s, const Q&) {
  send(s, uint8_t{'0'});
  send_cursor(c, s);
}
void r_cursor_report_hazeltine(C& c, S& s, const Q&) {
  const int column = c.cursor_col;
  const std::array<uint8_t, 3> reply = {static_cast<uint8_t>(column <= 31 ? column - 1 : column + 5),
                                        static_cast<uint8_t>(c.cursor_row - 1), kCr};
  send(s, reply);
}
void r_cursor_report_decimal(C& c, S& s, const Q&) {
  send_decimal(s, c.cursor_row, 'R');
  send_decimal(s, c.cursor_col, 'C');
}
void r_identify(C& c, S& s, const Q&) {
  if (member_of(c) == kT955) {
    constexpr std::array<uint8_t, 4> kModel = {'9', '5', '5', ' '};
    send(s, kModel);
  }
  constexpr std::array<uint8_t, 6> kVersion = {'1', '.', '0', ',', '0', kCr};
  send(s, kVersion);
}
void r_char_at_cursor(C& c, S& s, const Q&) { send(s, c.cell_at(c.cursor_row, c.cursor_col).ch); }

void r_send_line_unprotected(C& c, S& s, const Q&) { send_line(c, s, Mode::Unprotected); }
void r_send_line_all(C& c, S& s, const Q&) { send_line(c, s, Mode::All); }
void r_send_page_unprotected(C& c, S& s, const Q&) { send_page(c, s, Mode::Unprotected); }
void r_send_page_all(C& c, S& s, const Q&) { send_page(c, s, Mode::All); }
void r_send_block_unprotected(C& c, S& s, const Q&) { send_marked_block(c, s, Mode::Unprotected); }
void r_send_block_all(C& c, S& s, const Q&) { send_marked_block(c, s, Mode::All); }

void r_print_only_on(C& c, S& s, const Q&) { print_only_mode(c, s, true); }

void print_only_byte(C& c, S& s, uint8_t byte) {
  if (byte == kDc4 && member_of(c) == kWyse) return print_only_mode(c, s, false);
  print_only_put(s, byte);
}

// The byte after a lead-in in print-only mode: "a" (Televideo, PC-Term) or "?" (Hazeltine)
// ends the mode; any other pair reaches the printer only with PrintPassThru on.
void r_print_only_escape(C& c, S& s, const Q& q) {
  const uint8_t byte = q.bytes.empty() ? uint8_t{0} : q.bytes[0];
  const uint16_t member = member_of(c);
  const uint8_t end = (member & kHazeltine) != 0 ? '?' : 'a';
  if (byte == end && member != kWyse) return print_only_mode(c, s, false);
  if (c.print_pass_through == 0) return;
  print_only_put(s, s.lead_in);
  print_only_put(s, byte);
}

void r_print_unprotected_page(C& c, S& s, const Q&) {
  if (s.services.print_only) s.services.print_only(true);
  auto blank = [](uint8_t ch) { return ch == kSpace || ch == 0; };
  int last_row = 0;
  for (int row = kPageRows; row >= 1 && last_row == 0; --row) {
    for (int column = 1; column <= last_column(c); ++column) {
      if (!blank(c.cell_at(row, column).ch)) last_row = row;
    }
  }
  for (int row = 1; row <= last_row; ++row) {
    int end = last_column(c);
    while (end >= 1 && blank(c.cell_at(row, end).ch)) --end;
    for (int column = 1; column <= end; ++column) {
      if (!tvg::is_protected(c, row, column)) print_only_put(s, c.cell_at(row, column).ch);
    }
    print_only_put(s, kLf);
    print_only_put(s, kCr);
  }
  if (s.services.print_only) s.services.print_only(false);
  if (c.ack_mode != 0) send(s, kAck);
}

void r_host_status_text(C& c, S& s, const Q& q) {
  fill_line(s.host_status_text, q.bytes, status_line_limit(c));
  if ((member_of(c) & (kT910 | kT920 | kT925 | kWyse)) != 0) show_host_text(c, line_text(s.host_status_text));
}
void r_show_host_status(C& c, S& s, const Q&) {
  if (!s.status_saved) {
    status_save(c);
    s.status_saved = true;
  }
  show_host_text(c, line_text(s.host_status_text));
}
void r_restore_status(C& c, S& s, const Q&) {
  if (!s.status_saved) return;
  status_restore(c);
  s.status_saved = false;
}

void r_message_line(C& c, S& s, const Q& q) {
  fill_line(s.message_text, q.bytes, message_line_limit(c));
  // Drawn over the window in the status colour; the screen buffer keeps no trace of it.
  select_attribute_colours(c, kAttrStatus);
  draw_text_at(c, kMessageX, kMessageY, line_text(s.message_text));
}

void r_wyse_labels(C& c, S& s, const Q& q) {
  if (q.bytes.empty()) return;
  const uint8_t p = q.bytes[0];
  const std::span<const uint8_t> text = q.bytes.subspan(1);
  if (p == '(') {
    fill_line(s.label_line_unshifted, text, status_line_limit(c));
    show_host_text(c, line_text(s.label_line_unshifted));
  } else if (p == ')') {
    fill_line(s.label_line_shifted, text, status_line_limit(c));
    if (!text.empty()) s.shifted_labels_present = true;
  } else if (p == kDel) {
    s.shifted_labels_present = false;
  } else if (p >= '0' && p <= '?') {
    if (store_label(c, s.label_line_unshifted, p - '0', text)) show_host_text(c, line_text(s.label_line_unshifted));
  } else if (p >= 'P' && p <= '_') {
    if (store_label(c, s.label_line_shifted, p - 'P', text)) s.shifted_labels_present = true;
  } else if (p >= '@' && p <= 'O') {
    store_key(s, static_cast<size_t>(p - 63), text);
  } else if (p >= '`' && p <= 'o') {
    store_key(s, static_cast<size_t>(p - 79), text);
  }
}

void r_program_key(C& c, S& s, const Q& q) {
  if (q.bytes.empty()) return;
  if (q.bytes[0] == kSpace) {
    for (ProgramKey& key : s.program_keys) key.fill(0);
    return;
  }
  const std::span<const uint8_t> text = q.bytes.size() > 2 ? q.bytes.subspan(2) : std::span<const uint8_t>{};
  store_key(s, programmed_key_number(member_of(c), q.bytes[0]), text);
}

// ESC H c [x] h: a box from the cursor, c - 31 columns wide ("~" x: x + 49) and reaching row
// r + h - 31, cut at the page. One that would end left of or above the cursor is not drawn.
void r_box(C& c, S&, const Q& q) {
  if (q.bytes.size() < 2) return;
  const int width = q.bytes[0] == '~' ? (q.bytes.size() < 3 ? -1 : q.bytes[1] + 49) : q.bytes[0] - 31;
  const int height = q.bytes.back();
  const int top = c.cursor_row;
  const int left = c.cursor_col;
  const int right = std::min(last_column(c), left + width);
  const int bottom = std::min(kPageRows, top + height - 31);
  if (width < 0 || right < left || bottom < top) return;
  auto put = [&c](int row, int column, uint8_t glyph) { c.cell_at(row, column).ch = glyph; };
  for (int column = left + 1; column < right; ++column) {
    put(top, column, 136);
    put(bottom, column, 136);
  }
  for (int row = top + 1; row < bottom; ++row) {
    put(row, left, 129);
    put(row, right, 129);
  }
  put(top, left, 139);
  put(top, right, 131);
  put(bottom, left, 132);
  put(bottom, right, 138);
  tvg::redraw_rows(c, top, bottom);
}

}  // namespace kivra::tvr
