// Feeds arbitrary host output to the HP 2392 family and checks what must hold whatever
// arrives:
//   - the cursor stays on window rows 1..24 and columns 1..80, the row length stays 80, and
//     the window stays inside display memory (page_offset 0..memory rows - 24);
//   - with 24 rows of memory nothing is written to buffer rows 24..71;
//   - within the cancel bytes (CR pairs, longer than any bounded sequence) the parser is back
//     in ground state.
// The first input byte picks the session options (auto wrap, 72-row memory, 132 columns asked
// for, CR->CR-LF, auto LF) and how many bytes each read of the receive path hands over; the
// rest is the host output. The clock stands still, so every sequence must end by its bytes.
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
#include "fuzz/family_fuzz.h"
#include "terminal/emulation/framework.h"
#include "terminal/screen/terminal_context.h"

namespace {

using namespace kivra;
using fuzzing::kChunks;

constexpr uint32_t kTypeHp = 4;
constexpr int kCancelBytes = 2 * 1024;  // past every length limit of the family's sequences
constexpr uint8_t kOptionBits = 0x1F;

void check(bool ok) {
  if (!ok) std::abort();
}

struct Terminal {
  SessionSettings settings;
  std::unique_ptr<TerminalContext> made;
  std::unique_ptr<TerminalContext> context;
  std::unique_ptr<EmulationHooks> hooks;
};

EmulationServices quiet_services() {
  EmulationServices services;
  services.now_ms = [] { return int64_t{0}; };
  services.send_to_host = [](std::span<const uint8_t>) {};
  return services;
}

Terminal& terminal_for(uint8_t options) {
  static std::map<uint8_t, Terminal> terminals;
  Terminal& t = terminals[options];
  if (t.made) return t;
  t.settings.EmulationType = kTypeHp;
  t.settings.Columns = (options & 0x04) != 0 ? 1 : 0;
  t.settings.UserFeatures = ((options & 0x01) != 0 ? kFeatureAutoWrap : 0u) | ((options & 0x02) != 0 ? kFeatureScroll : 0u) |
                            ((options & 0x08) != 0 ? kFeatureCrToCrLf : 0u) | ((options & 0x10) != 0 ? kFeatureAutoLf : 0u) |
                            kFeatureAckMode;
  t.made = create_terminal_context(t.settings, nullptr);
  return t;
}

void check_invariants(const TerminalContext& context, bool memory_72) {
  const int memory_rows = memory_72 ? kMemoryRows : kPageRows;
  check(context.columns == 80);
  check(fuzzing::cursor_on_page(context));
  check(context.page_offset >= 0 && context.page_offset <= memory_rows - kPageRows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  const bool memory_72 = (options & 0x02) != 0;
  Terminal& t = terminal_for(options & kOptionBits);
  t.context = std::make_unique<TerminalContext>(*t.made);
  t.hooks = install_hooks(*t.context, quiet_services());
  check(t.hooks != nullptr);
  static const std::array<uint8_t, 2> kCancel = {'\r', '\r'};
  const fuzzing::FamilyInput input{std::span(data + 1, size - 1), kChunks[options >> 5], kCancel, kCancelBytes / 2};
  check(fuzzing::feed_until_ground(*t.context, *t.hooks, input,
                                   [memory_72](const TerminalContext& c) { check_invariants(c, memory_72); }));
  if (!memory_72) check(fuzzing::memory_past_page_untouched(*t.context, *t.made));
  return 0;
}
