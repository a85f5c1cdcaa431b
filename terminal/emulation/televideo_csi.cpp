// The sequences read at once that carry numbers: the 955's CSI forms and the decimal cursor
// address. Parameters are bounded: at most kCsiMaxParams ";"-ended parameters are kept,
// values saturate, and every repeat count is clamped to the screen.
#include <algorithm>
#include <array>
#include <string>

#include "terminal/emulation/televideo_internal.h"
#include "terminal/emulation/televideo_keyboard.h"

namespace kivra {
namespace {

constexpr uint8_t kAck = 6;
// Marks csi_pending_row as empty. Values stored there are capped at 254 so that a parameter can't
// be mistaken for it.
constexpr uint8_t kNoPendingRow = 255;
constexpr uint8_t kFunctionKeyMode = 7;
constexpr uint8_t kShiftedFunctionKeyOffset = 16;
constexpr uint32_t kFunctionKeyCount = 32;

// The clamp keeps the width at 1 or more, so it can serve as the upper bound in repeat and as a
// column to move to.
int last_column(const TerminalContext& context) { return std::clamp(int{context.columns}, 1, kRowCells); }

uint32_t accumulate(uint32_t value, uint8_t digit, uint32_t limit) {
  return std::min(value * 10 + digit, limit);  // value <= limit keeps this far from overflow
}

// A repeat count: 0 means 1, and more than `limit` changes nothing more than `limit` does.
int repeat(uint32_t parameter, int limit) {
  return static_cast<int>(std::clamp<uint32_t>(parameter, 1, static_cast<uint32_t>(limit)));
}

// The ACK goes out after the print call, and also when no print service is set, so a host waiting
// for it is still answered.
void print_page_then_ack(TerminalContext& context, TelevideoState& state) {
  if (state.services.print_page) state.services.print_page();
  if (context.ack_mode != 0) send_byte_to_host(state.services, kAck);
}

// With the cursor at row 5, column 12 the reply is ESC [5;12R, or ESC [0;5;12R for the private
// form.
void report_cursor(const TerminalContext& context, TelevideoState& state, bool is_private) {
  std::string reply = "\x1b[";
  if (is_private) reply += "0;";
  reply += std::to_string(context.cursor_row) + ";" + std::to_string(context.cursor_col) + "R";
  send_to_host(state.services, std::span(reinterpret_cast<const uint8_t*>(reply.data()), reply.size()));
}

// Takes one parameter per call, so a move needs two: for "5;10H" the first call parks row 5 in
// csi_pending_row and the second moves to row 5, column 10. The slot lives outside the collector
// because it must last from one call to the next.
void cursor_position(TerminalContext& context, TelevideoState& state, uint32_t parameter) {
  if (state.csi_pending_row == kNoPendingRow) {
    state.csi_pending_row = static_cast<uint8_t>(std::min<uint32_t>(parameter, kNoPendingRow - 1));
    return;
  }
  int row = state.csi_pending_row;
  if (row == 0 || row > kPageRows) row = kPageRows;
  // Capping at one past the widest row keeps the cast in range while a too large column still
  // fails the next test and becomes the last column. So "0;0H" goes to the last row and last
  // column.
  int column = static_cast<int>(std::min<uint32_t>(parameter, kRowCells + 1));
  if (column < 1 || column > last_column(context)) column = last_column(context);
  state.csi_pending_row = kNoPendingRow;
  tvg::move_cursor_to(context, row, column);
}

// Pairs its parameters through the same slot as cursor_position: "7;1v" sets the offset to 16 and
// "7;0v" clears it. A pair whose first value is not 7 is used up without effect.
void function_key_mode(TerminalContext& context, TelevideoState& state, uint32_t parameter) {
  if (state.csi_pending_row == kNoPendingRow) {
    state.csi_pending_row = static_cast<uint8_t>(std::min<uint32_t>(parameter, kNoPendingRow - 1));
    return;
  }
  if (state.csi_pending_row == kFunctionKeyMode) context.function_key_offset = parameter != 0 ? kShiftedFunctionKeyOffset : 0;
  state.csi_pending_row = kNoPendingRow;
}

// Runs once per parameter, so "2;7h" turns on both modes. Unknown numbers are ignored, and the
// private marker plays no part: "?7h" acts like "7h".
void set_mode(TerminalContext& context, uint32_t mode, bool on) {
  uint8_t value = on ? 1 : 0;
  switch (mode) {
    case 2:
      context.attribute_to_page_end = value;
      break;
    case 3:
      tvg::set_wide_mode(context, on);
      break;
    case 7:
      context.auto_wrap = value;
      break;
    default:
      break;
  }
}

// The host presses function key n (1..32; outside that range 1): what the keyboard sends for
// it, n above 16 being the shifted key n - 16.
void send_function_key(TerminalContext& context, TelevideoState& state, uint32_t parameter) {
  const int key = parameter >= 1 && parameter <= kFunctionKeyCount ? static_cast<int>(parameter) : 1;
  // Parameter 20 becomes shifted key 4.
  const bool shifted = key > tvk::kFunctionKeys;
  tvk::send_function_key(context, state, shifted ? key - tvk::kFunctionKeys : key, shifted, false);
}

// One run of the final byte's action for one parameter.
void csi_action(TerminalContext& context, TelevideoState& state, uint8_t final_byte, uint32_t p, bool is_last) {
  const TelevideoState::Collect& k = state.collect;
  // Horizontal moves are bounded by a whole page of cells, not by one row as the character edits
  // are.
  int page_cells = kPageRows * last_column(context);
  switch (final_byte) {
    case '@':
      for (int i = repeat(p, last_column(context)); i > 0; --i) tvg::insert_char(context);
      break;
    case 'A':
      for (int i = repeat(p, kPageRows); i > 0; --i) tvg::cursor_up(context);
      break;
    case 'B':
      for (int i = repeat(p, kPageRows); i > 0; --i) tvg::cursor_down(context);
      break;
    case 'C':
      for (int i = repeat(p, page_cells); i > 0; --i) tvg::cursor_right(context, state);
      break;
    case 'D':
      for (int i = repeat(p, page_cells); i > 0; --i) tvg::cursor_left(context);
      break;
    case 'H':
    case 'f':
      // No ';' was seen, so there is no row and column pair: "H" and "5H" both go home.
      if (k.param_count == 0) {
        tvg::cursor_home(context);
      } else {
        cursor_position(context, state, p);
      }
      break;
    case 'J':
      if (p == 0) tvg::erase_to_line_end(context, context.fill_char);
      if (p == 2) tvg::erase_cursor_row(context, context.fill_char);
      break;
    case 'K':
      if (p == 0) tvg::erase_to_page_end(context, context.fill_char);
      if (p == 2) tvg::clear_with(context, context.fill_char);
      break;
    case 'L':
      for (int i = repeat(p, kPageRows); i > 0; --i) tvg::insert_line(context);
      break;
    case 'M':
      for (int i = repeat(p, kPageRows); i > 0; --i) tvg::delete_line(context, context.cursor_row);
      break;
    case 'P':
      for (int i = repeat(p, last_column(context)); i > 0; --i) tvg::delete_char(context);
      break;
    case 'h':
    case 'l':
      set_mode(context, p, final_byte == 'h');
      break;
    case 'i':
      // A zero counts only as the last parameter, so a bare "i" prints, while "0;5i" prints once,
      // for the 5.
      if (p == 1 || p == 4 || p == 5 || (is_last && p == 0)) print_page_then_ack(context, state);
      break;
    case 'n':
      report_cursor(context, state, k.is_private);
      break;
    case 'v':
      function_key_mode(context, state, p);
      break;
    case '|':
      send_function_key(context, state, p);
      break;
    default:
      break;
  }
}

}  // namespace

// Only collects; run_csi acts later. After "5;10H" params holds 5, value holds 10 and the final
// byte is 'H'. The collector must start out reset, since value and param_count build on what is
// there.
StepResult csi_step(TerminalContext&, TelevideoState& state, uint8_t byte) {
  TelevideoState::Collect& k = state.collect;
  if (byte == '?' || byte == '=') {
    k.is_private = true;
  } else if (byte >= '0' && byte <= ':') {
    k.value = accumulate(k.value, static_cast<uint8_t>(byte - '0'), kCsiMaxValue);
  } else if (byte == ';') {
    // Once params is full a further value is dropped and counted, but parsing goes on, so the rest
    // of the sequence isn't taken for text.
    if (k.param_count < k.params.size()) {
      k.params[k.param_count++] = k.value;
    } else {
      ++state.log.clamped_count;
    }
    // Starting again from zero makes an empty parameter read as 0, as in "5;H".
    k.value = 0;
  } else {
    k.bytes[0] = byte;  // the final byte; the last parameter is in value
    k.size = 1;
    return StepResult::Done;
  }
  return StepResult::More;
}

// Runs the action for the kept parameters in order, then for the value still in hand, so a bare
// final byte acts once with 0. The order matters to the actions that pair parameters.
void run_csi(TerminalContext& context, TelevideoState& state, uint8_t final_byte) {
  const TelevideoState::Collect& k = state.collect;
  for (size_t i = 0; i < k.param_count; ++i) csi_action(context, state, final_byte, k.params[i], false);
  csi_action(context, state, final_byte, k.value, true);
}

// Collects a decimal row ended by 'R' and a column ended by 'C': "12R40C" leaves row_value 12 and
// value 40. Other bytes are swallowed but still count towards the limit, so a sequence without its
// 'C' can't run on for ever.
StepResult decimal_address_step(TerminalContext&, TelevideoState& state, uint8_t byte) {
  TelevideoState::Collect& k = state.collect;
  if (++k.count > kDecimalAddressMaxBytes) {
    ++state.log.clamped_count;
    return StepResult::Done;  // no "C": no move
  }
  if (byte >= '0' && byte <= '9') {
    k.value = accumulate(k.value, static_cast<uint8_t>(byte - '0'), kDecimalMaxValue);
  } else if (byte == 'R') {
    k.row_value = k.value;
    // Tells a row that was sent, even as 0, from one left out, as in "40C".
    k.have_row = true;
    k.value = 0;
  } else if (byte == 'C') {
    // Storing the 'C' sets a finished address apart from one cut at the limit, which also returns
    // Done.
    k.bytes[0] = byte;
    k.size = 1;
    return StepResult::Done;
  }
  return StepResult::More;
}

}  // namespace kivra
