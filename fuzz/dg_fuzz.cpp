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
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <span>

#include "common/session_settings.h"
#include "terminal/receive/receive_source.h"
#include "terminal/emulation/dg_family.h"
#include "terminal/emulation/framework.h"
#include "terminal/screen/terminal_context.h"

namespace {

using namespace kivra;

constexpr int kCancelPairs = 160;
constexpr std::array<size_t, 8> kChunks = {SIZE_MAX, 512, 64, 16, 7, 3, 2, 1};

void check(bool ok) {
  if (!ok) std::abort();
}

void check_invariants(const TerminalContext& context, const DgState& s) {
  check(context.columns == kDgResetColumns || context.columns == kDgNarrowColumns || context.columns == kDgWideColumns);
  check(context.row_bytes == context.columns * 2);
  check(context.cursor_row >= 1 && context.cursor_row <= kPageRows);
  check(context.cursor_col >= 1 && context.cursor_col <= context.columns);
  check(s.h_offset >= 0 && s.h_offset <= kDgVirtualColumns - context.columns);
  check(s.col >= 1 && s.col <= kDgVirtualColumns);
  check(s.row >= s.window_top && s.row <= s.window_bottom);
  check(s.window_top >= 1 && s.window_top <= s.window_bottom && s.window_bottom <= kDgRows);
  check(s.window_left >= 1 && s.window_left <= s.window_right && s.window_right <= kDgVirtualColumns);
  check(s.window_count >= 1 && s.window_count <= kDgMaxWindows);
  check(s.window_index >= 1 && s.window_index <= s.window_count);
  check(s.stack_size >= 0 && s.stack_size <= kDgStateStackDepth);
}

class InputSource final : public ReceiveSource {
 public:
  size_t read(uint8_t* dest, size_t capacity) override {
    const size_t n = std::min({capacity, chunk, bytes.size()});
    std::copy_n(bytes.begin(), n, dest);
    bytes = bytes.subspan(n);
    return n;
  }
  std::span<const uint8_t> bytes;
  size_t chunk = SIZE_MAX;
};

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

void drain(Terminal& t) {
  const auto& s = dynamic_cast<DataGeneralFamily&>(*t.hooks).state();
  for (;;) {
    const bool more = t.hooks->process_host_input(*t.context);
    check_invariants(*t.context, s);
    now_ms += clock_step;
    if (!more) return;
  }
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
  InputSource source;
  source.chunk = kChunks[options >> 5];
  t.context->receive_source = &source;
  source.bytes = std::span(data + 1, size - 1);
  drain(t);
  static constexpr std::array<uint8_t, 2> kCancel = {'\r', 25};
  for (int i = 0; i < kCancelPairs && !t.hooks->in_ground(*t.context); ++i) {
    source.bytes = kCancel;
    drain(t);
  }
  t.context->receive_source = nullptr;
  check(t.hooks->in_ground(*t.context));
  const auto bytes = static_cast<size_t>(kMemoryRows - kPageRows) * kRowCells * sizeof(Cell);
  check(std::memcmp(t.context->buffer_row(kPageRows), t.made->buffer_row(kPageRows), bytes) == 0);
  t.hooks.reset();
  return 0;
}
