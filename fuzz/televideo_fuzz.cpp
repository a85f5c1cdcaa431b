// Feeds arbitrary host output to every member of the Televideo group through the
// family-neutral hooks, and checks what must hold whatever arrives:
//   - the cursor stays on rows 1..24 and columns 1..columns, and columns is 80 or 132;
//   - nothing is written outside the displayed page and the status row (display memory rows
//     24..71 keep what they were made with);
//   - within the cancel sequence (CR EM pairs, longer than any bounded sequence) the parser is
//     back in ground state.
// The first input byte picks the session options ("Hzltn esc", 132 columns, Wyse 60
// attributes, auto wrap, scroll) and how many bytes each read of the receive path hands over;
// the rest is the host output. The clock stands still, so every sequence must end by its
// bytes alone.
//
// Each terminal is made once per type and option set; between inputs its context goes back to
// the state it was made in and the family's hooks are installed afresh, which is what a new
// session start does after the context exists.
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
#include "fuzz/chunk_input.h"
#include "terminal/emulation/framework.h"
#include "terminal/screen/terminal_context.h"

namespace {

using namespace kivra;
using fuzzing::InputSource;
using fuzzing::kChunks;

constexpr uint32_t kEmulationTypes = 16;
constexpr int kCancelPairs = 160;  // past every length limit of a sequence
constexpr uint8_t kOptionBits = 0x1F;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_invariants(const TerminalContext& context) {
  check(context.columns == 80 || context.columns == kRowCells);
  check(context.cursor_row >= 1 && context.cursor_row <= kPageRows);
  check(context.cursor_col >= 1 && context.cursor_col <= context.columns);
}

// One comparison of the whole area: a cell-by-cell loop would cost more than the parsing, as
// every comparison in it is traced for coverage.
void check_untouched_memory(const TerminalContext& context, const TerminalContext& made) {
  const auto bytes = static_cast<size_t>(kMemoryRows - kPageRows) * kRowCells * sizeof(Cell);
  check(std::memcmp(context.buffer_row(kPageRows), made.buffer_row(kPageRows), bytes) == 0);
}

// One emulation type with one option set, made once.
struct Terminal {
  SessionSettings settings;
  std::unique_ptr<TerminalContext> made;  // the context as create_terminal_context left it
  std::unique_ptr<TerminalContext> context;
  std::unique_ptr<EmulationHooks> hooks;
  bool has_hooks = false;
};

EmulationServices quiet_services() {
  EmulationServices services;
  services.now_ms = [] { return int64_t{0}; };
  services.send_to_host = [](std::span<const uint8_t>) {};
  return services;
}

Terminal& terminal_for(uint32_t type, uint8_t options) {
  static std::map<uint32_t, Terminal> terminals;
  Terminal& t = terminals[type << 8 | options];
  if (t.made) return t;
  t.settings.EmulationType = type;
  t.settings.Columns = (options & 0x01) != 0 ? 1 : 0;
  t.settings.UserFeatures = ((options & 0x02) != 0 ? kFeatureHazeltineEsc : 0u) |
                            ((options & 0x04) != 0 ? kFeatureWyse60Attr : 0u) |
                            ((options & 0x08) != 0 ? kFeatureAutoWrap : 0u) |
                            ((options & 0x10) != 0 ? kFeatureScroll : 0u) | kFeatureAckMode;
  t.settings.Enquiry = u"id^M";
  t.made = create_terminal_context(t.settings, nullptr);
  t.context = std::make_unique<TerminalContext>(*t.made);
  t.has_hooks = install_hooks(*t.context, quiet_services()) != nullptr && is_televideo_group(t.context->emulation_family);
  return t;
}

// Drains the source through the hooks, checking after every turn.
void drain(Terminal& t) {
  for (;;) {
    const bool more = t.hooks->process_host_input(*t.context);
    check_invariants(*t.context);
    if (!more) return;
  }
}

void run(uint32_t type, uint8_t options, std::span<const uint8_t> input) {
  Terminal& t = terminal_for(type, options & kOptionBits);
  if (!t.has_hooks) return;
  *t.context = *t.made;
  t.hooks = install_hooks(*t.context, quiet_services());
  InputSource source;
  source.chunk = kChunks[options >> 5];
  t.context->receive_source = &source;
  source.bytes = input;
  drain(t);
  // The cancel pairs, until the parser is in ground state (at most kCancelPairs of them).
  static constexpr std::array<uint8_t, 2> kCancel = {'\r', 25};
  for (int i = 0; i < kCancelPairs && !t.hooks->in_ground(*t.context); ++i) {
    source.bytes = kCancel;
    drain(t);
  }
  t.context->receive_source = nullptr;
  check(t.hooks->in_ground(*t.context));
  check_untouched_memory(*t.context, *t.made);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  for (uint32_t type = 0; type < kEmulationTypes; ++type) run(type, data[0], std::span(data + 1, size - 1));
  return 0;
}
