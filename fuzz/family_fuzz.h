// What every family's fuzz target does with one input, on the family-neutral hooks alone: the
// host output through the receive path a chunk per read, the target's checks after every turn,
// then the family's cancel bytes until the parser is back in ground state. A family made in
// the tests alone runs through it too (tests/emulation/second_family_test.cpp), so it leans on
// no family of the product.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz/input_source.h"
#include "terminal/screen/emulation_hooks.h"
#include "terminal/screen/terminal_context.h"

namespace kivra::fuzzing {

struct FamilyInput {
  std::span<const uint8_t> host_output;
  size_t chunk = SIZE_MAX;          // bytes per read of the receive path
  std::span<const uint8_t> cancel;  // ends any sequence under way; sent while the parser is not in ground state
  int most_cancels = 0;             // how many times at the most
};

// Feeds the input and calls after_turn(context) after every turn of process_host_input. True
// when the parser ended in ground state.
template <typename AfterTurn>
bool feed_until_ground(TerminalContext& context, EmulationHooks& hooks, const FamilyInput& input, AfterTurn after_turn) {
  InputSource source;
  source.chunk = input.chunk;
  ReceiveSource* const before = context.receive_source;
  context.receive_source = &source;
  const auto drain = [&](std::span<const uint8_t> bytes) {
    source.bytes = bytes;
    for (bool more = true; more;) {
      more = hooks.process_host_input(context);
      after_turn(context);
    }
  };
  drain(input.host_output);
  for (int i = 0; i < input.most_cancels && !hooks.in_ground(context); ++i) drain(input.cancel);
  context.receive_source = before;
  return hooks.in_ground(context);
}

inline bool cursor_on_page(const TerminalContext& context) {
  return context.cursor_row >= 1 && context.cursor_row <= kPageRows && context.cursor_col >= 1 &&
         context.cursor_col <= context.columns;
}

// Display memory past the page (buffer rows 24..71) as the context was made.
inline bool memory_past_page_untouched(const TerminalContext& context, const TerminalContext& made) {
  const auto bytes = static_cast<size_t>(kMemoryRows - kPageRows) * kRowCells * sizeof(Cell);
  return std::memcmp(context.buffer_row(kPageRows), made.buffer_row(kPageRows), bytes) == 0;
}

}  // namespace kivra::fuzzing
