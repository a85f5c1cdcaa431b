// Sequence tables for any family. A row names the byte that selects it, the members of the
// family that honour it (a bit set of the family's own), what follows the byte, the command
// that runs once it is all there, and a mnemonic. A collector keeps what follows; an index
// finds a member's row for a byte in one load. Everything is templated on the family's state,
// which the commands and the collectors' steps receive, and on its member set.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "terminal/screen/emulation_hooks.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {

// What follows the byte that selected a row.
enum class Follow : uint8_t {
  None,          // nothing: the command runs at once
  Bytes,         // `count` bytes, one per call
  Address,       // row and column bytes; a column byte "~" asks for one more (132 columns)
  Text,          // text up to CR or the row's limit, one per call
  Discard,       // `count` bytes read at once and dropped
  DiscardUntil,  // bytes read at once and dropped up to and including end1 or end2
  Step,          // a form of its own: `step` takes each byte
};

enum class StepResult : uint8_t {
  More,       // the byte was taken; the sequence goes on
  Done,       // the byte was taken; run the row's command
  Reprocess,  // the sequence ended without this byte; dispatch it afresh
};

// Read-and-discard up to a terminator stops here.
inline constexpr int kDiscardUntilMaxBytes = 256;

template <typename State, typename Members>
struct TableRow;

template <typename State, typename Members>
struct TableSequence {
  const TableRow<State, Members>& row;
  std::span<const uint8_t> bytes;  // what the collector kept
};

template <typename State>
using StepFunction = StepResult (*)(TerminalContext& context, State& state, uint8_t byte);
// The longest text a Text row collects, in this context.
using TextLimitFunction = size_t (*)(const TerminalContext& context);

template <typename State>
struct FollowSpec {
  Follow kind = Follow::None;
  uint8_t count = 0;
  uint8_t end1 = 0;
  uint8_t end2 = 0;
  TextLimitFunction limit = nullptr;
  StepFunction<State> step = nullptr;
  bool timed = false;  // read at once (the old blocking reads): dropped when a byte is overdue
};

template <typename State, typename Members>
struct TableRow {
  using Command = void (*)(TerminalContext& context, State& state, const TableSequence<State, Members>& sequence);
  uint8_t byte;
  Members members;
  FollowSpec<State> follow;
  Command command;
  std::string_view mnemonic;
};

// The bytes of the sequence being collected, and the accumulators of the forms that read
// numbers. Only the counters are reset between sequences: the stores are read no further than
// the counts say.
template <typename Row, size_t kMaxBytes, size_t kMaxParams>
struct SequenceCollector {
  const Row* row = nullptr;
  std::array<uint8_t, kMaxBytes> bytes{};
  size_t size = 0;
  int count = 0;       // bytes seen, stored or not
  int expected = 0;    // for the forms whose length depends on their first bytes
  bool timed = false;  // read at once: dropped when its next byte is too late
  int64_t last_byte_ms = 0;
  std::array<uint32_t, kMaxParams> params{};
  size_t param_count = 0;  // parameters ended by ';' and kept
  uint32_t value = 0;
  uint32_t row_value = 0;
  bool have_row = false;
  bool is_private = false;

  void reset() {
    row = nullptr;
    size = 0;
    count = 0;
    expected = 0;
    timed = false;
    last_byte_ms = 0;
    param_count = 0;
    value = 0;
    row_value = 0;
    have_row = false;
    is_private = false;
  }
  void push(uint8_t byte) {
    if (size < bytes.size()) bytes[size++] = byte;
  }
  std::span<const uint8_t> kept() const { return {bytes.data(), size}; }
};

// The first row for `byte` that `member` honours; null when none.
template <typename Row, typename Members>
const Row* find_row(std::span<const Row> table, uint8_t byte, Members member) {
  for (const Row& row : table) {
    if (row.byte == byte && (row.members & member) != 0) return &row;
  }
  return nullptr;
}

// A table looked up by byte: for each member bit, the first row of each byte (1 + its position,
// 0 = none). Built once per table.
template <typename Row, int kMemberCount>
struct RowIndex {
  std::span<const Row> table;
  std::array<std::array<uint16_t, 256>, kMemberCount> first{};

  explicit RowIndex(std::span<const Row> rows) : table(rows) {
    for (int m = 0; m < kMemberCount; ++m) {
      for (size_t i = table.size(); i-- > 0;) {
        if ((table[i].members & (1u << m)) != 0) first[static_cast<size_t>(m)][table[i].byte] = static_cast<uint16_t>(i + 1);
      }
    }
  }

  template <typename Members>
  const Row* lookup(uint8_t byte, Members member) const {
    // One member bit, tested without a population count (a library call on targets built
    // without the instruction).
    const auto bits = static_cast<unsigned>(member);
    if (bits == 0 || (bits & (bits - 1)) != 0 || std::countr_zero(bits) >= kMemberCount) {
      return find_row(table, byte, member);
    }
    const uint16_t at = first[static_cast<size_t>(std::countr_zero(static_cast<unsigned>(member)))][byte];
    return at == 0 ? nullptr : &table[at - 1u];
  }
};

// One byte for the collector of the row under way (the forms with a fixed grammar; a Step row
// hands the byte to its step). `clamped` counts the sequences cut at a limit.
template <typename State, typename Collector>
StepResult collect_step(TerminalContext& context, State& state, Collector& k, uint8_t byte, uint32_t& clamped) {
  constexpr uint8_t kCr = 13;
  const auto& follow = k.row->follow;
  switch (follow.kind) {
    case Follow::None:
      return StepResult::Done;
    case Follow::Bytes:
      k.push(byte);
      return k.size >= follow.count ? StepResult::Done : StepResult::More;
    case Follow::Address:
      k.push(byte);
      return k.size >= 3 || (k.size == 2 && k.bytes[1] != '~') ? StepResult::Done : StepResult::More;
    case Follow::Text:
      if (byte == kCr) return StepResult::Done;
      k.push(byte);
      return k.size >= follow.limit(context) ? StepResult::Done : StepResult::More;
    case Follow::Discard:
      return ++k.count >= follow.count ? StepResult::Done : StepResult::More;
    case Follow::DiscardUntil:
      if (byte == follow.end1 || byte == follow.end2) return StepResult::Done;
      if (++k.count < kDiscardUntilMaxBytes) return StepResult::More;
      ++clamped;
      return StepResult::Done;
    case Follow::Step:
      return follow.step(context, state, byte);
  }
  return StepResult::Done;
}

// Row builders, for a family's table.
template <typename State>
struct Follows {
  static constexpr FollowSpec<State> nothing() { return {}; }
  static constexpr FollowSpec<State> bytes(uint8_t n) { return {Follow::Bytes, n}; }
  static constexpr FollowSpec<State> address() { return {Follow::Address}; }
  static constexpr FollowSpec<State> text(TextLimitFunction limit) { return {Follow::Text, 0, 0, 0, limit}; }
  static constexpr FollowSpec<State> discard(uint8_t n) { return {Follow::Discard, n, 0, 0, nullptr, nullptr, true}; }
  static constexpr FollowSpec<State> discard_until(uint8_t end1, uint8_t end2) {
    return {Follow::DiscardUntil, 0, end1, end2, nullptr, nullptr, true};
  }
  static constexpr FollowSpec<State> step(StepFunction<State> fn, bool timed) {
    return {Follow::Step, 0, 0, 0, nullptr, fn, timed};
  }
};

}  // namespace kivra
