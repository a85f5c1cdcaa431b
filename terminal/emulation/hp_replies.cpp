// What the HP terminal says about itself (primary and secondary status, identification,
// cursor sense), the straps the host sets, printer control and transparent print, the label
// switch and the soft keys' power-up strings.
#include <algorithm>
#include <cctype>
#include <string>

#include "terminal/emulation/hp_family.h"

namespace kivra {
namespace {

// 27, the escape byte, also serves as a char when the soft-key defaults are built, and
// hp_transparent_print filters it.
constexpr uint8_t kLf = 10, kCr = 13, kFf = 12, kEsc = 27;
constexpr uint8_t kBlockModeReplyEnd = 30;  // RS
constexpr std::string_view kIdentification = "2392A";

// The logging hook is optional: when log_print_byte is unset the byte is dropped, so callers print
// without testing for a printer.
void print_byte(const HpState& s, uint8_t b) {
  if (s.services->log_print_byte) s.services->log_print_byte(b);
}
void spool(const HpState& s, bool open) {
  if (s.services->print_log) s.services->print_log(open);
}
// Clamping keeps the result at exactly two characters, which the fixed-width cursor reply relies
// on: 7 gives "07" and 120 gives "99". The braced return picks the character-list constructor of
// std::string; parentheses would mean a count and a fill character.
std::string two_digits(int v) {
  v = std::clamp(v, 0, 99);
  return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}
// Text of a memory row up to its last non-space, then LF and CR, to the printer.
void print_row(TerminalContext& c, const HpState& s, int memory_row) {
  const Cell* row = hp_memory_row(c, s, memory_row);
  // A missing row prints nothing at all, whereas a blank row still prints its LF and CR, because
  // last simply falls to 0.
  if (row == nullptr) return;
  int last = kHpColumns;
  while (last > 0 && row[last - 1].ch == ' ') --last;
  for (int i = 0; i < last; ++i) print_byte(s, row[i].ch);
  print_byte(s, kLf);
  print_byte(s, kCr);
}

}  // namespace

// The length travels with the view, so the bytes need no terminating null and may contain one.
void hp_send(const HpState& state, std::string_view bytes) {
  send_to_host(*state.services, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Block mode with a nonzero page_mode ends a reply with RS alone. Other combinations, modify-all
// included, end it with CR, plus LF when cr_to_crlf is set.
void hp_send_terminator(const TerminalContext& context, const HpState& state) {
  if (context.block_mode == kHpBlockMode && state.page_mode != 0) return hp_send(state, std::string(1, static_cast<char>(kBlockModeReplyEnd)));
  hp_send(state, context.cr_to_crlf != 0 ? "\r\n" : "\r");
}

// Packs the straps into printable status bytes, one bit per strap, so the sums assume straps of 0
// or 1. A strap changed through hp_strap shows up in the next reply.
void hp_primary_status(const TerminalContext& context, const HpState& state) {
  std::string reply = "\033\\";
  reply += state.memory_72 != 0 ? '8' : '4';
  // Bits 0 to 3 over '0': transmit_functions and inhibit_wrap set, the other two clear, gives 0x30
  // + 1 + 4 = 0x35, '5'.
  reply += static_cast<char>(0x30 + state.transmit_functions * 1 + state.space_overwrite * 2 + state.inhibit_wrap * 4 +
                             state.page_mode * 8);
  reply += static_cast<char>(0x30 + state.inhibit_handshake * 4 + state.inhibit_dc2 * 8);
  // The base is 0x38, so bit 3 is constantly set here. Block mode with strap_k_p set and
  // cr_to_crlf clear gives 0x38 + 1 + 2 = 0x3B, ';'. Modify-all does not count as block mode.
  reply += static_cast<char>(0x38 + state.strap_k_p * 1 + (context.block_mode == kHpBlockMode ? 2 : 0) +
                             (context.cr_to_crlf != 0 ? 4 : 0));
  reply += "000";
  hp_send(state, reply);
  hp_send_terminator(context, state);
}

// The status body is fixed; state affects just the terminator that follows it.
void hp_secondary_status(const TerminalContext& context, const HpState& state) {
  hp_send(state, "\033|0500000");
  hp_send_terminator(context, state);
}

void hp_identify(const TerminalContext& context, const HpState& state) {
  hp_send(state, kIdentification);
  hp_send_terminator(context, state);
}

// Replies count from 0 while the cursor fields count from 1. With page_offset 24, cursor row 3 and
// column 10, the absolute form sends ESC &a009c026R and the relative form ESC &a009c002Y.
void hp_cursor_sense(const TerminalContext& context, const HpState& state, bool absolute) {
  const int row = absolute ? context.page_offset + context.cursor_row - 1 : context.cursor_row - 1;
  hp_send(state, "\033&a0" + two_digits(context.cursor_col - 1) + "c0" + two_digits(row) + (absolute ? "R" : "Y"));
}

// Stores strap_value under a letter of one of two tables; k_table selects which, since A and B
// mean different things in each. Letters match in either case and unknown ones are ignored.
void hp_strap(TerminalContext& context, HpState& state, uint8_t letter, bool k_table) {
  const uint8_t v = state.strap_value;
  const auto l = static_cast<uint8_t>(std::toupper(letter));
  if (!k_table) {
    switch (l) {
      case 'A': state.transmit_functions = v; break;
      case 'B': state.space_overwrite = v; break;
      case 'C': state.inhibit_wrap = v; break;
      case 'D': state.page_mode = v; break;
      case 'G': state.inhibit_handshake = v; break;
      case 'H': state.inhibit_dc2 = v; break;
      default: break;
    }
    return;
  }
  switch (l) {
    case 'A': context.cr_to_crlf = v; break;
    case 'B':
      // Local echo is saved only when leaving character mode. Setting the strap twice would
      // otherwise save the forced 1 over the user's own setting, and the later restore would bring
      // back the wrong value.
      if (v == 1 && context.block_mode == kHpCharacterMode) state.local_echo_saved = context.local_echo, context.local_echo = 1;
      if (v == 0 && context.block_mode == kHpBlockMode) context.local_echo = state.local_echo_saved;
      // The strap value is stored as the mode itself, so the mode constants have to agree with the
      // values the host sends.
      context.block_mode = v;
      break;
    case 'L': context.local_echo = v; break;
    case 'M':
      // Modify-all is entered from character mode alone and cleared only if it is the current
      // mode, so this strap leaves block mode undisturbed.
      if (v == 1 && context.block_mode == kHpCharacterMode) {
        state.local_echo_saved = context.local_echo;
        context.local_echo = 1;
        context.block_mode = kHpModifyAll;
      } else if (v == 0 && context.block_mode == kHpModifyAll) {
        context.local_echo = state.local_echo_saved;
        context.block_mode = kHpCharacterMode;
      }
      break;
    case 'P': state.strap_k_p = v; break;
    case ']': state.select_key_enabled = v; break;
    default: break;
  }
}

// Rows are memory rows counted from 1, and the range is clamped to memory. An empty range still
// opens and closes the spool.
void hp_print_rows(TerminalContext& context, HpState& state, int first, int last) {
  spool(state, true);
  for (int m = std::max(first, 1); m <= std::min(last, state.memory_rows); ++m) print_row(context, state, m);
  spool(state, false);
}

void hp_printer_control(TerminalContext& context, HpState& state, uint8_t final_letter, int32_t v) {
  const int32_t n = state.count;
  const int32_t u = state.device;
  const int m = hp_cursor_memory_row(context);
  switch (final_letter) {
    case 'B': print_row(context, state, m); break;
    case 'C':
      if (v == 1) {
        // The cap bounds the loop when the host sends a huge count; zero or a negative count does
        // nothing.
        for (int32_t i = 0; i < std::min(n, kHpMemoryRows72); ++i) {
          if (u == 4) print_byte(state, kLf);
          if (u == 3) hp_line_feed(context, state);
        }
      } else if (v == 20) {
        // Starts transparent print with n as the end character. Zero means no end character, since
        // hp_transparent_print never matches it.
        state.print_end_char = static_cast<uint8_t>(std::clamp(n, 0, 255));
        if ((state.print_device_flags & 2) != 0) state.print_mode = 2;
        // With both inhibit straps set the "S" goes out at the start; with both clear
        // hp_transparent_print sends it at the end. Mixed straps send none.
        if (state.inhibit_handshake != 0 && state.inhibit_dc2 != 0) hp_send(state, "S");
        spool(state, true);
      } else if ((v == 0 || (v >= 2 && v <= 10)) && u == 4) {
        print_byte(state, kFf);
      }
      break;
    case 'D':
      if (v == 4 || n == 4) state.print_device_flags = 2;
      if (v == 3 || n == 3) state.print_device_flags = static_cast<uint8_t>(state.print_device_flags + 1);
      break;
    case 'F': hp_print_rows(context, state, m, context.page_offset + kPageRows); break;
    case 'M': hp_print_rows(context, state, m, state.memory_rows); break;
    // The device number is squeezed into one digit: device 6 answers ESC `p6080, device 4 answers
    // ESC `p4081.
    case '^': hp_send(state, std::string("\033`p") + static_cast<char>('0' + std::clamp(u, 0, 9)) + "08" + (u == 6 ? "0" : "1")); break;
    default: break;
  }
}

// Any nonzero labels_shown counts as shown, and 'B' leaves such a value as it is.
void hp_labels(HpState& state, uint8_t byte) {
  if (byte == '@' && state.labels_shown != 0) state.labels_shown = 0;
  if (byte == 'B' && state.labels_shown == 0) state.labels_shown = 1;
}

void hp_transparent_print(TerminalContext& context, HpState& state, uint8_t byte) {
  // Tested before the ESC filter, so ESC itself can be the end character. The end character is
  // consumed, not printed.
  if (state.print_end_char != 0 && byte == state.print_end_char) {
    state.print_mode = 0;
    state.print_end_char = 0;
    if (state.inhibit_handshake == 0 && state.inhibit_dc2 == 0) hp_send(state, "S");
    spool(state, false);
    return;
  }
  if (byte == kEsc && context.print_pass_through == 0) return;
  print_byte(state, byte);
}

void hp_soft_reset(TerminalContext&, HpState& state) {
  // The spool is closed before print_mode is cleared, because this test needs the old value.
  if (state.print_mode != 0) spool(state, false);
  state.print_mode = 0;
  state.print_end_char = 0;
}

void hp_reset_softkeys(HpState& state) {
  for (int k = 0; k < kHpSoftKeys; ++k) {
    // Key 0 gets ESC p, key 1 ESC q, and so on. The braces matter: with parentheses the first
    // character would be taken as a repeat count.
    state.softkey_strings[static_cast<size_t>(k)] = std::string{static_cast<char>(kEsc), static_cast<char>('p' + k)};
    state.softkey_labels[static_cast<size_t>(k)].clear();
  }
}

}  // namespace kivra
