// The HP parser: the ground-state controls, the one-character escapes of the family's table,
// the ESC & and ESC * sequences as resumable steps over one number scanner, and the ZMODEM
// start. Family start and hard reset live here too.
#include <algorithm>
#include <cctype>
#include <utility>

#include "terminal/receive/receive_path.h"
#include "terminal/emulation/hp_family.h"
#include "terminal/screen/screen_ops.h"

namespace kivra {
namespace {

// Takes waiting host bytes up to a budget and passes them on in runs through take_run or singly
// through feed. There esc_state decides: Ground acts on a byte, Escape and Introducer look up a
// table row, and Collect gives it to that row's follow rule until Done, after which the row's
// command runs, if it has one. The step functions keep their place in the shared HpState (phase,
// number, data, data_left), so a sequence may be split over turns. The run methods must leave the
// state feed would.
constexpr uint8_t kEnq = 5, kAck = 6, kBel = 7, kBs = 8, kHt = 9, kLf = 10, kCr = 13, kSo = 14, kSi = 15;
constexpr uint8_t kCan = 24, kEsc = 27, kDel = 127;
constexpr int kFormsColumn = 41;

using F = Follows<HpState>;
using Command = HpRow::Command;

void beep(const HpState& s) {
  if (s.services->beep) s.services->beep();
}
// '^' ends a parameter list just as a capital letter does.
bool is_upper(uint8_t b) { return (b >= 'A' && b <= 'Z') || b == '^'; }
bool is_letter(uint8_t b) { return std::isalpha(b) != 0 || b == '^'; }
uint8_t lower(uint8_t b) { return static_cast<uint8_t>(std::tolower(b)); }

// Starts the parameters of a sequence afresh.
void begin_parameters(HpState& s) {
  // The defaults matter for parameters the host leaves out: a soft key definition without k or l
  // applies to key 1 and takes a string of one byte.
  s.phase = HpPhase::Parameters;
  s.number.reset();
  s.parameter_bytes = 0;
  s.have_col = s.have_row = s.row_in_memory = false;
  s.attribute = 0, s.key = 1, s.label_length = 0, s.string_length = 1, s.count = 0, s.device = 0;
  s.first_strap = true;
  s.data.clear();
  s.data_left = 0;
}
// False when the parameter list has run past its limit: the sequence is dropped.
bool within_limit(HpState& s) {
  // kHpParameterBytes bytes are accepted; the next one makes the step return Done, and
  // parameter_bytes stays above the limit as the mark of an overrun.
  if (++s.parameter_bytes <= kHpParameterBytes) return true;
  ++s.log.clamped_count;
  return false;
}
int32_t value_of(const HpNumber& n) { return static_cast<int32_t>(n.value); }

// ---- ESC & a ------------------------------------------------------------------------------
StepResult address_step(TerminalContext&, HpState& s, uint8_t b) {
  // A lower-case letter stores its number and lets more follow, a capital ends the sequence.
  // "5r10C" stores memory row 5 and column 10, which hp_address turns into row 6 and column 11.
  // Nothing moves before the end, so both coordinates take effect together; a repeated one
  // replaces the earlier.
  switch (b) {
    case 'c': case 'C': s.col = s.number, s.have_col = true; break;
    case 'y': case 'Y': s.row = s.number, s.have_row = true, s.row_in_memory = false; break;
    case 'r': case 'R': s.row = s.number, s.have_row = true, s.row_in_memory = true; break;
    default:
      s.number.take(b);
      return within_limit(s) ? StepResult::More : StepResult::Done;
  }
  s.number.reset();
  return b == 'C' || b == 'Y' || b == 'R' ? StepResult::Done : StepResult::More;
}
// The command runs after Done however the step ended, so the count is tested again to keep an
// overrun list from moving the cursor.
void address(TerminalContext& c, HpState& s, const HpSequence&) {
  if (s.parameter_bytes <= kHpParameterBytes) hp_address(c, s);
}

// ---- ESC & d ------------------------------------------------------------------------------
uint8_t enhancement_bits(uint8_t e) {
  // The low four bits of the letter are the choices: 'A' (0x41) is blink, 'C' (0x43) blink and
  // inverse, 'O' (0x4F) all four.
  return static_cast<uint8_t>(((e & 1) != 0 ? kAttrBlink : 0) | ((e & 2) != 0 ? kAttrInverse : 0) |
                              ((e & 4) != 0 ? kAttrUnderline : 0) | ((e & 8) != 0 ? kAttrLow : 0));
}
// Acts on one byte, or on two when the first is 's'. The second form adds kAttrBlank, so "sB"
// gives inverse plus blank; in format mode nothing is added and 'S' alone is ignored. The
// StrapValue phase serves here as the mark that 's' was seen.
StepResult enhancement_step(TerminalContext& c, HpState& s, uint8_t e) {
  const uint8_t blank = s.format_mode != 0 ? 0 : kAttrBlank;
  if (s.phase == HpPhase::StrapValue) {  // the byte after "s"
    if (e >= 'A' && e <= 'O') hp_enhance(c, s, static_cast<uint8_t>(enhancement_bits(e) | blank));
    return StepResult::Done;
  }
  if (e == '@') hp_enhance(c, s, 0);
  else if (e >= 'A' && e <= 'O') hp_enhance(c, s, enhancement_bits(e));
  else if (e == 'S' && s.format_mode == 0) hp_enhance(c, s, kAttrBlank);
  else if (e == 's') return s.phase = HpPhase::StrapValue, StepResult::More;
  return StepResult::Done;
}

// ---- ESC & k and ESC & s ------------------------------------------------------------------
StepResult strap_step(TerminalContext& c, HpState& s, uint8_t b) {
  // Reads pairs of a digit 0 or 1 and a letter, where a lower-case letter lets another pair
  // follow: "1a0B" calls hp_strap for 'a' with strap_value 1, then for 'B' with 0. k_table is true
  // for just the first strap of an ESC & k sequence.
  const bool k_table = s.introducer == 'k' && s.first_strap;
  if (!within_limit(s)) return StepResult::Done;
  if (s.phase != HpPhase::StrapLetter) {
    if (b == '0' || b == '1') {
      s.strap_value = static_cast<uint8_t>(b - '0');
      s.phase = HpPhase::StrapLetter;
      return StepResult::More;
    }
    if (!k_table) return StepResult::Done;
    s.first_strap = false;
    return StepResult::More;
  }
  s.phase = HpPhase::StrapValue;
  s.first_strap = false;
  hp_strap(c, s, b, k_table);
  if (k_table && (b == ']' || b == '[' || b == '\\')) return StepResult::Done;
  return std::islower(b) != 0 ? StepResult::More : StepResult::Done;
}

// ---- ESC & f ------------------------------------------------------------------------------
StepResult softkey_finish(HpState& s) {
  s.softkey_attribute = static_cast<uint8_t>(std::clamp(s.attribute, 0, 255));
  return StepResult::Done;
}
// The label is in: the string follows when it has a length, else the old one stays.
StepResult softkey_after_label(HpState& s) {
  s.data.clear();
  if (s.string_length == 0) return softkey_finish(s);
  s.phase = HpPhase::KeyString;
  s.data_left = s.string_length;
  return StepResult::More;
}
// Counts down the announced bytes and stores the text once it is complete, so a sequence broken
// off halfway leaves the old label or string in place. The key was held to 1..kHpSoftKeys when it
// was parsed, which makes the index valid.
StepResult softkey_data(HpState& s, uint8_t b) {
  const auto key = static_cast<size_t>(s.key - 1);
  s.data.push_back(static_cast<char>(b));
  if (--s.data_left > 0) return StepResult::More;
  if (s.phase == HpPhase::Label) {
    s.softkey_labels[key] = s.data;
    return softkey_after_label(s);
  }
  s.softkey_strings[key] = s.data;
  return softkey_finish(s);
}
// Gathers parameters up to a capital letter, whose own number counts too. "2k5d3L" selects key 2,
// then takes 5 bytes of label and 3 of string. With a label length of 0 the label is cleared at
// once and the string comes next.
StepResult softkey_step(TerminalContext&, HpState& s, uint8_t b) {
  if (s.phase != HpPhase::Parameters) return softkey_data(s, b);
  if (!is_letter(b)) {
    s.number.take(b);
    return within_limit(s) ? StepResult::More : StepResult::Done;
  }
  const int32_t v = value_of(s.number);
  s.number.reset();
  if (b == 'E') {
    // A number beyond the last key presses key 1, while 0 or no number presses nothing.
    const int32_t key = v > kHpSoftKeys ? 1 : v;
    if (key != 0) hp_press_softkey(s, key, false);
    return StepResult::Done;
  }
  switch (lower(b)) {
    case 'a': s.attribute = v; break;
    case 'k': s.key = v >= 1 && v <= kHpSoftKeys ? v : 1; break;
    case 'd': s.label_length = std::min(v, kHpLabelBytes); break;
    case 'l': s.string_length = std::min(v, kHpKeyStringBytes); break;
    default: break;
  }
  if (!is_upper(b)) return StepResult::More;
  s.phase = HpPhase::Label;
  s.data.clear();
  s.data_left = s.label_length;
  if (s.label_length > 0) return StepResult::More;
  s.softkey_labels[static_cast<size_t>(s.key - 1)].clear();
  return softkey_after_label(s);
}

// ---- ESC & p ------------------------------------------------------------------------------
StepResult printer_step(TerminalContext& c, HpState& s, uint8_t b) {
  // After 'W' the bytes go to the print log: exactly v of them, up to kHpPrintWriteBytes, or with
  // v = 0 a line that ends at LF or at kHpPrintLineBytes. The closing LF is logged as well.
  if (s.phase == HpPhase::PrintBytes) {
    if (s.services->log_print_byte) s.services->log_print_byte(b);
    if (s.count > 0) return --s.data_left > 0 ? StepResult::More : StepResult::Done;
    return b == kLf || --s.data_left <= 0 ? StepResult::Done : StepResult::More;
  }
  if (!is_letter(b)) {
    s.number.take(b);
    return within_limit(s) ? StepResult::More : StepResult::Done;
  }
  const int32_t v = value_of(s.number);
  s.number.reset();
  const uint8_t l = lower(b);
  if (!is_upper(b)) {
    // The count shares the attribute field with the other sequences and is moved to s.count when a
    // capital other than 'W' ends the list.
    if (l == 'd' || l == 'p') s.attribute = v;  // the count n
    if (l == 'u') s.device = v;
    return StepResult::More;
  }
  if (b == 'W') {
    s.phase = HpPhase::PrintBytes;
    s.count = v;
    s.data_left = v > 0 ? std::min(v, kHpPrintWriteBytes) : kHpPrintLineBytes;
    return StepResult::More;
  }
  s.count = s.attribute;
  hp_printer_control(c, s, b, v);
  return StepResult::Done;
}

// ---- ESC & j ------------------------------------------------------------------------------
StepResult labels_step(TerminalContext&, HpState& s, uint8_t b) {
  // The first byte chooses: a label letter acts at once, anything else begins a count that 'L'
  // ends, as in "5L" followed by five bytes. A complete message, even an empty one, reaches the
  // code after the branches; delivering it sets end_turn, which makes process_host_input return.
  if (s.phase == HpPhase::MessageText) {
    if (s.data.size() < static_cast<size_t>(kHpHostMessageBytes)) s.data.push_back(static_cast<char>(b));
    if (--s.data_left > 0) return StepResult::More;
  } else if (s.phase == HpPhase::MessageCount) {
    if (!within_limit(s)) return StepResult::Done;
    if (b != 'L') return s.number.take(b), StepResult::More;
    s.data_left = std::min(value_of(s.number), kHpHostMessageBytes);
    s.phase = HpPhase::MessageText;
    if (s.data_left > 0) return StepResult::More;
  } else if (b == '@' || b == 'B' || b == 'A' || b == 'C' || b == 'R' || b == 'S') {
    hp_labels(s, b);
    return StepResult::Done;
  } else {
    s.phase = HpPhase::MessageCount;
    s.number.take(b);
    return StepResult::More;
  }
  if (s.services->host_message) {
    s.services->host_message(s.data);
    s.end_turn = true;
  }
  return StepResult::Done;
}

// ---- ESC * s ------------------------------------------------------------------------------
StepResult identify_step(TerminalContext& c, HpState& s, uint8_t b) {
  // Accepts '^' as the first or second byte, so "^" and "1^" both answer; two other bytes end the
  // sequence in silence.
  if (b == '^') return hp_identify(c, s), StepResult::Done;
  return ++s.parameter_bytes >= 2 ? StepResult::Done : StepResult::More;
}

// The step function of 'a' just gathers, and its command acts afterwards. The other step rows do
// their work inside the step and need no command, and the last three have nothing to run, so their
// bytes are swallowed without counting as unknown.
constexpr std::array kAmpersand = {
    HpRow{'a', 1, F::step(address_step, true), address, "ESC & a cursor address"},
    HpRow{'d', 1, F::step(enhancement_step, true), nullptr, "ESC & d display enhancement"},
    HpRow{'f', 1, F::step(softkey_step, true), nullptr, "ESC & f soft key"},
    HpRow{'j', 1, F::step(labels_step, true), nullptr, "ESC & j labels and host message"},
    HpRow{'k', 1, F::step(strap_step, true), nullptr, "ESC & k keyboard straps"},
    HpRow{'s', 1, F::step(strap_step, true), nullptr, "ESC & s terminal straps"},
    HpRow{'p', 1, F::step(printer_step, true), nullptr, "ESC & p printer control"},
    HpRow{'q', 1, F::bytes(2), nullptr, "ESC & q (dropped)"},
    HpRow{'w', 1, F::bytes(3), nullptr, "ESC & w (dropped)"},
    HpRow{'x', 1, F::bytes(2), nullptr, "ESC & x (accepted)"},
};
constexpr HpRow kIdentify{'s', 1, F::step(identify_step, true), nullptr, "ESC * s identification"};

// ---- One-character escapes ----------------------------------------------------------------
#define HP_DO(body) +[]([[maybe_unused]] TerminalContext& c, [[maybe_unused]] HpState& s, const HpSequence&) { body; }
// The plus sign in HP_DO turns a lambda without captures into a plain function pointer. Both feed
// and hp_perform run these commands, so a change here affects both ways in.
constexpr std::array kEscapes = {
    HpRow{'0', 1, F::nothing(), HP_DO(hp_print_rows(c, s, 1, s.memory_rows)), "ESC 0 print memory"},
    HpRow{'1', 1, F::nothing(), HP_DO(s.tab_stops[static_cast<size_t>(c.cursor_col)] = 1), "ESC 1 set tab"},
    HpRow{'2', 1, F::nothing(), HP_DO(s.tab_stops[static_cast<size_t>(c.cursor_col)] = 0), "ESC 2 clear tab"},
    HpRow{'3', 1, F::nothing(), HP_DO(s.tab_stops.fill(0)), "ESC 3 clear all tabs"},
    HpRow{'4', 1, F::nothing(), HP_DO(if (c.cursor_col < s.right_margin) s.left_margin = c.cursor_col; else beep(s)), "ESC 4 left margin"},
    HpRow{'5', 1, F::nothing(), HP_DO(if (c.cursor_col > s.left_margin) s.right_margin = c.cursor_col; else beep(s)), "ESC 5 right margin"},
    HpRow{'9', 1, F::nothing(), HP_DO(s.left_margin = 1; s.right_margin = kHpColumns), "ESC 9 clear margins"},
    HpRow{'@', 1, F::nothing(), nullptr, "ESC @ delay"},
    HpRow{'A', 1, F::nothing(), HP_DO(c.cursor_row = c.cursor_row > 1 ? c.cursor_row - 1 : kPageRows; c.cursor_moved = kCursorMoved), "ESC A up"},
    HpRow{'B', 1, F::nothing(), HP_DO(c.cursor_row = c.cursor_row < kPageRows ? c.cursor_row + 1 : 1; c.cursor_moved = kCursorMoved), "ESC B down"},
    HpRow{'C', 1, F::nothing(), HP_DO(if (c.cursor_col < kHpColumns) c.cursor_col = c.cursor_col + 1; else c.set_cursor(c.cursor_row % kPageRows + 1, 1); c.cursor_moved = kCursorMoved), "ESC C right"},
    HpRow{'D', 1, F::nothing(), HP_DO(if (c.cursor_col > 1) c.cursor_col = c.cursor_col - 1; else c.set_cursor(c.cursor_row > 1 ? c.cursor_row - 1 : kPageRows, kHpColumns); c.cursor_moved = kCursorMoved), "ESC D left"},
    HpRow{'E', 1, F::nothing(), HP_DO(hp_hard_reset(c, s)), "ESC E hard reset"},
    HpRow{'F', 1, F::nothing(), HP_DO(hp_home_down(c, s)), "ESC F home down"},
    HpRow{'G', 1, F::nothing(), HP_DO(c.cursor_col = s.left_margin; c.cursor_moved = kCursorMoved), "ESC G to left margin"},
    HpRow{'H', 1, F::nothing(), HP_DO(hp_home_up(c, s)), "ESC H home up"},
    HpRow{'h', 1, F::nothing(), HP_DO(hp_home_up(c, s)), "ESC h home up"},
    HpRow{'I', 1, F::nothing(), HP_DO(hp_tab(c, s)), "ESC I tab"},
    HpRow{'J', 1, F::nothing(), HP_DO(hp_clear_memory(c, s)), "ESC J clear to end of memory"},
    HpRow{'K', 1, F::nothing(), HP_DO(hp_clear_line(c, s)), "ESC K clear to end of line"},
    HpRow{'L', 1, F::nothing(), HP_DO(hp_insert_line(c, s)), "ESC L insert line"},
    HpRow{'M', 1, F::nothing(), HP_DO(hp_delete_line(c, s)), "ESC M delete line"},
    HpRow{'P', 1, F::nothing(), HP_DO(hp_delete_char(c, s)), "ESC P delete character"},
    HpRow{'Q', 1, F::nothing(), HP_DO(c.insert_mode = 1; show_insert_mode(c, true)), "ESC Q insert mode on"},
    HpRow{'R', 1, F::nothing(), HP_DO(c.insert_mode = 0; show_insert_mode(c, false)), "ESC R insert mode off"},
    HpRow{'S', 1, F::nothing(), HP_DO(hp_roll_up(c, s)), "ESC S roll up"},
    HpRow{'T', 1, F::nothing(), HP_DO(hp_roll_down(c, s)), "ESC T roll down"},
    HpRow{'U', 1, F::nothing(), HP_DO(hp_next_page(c, s)), "ESC U next page"},
    HpRow{'V', 1, F::nothing(), HP_DO(hp_previous_page(c, s)), "ESC V previous page"},
    HpRow{'W', 1, F::nothing(), HP_DO(hp_format_on(c, s)), "ESC W format mode on"},
    HpRow{'X', 1, F::nothing(), HP_DO(s.format_mode = 0; if (c.status_line_enabled != 0) status_write(c, kFormsColumn, "      ")), "ESC X format mode off"},
    HpRow{'[', 1, F::nothing(), HP_DO(hp_field_start(c, s)), "ESC [ start unprotected field"},
    HpRow{']', 1, F::nothing(), HP_DO(hp_field_end(c, s)), "ESC ] end unprotected field"},
    HpRow{'^', 1, F::nothing(), HP_DO(hp_primary_status(c, s)), "ESC ^ primary status"},
    HpRow{'~', 1, F::nothing(), HP_DO(hp_secondary_status(c, s)), "ESC ~ secondary status"},
    HpRow{'`', 1, F::nothing(), HP_DO(hp_cursor_sense(c, s, false)), "ESC ` cursor sense"},
    HpRow{'a', 1, F::nothing(), HP_DO(hp_cursor_sense(c, s, true)), "ESC a cursor sense, absolute"},
    HpRow{'d', 1, F::nothing(), HP_DO(hp_transmit(c, s)), "ESC d transmit"},
    HpRow{'g', 1, F::nothing(), HP_DO(hp_soft_reset(c, s)), "ESC g soft reset"},
    HpRow{'i', 1, F::nothing(), HP_DO(hp_back_tab(c, s)), "ESC i back tab"},
};
#undef HP_DO

// The bytes after a CAN go through the ZMODEM start rule. A first byte that is not part of a
// start is shown; a byte that breaks it later shows the held bytes and is itself dropped.
void zmodem_step(TerminalContext& c, HpState& s, uint8_t b) {
  // Ground is set first so that a finished or broken start leaves this state by itself; a byte
  // that is held sets it back.
  s.esc_state = HpEscState::Ground;
  const ZmodemStart::Result result = s.zmodem_start.take(b);
  switch (result.step) {
    case ZmodemStart::Step::Held: s.esc_state = HpEscState::Zmodem; return;
    case ZmodemStart::Step::Started:
      if (s.services->start_zmodem_receive) s.services->start_zmodem_receive();
      return;
    case ZmodemStart::Step::Broken: break;
  }
  if (result.held.empty()) return hp_display_char(c, s, b);
  for (const char held : result.held) hp_display_char(c, s, static_cast<uint8_t>(held));
}

// Backspace stops at the left margin, and a cursor already left of it does not move. CAN does not
// cancel anything here but opens the ZMODEM check. Other control bytes and DEL have no effect,
// while codes of 128 and up are displayed.
void ground(TerminalContext& c, HpState& s, uint8_t b) {
  switch (b) {
    case kEnq: if (c.ack_mode != 0) send_byte_to_host(*s.services, kAck); return;
    case kBel: return beep(s);
    case kBs: if (c.cursor_col > s.left_margin) c.cursor_col = c.cursor_col - 1, c.cursor_moved = kCursorMoved; return;
    case kHt: return hp_tab(c, s);
    case kLf: return hp_line_feed(c, s);
    case kCr:
      hp_carriage_return(c, s);
      if (c.auto_lf != 0) hp_line_feed(c, s);
      return;
    case kSo: s.shift_out = 1; return;
    case kSi: s.shift_out = 0; return;
    case kCan: s.esc_state = HpEscState::Zmodem, s.zmodem_start.reset(); return;
    case kEsc: s.esc_state = HpEscState::Escape; return;
    default:
      if (b >= 32 && b != kDel) hp_display_char(c, s, b);
  }
}

void unknown(HpState& s, uint8_t introducer, uint8_t b) {
  ++s.log.unknown_count;
  s.log.last_unknown = {introducer, b};
  s.esc_state = HpEscState::Ground;
}

// collect keeps a pointer to the row, so the row must outlive the sequence; the ones passed here
// come from constant tables.
void start_row(HpState& s, const HpRow& row) {
  s.collect.reset();
  s.collect.row = &row;
  begin_parameters(s);
  s.esc_state = HpEscState::Collect;
}

}  // namespace

// Performs one control or one ESC pair without going through feed, so it is not swallowed by a
// host sequence half collected. Sequences with parameters are not in this table and are ignored.
void hp_perform(TerminalContext& context, HpState& state, std::string_view bytes) {
  static const RowIndex<HpRow, 1> escapes(kEscapes);
  if (bytes.size() == 1) return ground(context, state, static_cast<uint8_t>(bytes[0]));
  if (bytes.size() != 2 || bytes[0] != static_cast<char>(kEsc)) return;
  if (const HpRow* row = escapes.lookup(static_cast<uint8_t>(bytes[1]), uint8_t{1}); row != nullptr && row->command != nullptr) {
    row->command(context, state, HpSequence{*row, {}});
  }
}

// A sign counts just as the very first byte. A non-digit ends the number, so "12x3" stays 12, yet
// the rest is still accepted. The value saturates at kHpNumberMax, which must stay small enough
// that ten times it plus 9 fits in 32 bits.
void HpNumber::take(uint8_t byte) {
  if ((byte == '+' || byte == '-') && text_bytes == 0 && sign == 0) {
    sign = byte == '+' ? 1 : -1;
    return;
  }
  if (text_bytes >= kHpNumberTextBytes) return;
  ++text_bytes;
  if (in_digits && byte >= '0' && byte <= '9') {
    value = std::min<uint32_t>(value * 10 + (byte - '0'), kHpNumberMax);
  } else {
    in_digits = false;
  }
}

// The state points at the services held in this object, and the pointer has to be set before
// hp_family_start, whose hard reset may use it.
HpFamily::HpFamily(TerminalContext& context, EmulationServices services) : services_(std::move(services)) {
  state_.services = &services_;
  hp_family_start(context, state_);
}

void HpFamily::feed(TerminalContext& c, uint8_t b) {
  HpState& s = state_;
  static const RowIndex<HpRow, 1> escapes(kEscapes);
  static const RowIndex<HpRow, 1> ampersand(kAmpersand);
  // The bytes of one turn share this time, so a sequence can expire between turns but not within
  // one.
  const int64_t now = batch_ms_;
  const bool data_phase = s.esc_state == HpEscState::Collect &&
                          (s.phase == HpPhase::Label || s.phase == HpPhase::KeyString || s.phase == HpPhase::PrintBytes ||
                           s.phase == HpPhase::MessageText);
  if (s.esc_state == HpEscState::Collect && s.collect.row->follow.timed && now - s.last_byte_ms > kWaitByteTimeoutMs) {
    ++s.log.abandoned_count;  // the host broke off: drop the sequence, take the byte afresh
    s.esc_state = HpEscState::Ground;
  }
  s.last_byte_ms = now;
  // Transparent print takes bytes from the ground state, ESC included, so no sequence can begin
  // meanwhile. ENQ is still answered and DEL dropped.
  if (s.esc_state == HpEscState::Ground && s.print_mode == 2) {
    if (b == kEnq) return void(c.ack_mode != 0 ? send_byte_to_host(services_, kAck) : void());
    if (b != kDel) hp_transparent_print(c, s, b);
    return;
  }
  // NUL is filler except inside counted data, where dropping it would put the count out of step.
  if (b == 0 && !data_phase) return;
  if (s.esc_state == HpEscState::Ground) return ground(c, s, b);
  // An ENQ in the middle of a sequence is answered without disturbing it; inside counted data it
  // is an ordinary byte.
  if (b == kEnq && !data_phase) return void(c.ack_mode != 0 ? send_byte_to_host(services_, kAck) : void());
  switch (s.esc_state) {
    case HpEscState::Escape:
      if (b == kEsc) return;
      if (b == '&' || b == '*') return void((s.introducer = b, s.esc_state = HpEscState::Introducer));
      if (const HpRow* row = escapes.lookup(b, uint8_t{1})) {
        s.esc_state = HpEscState::Ground;
        if (row->command != nullptr) row->command(c, s, HpSequence{*row, {}});
        return;
      }
      return unknown(s, 0, b);
    case HpEscState::Introducer:
      if (s.introducer == '*') return b == 's' ? start_row(s, kIdentify) : unknown(s, '*', b);
      if (const HpRow* row = ampersand.lookup(b, uint8_t{1})) {
        // From here the introducer holds the letter instead of '&', which is how strap_step tells
        // ESC & k from ESC & s.
        s.introducer = b;
        return start_row(s, *row);
      }
      return unknown(s, '&', b);
    case HpEscState::Zmodem:
      return zmodem_step(c, s, b);
    default: {
      if (collect_step(c, s, s.collect, b, s.log.clamped_count) == StepResult::More) return;
      const HpRow& row = *s.collect.row;
      s.esc_state = HpEscState::Ground;
      if (row.command != nullptr) row.command(c, s, HpSequence{row, s.collect.kept()});
    }
  }
}

// The printable bytes of a sequence under way, straight to its collector: what feed would do
// with each of them, without the per-byte dispatch.
size_t HpFamily::sequence_run(TerminalContext& context, std::span<const uint8_t> bytes, uint8_t mask) {
  // Valid just in the Collect state, where collect.row is set. An expired sequence gives 0, so
  // that feed drops it and logs it. Control bytes and codes above 126 also stop the run, since
  // feed treats some of them specially. The loop ends when the sequence does.
  HpState& s = state_;
  if (s.collect.row->follow.timed && batch_ms_ - s.last_byte_ms > kWaitByteTimeoutMs) return 0;
  size_t n = 0;
  while (n < bytes.size() && s.esc_state == HpEscState::Collect) {
    const uint8_t b = bytes[n] & mask;
    if (b < 32 || b > 126) break;
    ++n;
    if (collect_step(context, s, s.collect, b, s.log.clamped_count) == StepResult::More) continue;
    const HpRow& row = *s.collect.row;
    s.esc_state = HpEscState::Ground;
    if (row.command != nullptr) row.command(context, s, HpSequence{row, s.collect.kept()});
  }
  if (n > 0) s.last_byte_ms = batch_ms_;
  return n;
}

// ESC & and its letter with the parameters behind them: what feed does with those three bytes
// (ESC, then the introducer, then the row of the letter), in one step. Gives 3, or 0 when the
// bytes are anything else or transparent print takes them.
size_t HpFamily::escape_lead(std::span<const uint8_t> bytes, uint8_t mask) {
  static const RowIndex<HpRow, 1> ampersand(kAmpersand);
  // The three bytes have to be in the buffer together; a lead split between reads goes through
  // feed, and so does an unknown letter, which feed logs.
  if (bytes.size() < 3 || (bytes[0] & mask) != kEsc || (bytes[1] & mask) != '&' || state_.print_mode == 2) return 0;
  const uint8_t letter = bytes[2] & mask;
  const HpRow* row = ampersand.lookup(letter, uint8_t{1});
  if (row == nullptr) return 0;
  state_.last_byte_ms = batch_ms_;
  state_.introducer = letter;
  start_row(state_, *row);
  return 3;
}

// The leading bytes that need no byte-by-byte dispatch: parameters of a sequence under way, a
// run of text, or the lead-in of an ESC & sequence. 0: the first byte goes through feed.
size_t HpFamily::take_run(TerminalContext& context, std::span<const uint8_t> bytes, uint8_t mask) {
  // bytes must not be empty, since front() is read. A result of 0 makes the caller feed one byte,
  // so progress is still made.
  if (state_.esc_state == HpEscState::Collect) return sequence_run(context, bytes, mask);
  if (state_.esc_state != HpEscState::Ground) return 0;
  const uint8_t first = bytes.front() & mask;
  if (first == kEsc) return escape_lead(bytes, mask);
  return first >= 32 && first != kDel ? hp_write_run(context, state_, bytes, mask) : 0;
}

// Runs are consumed together: what has been handled is marked taken before a byte goes to
// feed (whose ZMODEM start hands the rest of the buffer to the transfer) and before the turn
// ends.
bool HpFamily::process_host_input(TerminalContext& context) {
  // The extra 1 means that a budget of 0 or less still handles a byte. The result is false once
  // the input is drained, and true when the turn stopped with input possibly left: budget used up,
  // end_turn set, a script match or a transfer running.
  size_t budget = static_cast<size_t>(std::max(int{context.byte_budget}, 0)) + 1;
  batch_ms_ = services_now_ms(services_);  // the bytes of one turn arrived together
  const bool watched = static_cast<bool>(services_.script_match);
  while (budget > 0) {
    std::span<const uint8_t> waiting = rx_waiting(context);
    if (waiting.empty()) return false;
    waiting = waiting.first(std::min(waiting.size(), budget));
    const uint8_t mask = rx_mask(context);
    size_t at = 0, taken = 0;
    // Reports just the bytes handled since the last call: with at = 10 and taken = 4 it consumes
    // 6. The loop goes on reading waiting afterwards, so consuming must leave those bytes in
    // place.
    const auto mark_taken = [&] {
      rx_consume(context, at - taken);
      taken = at;
    };
    while (at < waiting.size()) {
      // A script match has to see the bytes one at a time, so runs are skipped while one is set.
      if (!watched) {
        if (const size_t run = take_run(context, waiting.subspan(at), mask); run > 0) {
          at += run;
          if (std::exchange(state_.end_turn, false)) return mark_taken(), true;
          continue;
        }
      }
      const uint8_t byte = waiting[at++] & mask;
      mark_taken();
      feed(context, byte);
      if (std::exchange(state_.end_turn, false)) return true;
      if (watched && services_.script_match(byte)) return true;
      if (context.transfer_running != 0) return true;
    }
    mark_taken();
    budget -= waiting.size();
  }
  return true;
}

// Without settings, wrap and the larger memory are on. The defaults have to be stored before
// hp_hard_reset, which reads them. ack_mode and auto_lf are set here and not by the reset, so a
// later ESC E keeps them.
void hp_family_start(TerminalContext& context, HpState& state) {
  const uint32_t features = context.settings != nullptr ? context.settings->UserFeatures : kFeatureAutoWrap | kFeatureScroll;
  state.memory_72 = (features & kFeatureScroll) != 0 ? 1 : 0;
  state.auto_wrap_default = (features & kFeatureAutoWrap) != 0 ? 1 : 0;
  state.cr_to_crlf_default = (features & kFeatureCrToCrLf) != 0 ? 1 : 0;
  context.ack_mode = (features & kFeatureAckMode) != 0 ? 1 : 0;
  context.auto_lf = (features & kFeatureAutoLf) != 0 ? 1 : 0;
  context.verb_policy = {false, false};
  hp_hard_reset(context, state);
  context.block_mode = kHpCharacterMode;
}

void hp_hard_reset(TerminalContext& context, HpState& state) {
  // Tested before print_mode is cleared, or an open print log would not be closed.
  if (state.print_mode != 0 && state.services->print_log) state.services->print_log(false);
  state.print_mode = state.print_end_char = 0;
  state.select_key_enabled = 0;
  context.insert_mode = 0;
  state.format_mode = 0;
  state.left_margin = 1;
  state.right_margin = kHpColumns;
  context.wide_mode = 0;
  apply_column_mode(context);
  state.inhibit_wrap = state.auto_wrap_default != 0 ? 0 : 1;
  context.auto_wrap = state.auto_wrap_default;
  state.inhibit_dc2 = state.inhibit_handshake = 1;
  context.cr_to_crlf = state.cr_to_crlf_default;
  state.page_mode = state.transmit_functions = 1;
  state.space_overwrite = 0;
  // Clears the whole map and not just the rows in use, because hp_rebuild_field_runs scans it for
  // the larger memory size.
  state.unprotected_map.fill(0);
  state.tab_stops.fill(0);
  state.field_run_last = -1;
  state.pending_field_row = state.pending_field_col = 0;
  // The buffer sizes and the offset limit follow from this value, so it comes first. With 24 rows
  // the clamp below forces page_offset to 0; with 72 it allows up to 48.
  state.memory_rows = state.memory_72 != 0 ? kHpMemoryRows72 : kHpMemoryRows24;
  context.buffer_rows = state.memory_rows + 1;
  context.last_row_offset = (state.memory_rows - 1) * kRowStride;
  context.page_offset = std::clamp(context.page_offset, 0, state.memory_rows - kPageRows);
  state.softkey_attribute = 0;
  hp_reset_softkeys(state);
  clear_screen(context);
}

std::unique_ptr<EmulationHooks> make_hp_family(TerminalContext& context, EmulationServices services) {
  return std::make_unique<HpFamily>(context, std::move(services));
}

}  // namespace kivra
