// Data General replies to the host, the print commands and print-only mode.
#include <algorithm>
#include <array>
#include <vector>

#include "terminal/emulation/dg_family.h"

namespace kivra::dg {
namespace {

constexpr uint8_t kAck = 6;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kRs = 30;
constexpr uint8_t kUs = 31;
constexpr uint8_t kDel = 127;

void send(DgState& s, std::span<const uint8_t> bytes) { send_to_host(s.services, bytes); }

// A value as two bytes: (value DIV 16) OR 64, then (value AND 15) OR 64.
void push_pair(std::vector<uint8_t>& out, int value) {
  value = std::clamp(value, 0, 255);
  out.push_back(static_cast<uint8_t>((value / 16) | 64));
  out.push_back(static_cast<uint8_t>((value & 15) | 64));
}

void print_byte(DgState& s, uint8_t byte) {
  if (s.services.log_print_byte) s.services.log_print_byte(byte);
}

void close_print(DgState& s) {
  send_byte_to_host(s.services, kAck);
  if (s.services.print_log) s.services.print_log(false);
}

bool row_blank(DgState& s, int row) {
  for (int c = s.window_left; c <= s.window_right; ++c) {
    if (cell(s, row, c).ch != ' ') return false;
  }
  return true;
}

}  // namespace

void report_cursor_address(DgState& s) {
  int column = s.col - s.window_left;
  if (column >= 128) column -= 128;
  const std::array<uint8_t, 3> reply = {kUs, static_cast<uint8_t>(std::max(column, 0)),
                                        static_cast<uint8_t>(std::max(s.row - s.window_top, 0))};
  send(s, reply);
}

void report_model(TerminalContext&, DgState& s) {
  std::vector<uint8_t> out = {kRs, 'o', '#'};
  const bool strip = s.strip_bit8;
  switch (s.model) {
    case 7: out.insert(out.end(), {'*', static_cast<uint8_t>(strip ? 'O' : '_')}); break;
    case 9: out.insert(out.end(), {'0', static_cast<uint8_t>(strip ? 'K' : '[')}); break;
    default: out.insert(out.end(), {'(', static_cast<uint8_t>(strip ? 'H' : 'X')}); break;
  }
  out.push_back(static_cast<uint8_t>(s.language + 82));
  send(s, out);
}

void report_position(DgState& s) {
  std::vector<uint8_t> out = {kRs, 'o', '8'};
  push_pair(out, s.col - 1);
  push_pair(out, s.row - 1);
  send(s, out);
}

void report_offset(DgState& s) {
  std::vector<uint8_t> out = {kRs, 'o', ':'};
  push_pair(out, s.h_offset);
  send(s, out);
}

void report_status(DgState& s) {
  constexpr std::array<uint8_t, 5> kStatus = {kRs, 'o', '9', '_', '^'};
  send(s, kStatus);
}

// Kind 0 the window (DC1), 1 the form (SOH), 2 and 3 the screen prints of RS F ?. Rows run
// from the cursor row (the window top for kind 3) to the last one with text in the window.
void print_area(TerminalContext&, DgState& s, int kind) {
  if (s.services.print_log) s.services.print_log(true);
  print_byte(s, kLf);
  print_byte(s, kCr);
  const int first = kind == 3 ? s.window_top : s.row;
  int last = s.window_bottom;
  while (last >= s.window_top && row_blank(s, last)) --last;
  for (int r = first; r <= last; ++r) {
    int end = s.window_right;
    while (end >= s.window_left && cell(s, r, end).ch == ' ') --end;
    for (int c = s.window_left; c <= end; ++c) {
      const Cell cl = cell(s, r, c);
      const bool hidden_protected = kind == 1 && s.protect_enabled != 0 &&
                                    s.protected_map[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)] != 0;
      const bool hidden_dim = !(kind == 1 && s.protect_enabled != 0) && (kind == 1 || kind == 2) && (cl.attr & kAttrLow) != 0;
      print_byte(s, hidden_protected || hidden_dim ? ' ' : cl.ch);
    }
    print_byte(s, kLf);
    print_byte(s, kCr);
  }
  close_print(s);
}

// Print-only mode: bytes go to the printer; RS F a and RS F ? 2 end it. Of any other RS
// sequence the last byte is printed when pass-through printing is on.
void print_only_byte(TerminalContext& context, DgState& s, uint8_t byte) {
  enum : uint8_t { kNone, kAfterRs, kAfterF, kAfterQuery };
  const uint8_t step = s.print_only_step;
  s.print_only_step = kNone;
  const auto other = [&] {
    if (context.print_pass_through != 0) print_byte(s, byte);
  };
  const auto end_mode = [&] {
    s.print_mode = 0;
    close_print(s);
  };
  switch (step) {
    case kAfterRs:
      if (byte == 'F') s.print_only_step = kAfterF;
      else other();
      break;
    case kAfterF:
      if (byte == 'a') end_mode();
      else if (byte == '?') s.print_only_step = kAfterQuery;
      else other();
      break;
    case kAfterQuery:
      if (byte == '2') end_mode();
      else other();
      break;
    default:
      if (byte == kRs) s.print_only_step = kAfterRs;
      else if (byte != kDel) print_byte(s, byte);
      break;
  }
  if (s.print_only_step != kNone) s.print_only_last_ms = services_now_ms(s.services);
}

}  // namespace kivra::dg
