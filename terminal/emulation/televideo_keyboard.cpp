// The Televideo group's keyboard engine: finds a key's row in the table
// (televideo_keyboard_table.cpp) and carries it out, and holds what a row cannot express: the
// function keys, local mode, typed characters and the Wyse shifted label line.
//
// Deliberate differences from the key table as first described:
// - The function keys send nothing in local mode: off line, nothing reaches the host.
// - A plain keypad "+" types its "+" on the key press and drops the character of the same
//   press, so one press types one "+".
// - Esc types ESC on the key press: the window never passes its character on (like those of
//   Backspace, Tab and Enter), so without a row of its own the key would send nothing.
#include "terminal/emulation/televideo_keyboard.h"

#include <algorithm>
#include <array>

#include "terminal/emulation/televideo_internal.h"

namespace kivra::tvk {
namespace {

constexpr uint8_t kSoh = 1;
constexpr uint8_t kCr = 13;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kTilde = 126;
constexpr uint8_t kLocalModeBlock = 5;  // block_mode in local mode: nothing is sent

// Function key codes after SOH: entry m for key m (0..32).
constexpr std::string_view kFunctionKeyCodes = "0@ABCDEFGHIJKLMNO`abcdefghijklmno";
static_assert(kFunctionKeyCodes.size() == 2 * kFunctionKeys + 1);

// Zentec sends one byte and CR for function keys 1..16, whatever Shift says.
constexpr std::array<uint8_t, kFunctionKeys> kZentecCodes = {17, 18, 19, 20, 26, 28, 30, 31, 1, 2, 5, 6, 11, 12, 14, 15};

bool holds(When when, const TerminalContext& context, const TelevideoState& state) {
  switch (when) {
    case When::Always:
      return true;
    case When::HostClosed:
      return state.services.connection_closed_by_host && state.services.connection_closed_by_host();
    case When::CrToCrLf:
      return context.cr_to_crlf != 0;
  }
  return false;
}

void send(TelevideoState& state, std::span<const uint8_t> bytes) { send_to_host(state.services, bytes); }

void send_row_bytes(const TerminalContext& context, TelevideoState& state, const KeyBytes& bytes) {
  if (bytes.lead_in) {
    const std::array<uint8_t, 2> out = {context.hazeltine_tilde_off != 0 ? kEsc : kTilde, bytes.b0};
    return send(state, out);
  }
  const std::array<uint8_t, 2> out = {bytes.b0, bytes.b1};
  send(state, std::span<const uint8_t>(out.data(), std::min<size_t>(bytes.count, out.size())));
}

// A text line of the host (NUL-terminated in its buffer) as bytes.
std::span<const uint8_t> line_text(const TextLine& line) {
  auto end = std::find(line.begin(), line.end(), uint8_t{0});
  return {line.data(), static_cast<size_t>(end - line.begin())};
}

// Wyse: while Shift is held the shifted label line is on the status line.
void follow_shift_labels(TerminalContext& context, TelevideoState& state, bool shift) {
  if (member_of(context) != kWyse || !state.shifted_labels_present) return;
  if (shift && !state.shifted_labels_shown) {
    show_host_text(context, line_text(state.label_line_shifted));
    state.shifted_labels_shown = true;
  } else if (!shift && state.shifted_labels_shown) {
    show_host_text(context, line_text(state.label_line_unshifted));
    state.shifted_labels_shown = false;
  }
}

bool take_suppress(TelevideoState& state) {
  uint8_t& flag = suppress_flag(state);
  if (flag == 0) return false;
  flag = 0;
  return true;
}

void indicate(const TelevideoState& state, std::string_view text) {
  if (state.services.status_indication) state.services.status_indication(text);
}

void run_row(TerminalContext& context, TelevideoState& state, const KeyPress& key, const KeyRow& row) {
  const bool editing = (row.flags & kEditing) != 0;
  if (row.local != nullptr && (!editing || context.local_echo != 0)) row.local(context, state, key, row);
  const bool may_send = !editing || context.block_mode == 0 || (row.flags & kSendsInBlock) != 0;
  if (row.sends.count > 0 && may_send) send_row_bytes(context, state, row.sends);
  if ((row.flags & kSuppressChar) != 0) suppress_flag(state) = 1;
}

}  // namespace

uint8_t& suppress_flag(TelevideoState& state) {
  return state.services.suppress_next_char != nullptr ? *state.services.suppress_next_char : state.suppress_next_char;
}

const KeyRow* find_key_row(const TerminalContext& context, const TelevideoState& state, const KeyPress& key) {
  return kivra::find_key_row(key_table(), key, member_of(context), [&](When when) { return holds(when, context, state); });
}

void process_key(TerminalContext& context, TelevideoState& state, const KeyPress& key) {
  follow_shift_labels(context, state, key.shift);
  if (const KeyRow* row = find_key_row(context, state, key)) return run_row(context, state, key, *row);
  type_char(context, state, key.ch);
}

void keyboard_char(TerminalContext& context, TelevideoState& state, int ch) {
  if (ch <= 0 || ch > 255) return;
  const auto byte = static_cast<uint8_t>(ch);
  if (context.block_mode == 0) send_byte_to_host(state.services, byte);
  if ((context.local_mode != 0 || context.local_echo != 0) && byte >= ' ') tvg::display(context, state, byte);
}

void type_char(TerminalContext& context, TelevideoState& state, int ch) {
  if (take_suppress(state)) return;
  keyboard_char(context, state, ch);
}

uint8_t function_key_code(int m) {
  return static_cast<uint8_t>(kFunctionKeyCodes[static_cast<size_t>(std::clamp(m, 0, 2 * kFunctionKeys))]);
}

void send_function_key(TerminalContext& context, TelevideoState& state, int m, bool shift, bool ctrl) {
  if (context.local_mode != 0) return;
  m = std::clamp(m, 1, kFunctionKeys);
  if (member_of(context) == kZentec) {
    const std::array<uint8_t, 2> out = {kZentecCodes[static_cast<size_t>(m - 1)], kCr};
    return send(state, out);
  }
  if (shift) m += kFunctionKeys;
  if (ctrl) return send_byte_to_host(state.services, static_cast<uint8_t>(m + 127));
  const auto& programmed = state.program_keys[static_cast<size_t>(m)];
  const auto end = std::find(programmed.begin(), programmed.end(), uint8_t{0});
  if (end != programmed.begin()) return send(state, std::span<const uint8_t>(programmed.data(), end));
  const std::array<uint8_t, 3> out = {kSoh, static_cast<uint8_t>(function_key_code(m) + state.function_key_offset), kCr};
  send(state, out);
}

void toggle_local_mode(TerminalContext& context, TelevideoState& state) {
  if (take_suppress(state)) return;
  if (context.local_mode == 0) {
    context.local_mode = 1;
    state.block_mode_saved = context.block_mode;
    context.block_mode = kLocalModeBlock;
    state.local_echo_saved = context.local_echo;
    context.local_echo = 1;
    return indicate(state, "Local");
  }
  context.local_mode = 0;
  context.block_mode = state.block_mode_saved;
  context.local_echo = state.local_echo_saved;
  indicate(state, "Done");
}

}  // namespace kivra::tvk

namespace kivra {

void TelevideoGroup::process_key(TerminalContext& context, int vk, int ch, bool shift, bool ctrl, bool alt,
                                 bool ctrl_alt) {
  tvk::process_key(context, state_, KeyPress{vk, ch, shift, ctrl, alt, ctrl_alt});
}

void TelevideoGroup::keyboard_char(TerminalContext& context, int ch) { tvk::keyboard_char(context, state_, ch); }

}  // namespace kivra
