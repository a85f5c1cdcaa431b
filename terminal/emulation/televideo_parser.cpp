// The Televideo group's byte machine. Each byte goes, in this order: dropped when NUL; to the
// Hazeltine command table after a tilde lead-in; to the lead-in table after the lead-in; to
// the collector of the sequence under way; to the print-only handler; shown when printable;
// else to the control-character table. Bytes 132..159 stand for the lead-in and b - 64.
//
// What the tables' rows do is in televideo_sequences.cpp; this file only moves bytes. All
// state is in TelevideoState and the context, never in locals, so any split of the input
// gives the same result. The sequence being collected is TelevideoState::collect (its row
// names the collector).
//
// Reads that the handheld did at once with a blocking wait are states like any other; their
// rows are marked timed, and one whose next byte comes more than kWaitByteTimeoutMs after the
// last is dropped before that byte is handled. DEL is skipped inside those reads.
#include <algorithm>

#include "terminal/receive/receive_path.h"
#include "terminal/emulation/televideo_internal.h"

namespace kivra {
namespace {

constexpr uint8_t kDel = 127;
constexpr uint8_t kTilde = 126;
constexpr uint8_t kEsc = 27;
constexpr size_t kDefaultTabWidth = 8;

// Bytes after ESC that go to the Hazeltine command table with "Hzltn esc", besides 0..26 and
// 127..255.
constexpr bool routes_to_hazeltine(uint8_t b) {
  return b == 29 || b == 30 || b == 31 || b == ' ' || b == '-' || b == '<' || b == '>';
}

void dispatch(TerminalContext& context, TelevideoState& state, uint8_t byte);

// The tables by byte, one index each, built once: a lead-in costs one load, not a scan.
constexpr int kMemberCount = 9;
using Index = RowIndex<SequenceRow, kMemberCount>;

const Index& control_index() {
  static const Index index(control_table());
  return index;
}
const Index& lead_in_index() {
  static const Index index(lead_in_table());
  return index;
}
const Index& hazeltine_index() {
  static const Index index(hazeltine_table());
  return index;
}

void note_unknown(TelevideoState& state, uint8_t introducer, uint8_t byte) {
  ++state.log.unknown_count;
  state.log.last_unknown = {introducer, byte};
}

bool overdue(const TelevideoState& state) {
  return state.collect.timed && services_now_ms(state.services) - state.collect.last_byte_ms > kWaitByteTimeoutMs;
}

void abandon(TelevideoState& state) {
  state.esc_state = EscState::Ground;
  state.zmodem_start.reset();
  state.collect.row = nullptr;
  ++state.log.abandoned_count;
}

void run(TerminalContext& context, TelevideoState& state, const SequenceRow& row) {
  if (row.command != nullptr) {
    row.command(context, state, Sequence{row, state.collect.kept()});
  }
}

// Starts the row's sequence: runs it now when nothing follows, else collects.
void start(TerminalContext& context, TelevideoState& state, const SequenceRow& row) {
  if (row.follow.kind == Follow::None) {
    // Nothing to collect: the command sees no bytes and the collector stays as it is.
    if (row.command != nullptr) row.command(context, state, Sequence{row, {}});
    return;
  }
  state.collect.reset();
  state.collect.row = &row;
  state.collect.timed = row.follow.timed;
  state.collect.last_byte_ms = row.follow.timed ? services_now_ms(state.services) : 0;
  state.esc_state = EscState::Collecting;
}

// Kept out of line (as the other rare paths below): dispatch is inlined into the receive
// loop, and it stays small and fast for printable text only while these are calls.
[[gnu::noinline]] void hazeltine_command(TerminalContext& context, TelevideoState& state, uint8_t byte) {
  const SequenceRow* row = hazeltine_index().lookup(byte, member_of(context));
  if (row == nullptr) return note_unknown(state, kTilde, byte);
  start(context, state, *row);
}

// Out of line: a lead-in is rare next to text, and inlined it would bloat the dispatch.
[[gnu::noinline]] void lead_in_byte(TerminalContext& context, TelevideoState& state, uint8_t byte) {
  state.esc_state = EscState::Ground;
  uint16_t member = member_of(context);
  bool hazeltine_esc = (member & kHazeltine) != 0 && context.hazeltine_tilde_off != 0;
  if (hazeltine_esc && (byte <= 26 || byte >= kDel || routes_to_hazeltine(byte))) {
    return hazeltine_command(context, state, byte);
  }
  const SequenceRow* row = lead_in_index().lookup(byte, member);
  if (row == nullptr) return note_unknown(state, 0, byte);
  start(context, state, *row);
}

// Out of line: the collectors' switch would otherwise be inlined into every dispatch.
[[gnu::noinline]] void collect_byte(TerminalContext& context, TelevideoState& state, uint8_t byte) {
  TelevideoState::Collect& k = state.collect;
  if (k.row == nullptr) {
    state.esc_state = EscState::Ground;
    return dispatch(context, state, byte);
  }
  if (k.timed) {
    if (byte == kDel) return;  // reads at once skip DEL
    k.last_byte_ms = services_now_ms(state.services);
  }
  StepResult result = collect_step(context, state, k, byte, state.log.clamped_count);
  if (result == StepResult::More) return;
  const SequenceRow& row = *k.row;
  state.esc_state = EscState::Ground;
  k.row = nullptr;
  if (result == StepResult::Reprocess) return dispatch(context, state, byte);
  run(context, state, row);
}

// Out of line: the control table lookup is the text loop's cold path.
[[gnu::noinline]] void control_byte(TerminalContext& context, TelevideoState& state, uint8_t byte) {
  // Control bytes without a row are ignored, like the handheld did.
  if (const SequenceRow* row = control_index().lookup(byte, member_of(context))) start(context, state, *row);
}

// The byte after a lead-in in print-only mode, read at once.
StepResult one_byte_step(TerminalContext&, TelevideoState& state, uint8_t byte) {
  state.collect.push(byte);
  return StepResult::Done;
}

// Out of line: print-only mode is rare. A lead-in waits for the byte that may end the mode.
[[gnu::noinline]] void print_only_byte(TerminalContext& context, TelevideoState& state, uint8_t byte) {
  static constexpr SequenceRow kPrintOnlyEscape{0, kAllMembers, step(one_byte_step, true), tvr::r_print_only_escape,
                                                "print-only lead-in"};
  if (byte == state.lead_in) return start(context, state, kPrintOnlyEscape);
  tvr::print_only_byte(context, state, byte);
}

void dispatch(TerminalContext& context, TelevideoState& state, uint8_t byte) {
  if (byte == 0) return;
  if (state.esc_state == EscState::Collecting && overdue(state)) abandon(state);
  if (state.tilde_pending) {
    state.tilde_pending = false;
    return hazeltine_command(context, state, byte);
  }
  if (state.esc_state == EscState::LeadIn) return lead_in_byte(context, state, byte);
  if (state.esc_state == EscState::Collecting) return collect_byte(context, state, byte);
  if (state.print_mode == 2) return print_only_byte(context, state, byte);
  if (byte >= 32 && byte <= 125) return tvg::display(context, state, byte);
  if (byte >= 132 && byte <= 159) {
    dispatch(context, state, state.lead_in);
    return dispatch(context, state, static_cast<uint8_t>(byte - 64));
  }
  control_byte(context, state, byte);
}

}  // namespace

uint16_t member_of(const TerminalContext& context) {
  switch (context.emulation_family) {
    case EmulationFamily::Televideo:
      return static_cast<uint16_t>(kT910 << std::min<int>(context.televideo_model, 4));
    case EmulationFamily::Wyse:
      return kWyse;
    case EmulationFamily::Hazeltine:
      return context.hazeltine_variant != 0 ? kZentec : kHz1500;
    case EmulationFamily::PcTerm:
      return kPcTerm;
    default:
      return 0;
  }
}

size_t status_line_limit(const TerminalContext& context) {
  return static_cast<size_t>(std::clamp(int{context.columns}, 1, kRowCells));
}

size_t message_line_limit(const TerminalContext& context) {
  return static_cast<size_t>(context.wide_mode != 0 ? kMessageChars132 : kMessageChars80);
}

TelevideoGroup::TelevideoGroup(EmulationServices services) { state_.services = std::move(services); }

std::unique_ptr<EmulationHooks> make_televideo_group(TerminalContext& context, EmulationServices services) {
  auto group = std::make_unique<TelevideoGroup>(std::move(services));
  TelevideoState& state = group->state();
  televideo_group_reset(context, state);
  const bool tilde = context.emulation_family == EmulationFamily::Hazeltine && context.hazeltine_tilde_off == 0;
  state.lead_in = tilde ? kTilde : kEsc;
  // Members whose tab goes to the next row when no stop lies to the right; the Televideo
  // models leave the cursor where it is.
  context.verb_policy = {true, (member_of(context) & (kWyse | kHazeltine | kPcTerm)) != 0};
  // Conversation mode (ESC C) restores this; until local mode is first entered it is the
  // session's own local echo, not "off".
  state.local_echo_saved = context.local_echo;
  // The 950 and 955 line-drawing set puts a graphic on code 175.
  const bool t950_set = (member_of(context) & (kT950 | kT955)) != 0;
  context.draw.glyph_set = t950_set ? GlyphSet::Televideo955 : GlyphSet::Terminal;
  return group;
}

void televideo_group_reset(TerminalContext& context, TelevideoState& state) {
  context.block_mode = 0;
  state.mark_start = {};
  state.mark_end = {};
  state.function_key_offset = 0;
  state.fill_char = ' ';
  state.attribute_to_page_end = true;
  context.wyse60_attributes = context.wyse60_attributes_default;
  state.print_mode = 0;
  state.newline_on_cr = false;
  context.current_attribute = 0;
  for (auto& key : state.program_keys) key.fill(0);
  // The 950 and 955 come up with a tab stop every 8 columns (1, 9, 17, ...); the other members
  // keep the stop at column 1 only.
  if ((member_of(context) & (kT950 | kT955)) != 0) {
    context.tab_stops.fill(0);
    for (size_t column = 1; column < context.tab_stops.size(); column += kDefaultTabWidth) context.tab_stops[column] = 1;
  }
}

void TelevideoGroup::feed(TerminalContext& context, uint8_t byte) { dispatch(context, state_, byte); }

void TelevideoGroup::expire(TerminalContext&) {
  if (state_.esc_state == EscState::Collecting && overdue(state_)) abandon(state_);
}

bool TelevideoGroup::in_ground(const TerminalContext&) const {
  return state_.esc_state == EscState::Ground && !state_.tilde_pending;
}

// A turn takes at most byte_budget + 1 bytes, and stops early after a byte the script
// waits for. Runs of printable characters in ground state go to the screen in one step
// unless a script watches every byte.
bool TelevideoGroup::process_host_input(TerminalContext& context) {
  size_t budget = static_cast<size_t>(std::max(int{context.byte_budget}, 0)) + 1;
  while (budget > 0) {
    std::span<const uint8_t> waiting = rx_waiting(context);
    if (waiting.empty()) return false;
    waiting = waiting.first(std::min(waiting.size(), budget));
    // The read position as the span begins (what rx_consume would make of it), so that taking
    // bytes below is a plain increment.
    context.input_pos = static_cast<int32_t>(waiting.data() - context.host_input_buffer.data());
    while (!waiting.empty()) {
      const uint8_t mask = rx_mask(context);
      const bool watched = static_cast<bool>(state_.services.script_match);
      const uint8_t first = waiting.front() & mask;
      if (first >= 32 && first <= 125 && !watched && in_ground(context) && state_.print_mode != 2) {
        if (const size_t run = tvg::write_run(context, state_, waiting, mask); run > 0) {
          context.input_pos += static_cast<int32_t>(run);
          budget -= run;
          waiting = waiting.subspan(run);
          continue;
        }
      }
      const uint8_t byte = first;
      const int32_t next_pos = context.input_pos + 1;
      context.input_pos = next_pos;
      --budget;
      waiting = waiting.subspan(1);
      dispatch(context, state_, byte);
      if (watched && state_.services.script_match(byte)) return true;
      // The host started a transfer (ZMODEM): the rest of the input is the transfer's.
      if (context.transfer_running != 0) return true;
      // A command that read the buffer itself leaves the span behind: look again.
      if (context.input_pos != next_pos) break;
    }
  }
  return true;
}

void TelevideoGroup::display_char(TerminalContext& context, uint8_t ch) { tvg::display(context, state_, ch); }

}  // namespace kivra
