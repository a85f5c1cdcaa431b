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
#include <array>
#include <bit>

#include "terminal/connection/receive_path.h"
#include "terminal/emulation/televideo_internal.h"

namespace kivra {
namespace {

constexpr uint8_t kCr = 13;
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

// A sequence table looked up by byte: for each member, the first row of each byte (1 + its
// position, 0 = none). Built once per table, so a lead-in costs one load, not a scan.
constexpr int kMemberCount = 9;
struct RowIndex {
  std::span<const SequenceRow> table;
  std::array<std::array<uint16_t, 256>, kMemberCount> first{};
};

RowIndex build_index(std::span<const SequenceRow> table) {
  RowIndex index;
  index.table = table;
  for (int m = 0; m < kMemberCount; ++m) {
    for (size_t i = table.size(); i-- > 0;) {
      if ((table[i].members & (1u << m)) != 0) index.first[static_cast<size_t>(m)][table[i].byte] = static_cast<uint16_t>(i + 1);
    }
  }
  return index;
}

const SequenceRow* lookup(const RowIndex& index, uint8_t byte, uint16_t member) {
  if (!std::has_single_bit(member) || std::countr_zero(member) >= kMemberCount) return find_row(index.table, byte, member);
  const uint16_t at = index.first[static_cast<size_t>(std::countr_zero(member))][byte];
  return at == 0 ? nullptr : &index.table[at - 1u];
}

const RowIndex& control_index() {
  static const RowIndex index = build_index(control_table());
  return index;
}
const RowIndex& lead_in_index() {
  static const RowIndex index = build_index(lead_in_table());
  return index;
}
const RowIndex& hazeltine_index() {
  static const RowIndex index = build_index(hazeltine_table());
  return index;
}

// A fresh collector. Only the counters: the byte and parameter stores are read no further
// than the counts say.
void reset_collect(TelevideoState::Collect& k) {
  k.row = nullptr;
  k.size = 0;
  k.count = 0;
  k.expected = 0;
  k.timed = false;
  k.last_byte_ms = 0;
  k.param_count = 0;
  k.value = 0;
  k.row_value = 0;
  k.have_row = false;
  k.is_private = false;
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
  state.can_state = 0;
  state.collect.row = nullptr;
  ++state.log.abandoned_count;
}

void run(TerminalContext& context, TelevideoState& state, const SequenceRow& row) {
  if (row.command != nullptr) {
    row.command(context, state, Sequence{row, std::span<const uint8_t>(state.collect.bytes.data(), state.collect.size)});
  }
}

// Starts the row's sequence: runs it now when nothing follows, else collects.
void start(TerminalContext& context, TelevideoState& state, const SequenceRow& row) {
  if (row.follow.kind == Follow::None) {
    // Nothing to collect: the command sees no bytes and the collector stays as it is.
    if (row.command != nullptr) row.command(context, state, Sequence{row, {}});
    return;
  }
  reset_collect(state.collect);
  state.collect.row = &row;
  state.collect.timed = row.follow.timed;
  state.collect.last_byte_ms = row.follow.timed ? services_now_ms(state.services) : 0;
  state.esc_state = EscState::Collecting;
}

// Kept out of line (as the other rare paths below): dispatch is inlined into the receive
// loop, and it stays small and fast for printable text only while these are calls.
[[gnu::noinline]] void hazeltine_command(TerminalContext& context, TelevideoState& state, uint8_t byte) {
  const SequenceRow* row = lookup(hazeltine_index(), byte, member_of(context));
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
  const SequenceRow* row = lookup(lead_in_index(), byte, member);
  if (row == nullptr) return note_unknown(state, 0, byte);
  start(context, state, *row);
}

void push(TelevideoState::Collect& collect, uint8_t byte) {
  if (collect.size < collect.bytes.size()) collect.bytes[collect.size++] = byte;
}

size_t text_limit(const TerminalContext& context, TextLimit limit) {
  switch (limit) {
    case TextLimit::StatusLine:
      return static_cast<size_t>(std::clamp(int{context.columns}, 1, kRowCells));
    case TextLimit::MessageLine:
      return static_cast<size_t>(context.wide_mode != 0 ? kMessageChars132 : kMessageChars80);
  }
  return 0;
}

StepResult collect_step(TerminalContext& context, TelevideoState& state, uint8_t byte) {
  TelevideoState::Collect& k = state.collect;
  const FollowSpec& follow = k.row->follow;
  switch (follow.kind) {
    case Follow::None:
      return StepResult::Done;
    case Follow::Bytes:
      push(k, byte);
      return k.size >= follow.count ? StepResult::Done : StepResult::More;
    case Follow::Address:
      push(k, byte);
      return k.size >= 3 || (k.size == 2 && k.bytes[1] != '~') ? StepResult::Done : StepResult::More;
    case Follow::Text:
      if (byte == kCr) return StepResult::Done;
      push(k, byte);
      return k.size >= text_limit(context, follow.limit) ? StepResult::Done : StepResult::More;
    case Follow::Discard:
      return ++k.count >= follow.count ? StepResult::Done : StepResult::More;
    case Follow::DiscardUntil:
      if (byte == follow.end1 || byte == follow.end2) return StepResult::Done;
      if (++k.count < kDiscardUntilMaxBytes) return StepResult::More;
      ++state.log.clamped_count;
      return StepResult::Done;
    case Follow::DecimalAddress:
      return decimal_address_step(context, state, byte);
    case Follow::Csi:
      return csi_step(context, state, byte);
    case Follow::Step:
      return follow.step(context, state, byte);
  }
  return StepResult::Done;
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
  StepResult result = collect_step(context, state, byte);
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
  if (const SequenceRow* row = lookup(control_index(), byte, member_of(context))) start(context, state, *row);
}

// Out of line: print-only mode is rare, and its row and collector reset are not small.
[[gnu::noinline]] void print_only_byte(TerminalContext& context, TelevideoState& state, uint8_t byte) {
  static constexpr SequenceRow kPrintOnly{0, kAllMembers, nothing(), defer, "print-only byte"};
  reset_collect(state.collect);
  state.collect.bytes[0] = byte;
  state.collect.size = 1;
  run(context, state, kPrintOnly);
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

const SequenceRow* find_row(std::span<const SequenceRow> table, uint8_t byte, uint16_t member) {
  for (const SequenceRow& row : table) {
    if (row.byte == byte && (row.members & member) != 0) return &row;
  }
  return nullptr;
}

void defer(TerminalContext&, TelevideoState& state, const Sequence& sequence) {
  ++state.log.deferred_count;
  state.log.last_deferred = sequence.row.mnemonic;
  state.log.last_deferred_bytes.assign(sequence.bytes.begin(), sequence.bytes.end());
  if (state.services.deferred) state.services.deferred(DeferredCommand{sequence.row.mnemonic, sequence.bytes});
}

TelevideoGroup::TelevideoGroup(EmulationServices services) { state_.services = std::move(services); }

std::unique_ptr<EmulationHooks> make_televideo_group(TerminalContext& context, EmulationServices services) {
  auto group = std::make_unique<TelevideoGroup>(std::move(services));
  TelevideoState& state = group->state();
  televideo_group_reset(context, state);
  const bool tilde = context.emulation_family == EmulationFamily::Hazeltine && context.hazeltine_tilde_off == 0;
  state.lead_in = tilde ? kTilde : kEsc;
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
    while (!waiting.empty()) {
      const uint8_t mask = rx_mask(context);
      const bool watched = static_cast<bool>(state_.services.script_match);
      const uint8_t first = waiting.front() & mask;
      if (first >= 32 && first <= 125 && !watched && in_ground(context) && state_.print_mode != 2) {
        if (const size_t run = tvg::write_run(context, state_, waiting, mask); run > 0) {
          rx_consume(context, run);
          budget -= run;
          waiting = waiting.subspan(run);
          continue;
        }
      }
      const uint8_t byte = first;
      const int32_t next_pos = context.input_pos + 1;
      rx_consume(context, 1);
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
