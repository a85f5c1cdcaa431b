// Feeds arbitrary host output to the Data General models and checks what must hold whatever
// arrives:
//   - the cursor stays on rows 1..24 and columns 1..columns; columns is 80, 81 or 132 and the
//     row width follows it;
//   - the view's offset stays within 0..162 less the visible width, the cursor's virtual
//     column within 1..162, the current window within the screen and at most 24 windows;
//   - nothing is written outside the displayed page and the status row;
//   - within the cancel sequence (CR EM pairs, longer than any sequence) the parser is back
//     in ground state.
// The first input byte picks the model, "Strip bit 8", whether the clock runs past the wait
// of the sequences read in one go between reads, and how many bytes each read hands over.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <span>

#include "common/session_settings.h"
#include "fuzz/family_fuzz.h"
#include "terminal/emulation/dg_family.h"
#include "terminal/emulation/framework.h"
#include "terminal/screen/terminal_context.h"

namespace {

using namespace kivra;
using fuzzing::kChunks;

constexpr int kCancelPairs = 160;

// Names the broken invariant by its line before stopping.
void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "dg_fuzz: invariant on line %d broken\n", line);
  std::abort();
}

void check_invariants(const TerminalContext& context, const DgState& s) {
  check(context.columns == kDgResetColumns || context.columns == kDgNarrowColumns || context.columns == kDgWideColumns);
  check(context.row_bytes == context.columns * 2);
  check(fuzzing::cursor_on_page(context));
  check(s.h_offset >= 0 && s.h_offset <= kDgVirtualColumns - context.columns);
  check(s.col >= 1 && s.col <= kDgVirtualColumns);
  check(s.row >= s.window_top && s.row <= s.window_bottom);
  check(s.window_top >= 1 && s.window_top <= s.window_bottom && s.window_bottom <= kDgRows);
  check(s.window_left >= 1 && s.window_left <= s.window_right && s.window_right <= kDgVirtualColumns);
  check(s.window_count >= 1 && s.window_count <= kDgMaxWindows);
  check(s.window_index >= 1 && s.window_index <= s.window_count);
  check(s.stack_size >= 0 && s.stack_size <= kDgStateStackDepth);
}

struct Terminal {
  SessionSettings settings;
  std::unique_ptr<TerminalContext> made;
  std::unique_ptr<TerminalContext> context;
  std::unique_ptr<EmulationHooks> hooks;
};

int64_t now_ms = 0;
int64_t clock_step = 0;

EmulationServices quiet_services() {
  EmulationServices services;
  services.now_ms = [] { return now_ms; };
  services.send_to_host = [](std::span<const uint8_t>) {};
  return services;
}

Terminal& terminal_for(uint32_t type, bool strip) {
  static std::map<uint32_t, Terminal> terminals;
  Terminal& t = terminals[type << 1 | (strip ? 1 : 0)];
  if (t.made) return t;
  t.settings.EmulationType = type;
  t.settings.UserFeatures = strip ? kFeatureStripBit8 : 0u;
  t.made = create_terminal_context(t.settings, nullptr);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  Terminal& t = terminal_for(options % 3, (options & 0x04) != 0);
  clock_step = (options & 0x08) != 0 ? kDgWaitMs + 1 : 0;
  t.context = std::make_unique<TerminalContext>(*t.made);
  t.hooks = install_hooks(*t.context, quiet_services());
  check(t.hooks != nullptr);
  const auto& s = dynamic_cast<DataGeneralFamily&>(*t.hooks).state();
  static constexpr std::array<uint8_t, 2> kCancel = {'\r', 25};
  const fuzzing::FamilyInput input{std::span(data + 1, size - 1), kChunks[options >> 5], kCancel, kCancelPairs};
  check(fuzzing::feed_until_ground(*t.context, *t.hooks, input, [&s](const TerminalContext& c) {
    check_invariants(c, s);
    now_ms += clock_step;
  }));
  check(fuzzing::memory_past_page_untouched(*t.context, *t.made));
  t.hooks.reset();
  return 0;
}
