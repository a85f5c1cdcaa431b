// Feeds arbitrary host output to every member of the Televideo group and checks what must hold
// whatever arrives:
//   - the cursor stays on rows 1..24 and columns 1..columns, and columns is 80 or 132;
//   - nothing is written outside the displayed page and the status row (display memory rows
//     24..71 keep the spaces they were made with);
//   - after the cancel sequence (CR EM pairs, longer than any bounded sequence) the parser is
//     back in ground state.
// The first input byte picks the session options ("Hzltn esc", 132 columns, Wyse 60
// attributes, auto wrap, scroll); the rest is the host output. The clock stands still, so
// every sequence must end by its bytes alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/session_settings.h"
#include "terminal/emulation/framework.h"
#include "terminal/emulation/televideo_group.h"
#include "terminal/screen/terminal_context.h"

namespace {

using namespace kivra;

constexpr uint32_t kGroupTypes[] = {3, 6, 7, 8, 9, 10, 11, 12, 14, 15};
constexpr int kCancelPairs = 160;  // past kDiscardUntilMaxBytes and every text limit

void check(bool ok) {
  if (!ok) std::abort();
}

void check_invariants(const TerminalContext& context) {
  check(context.columns == 80 || context.columns == kRowCells);
  check(context.cursor_row >= 1 && context.cursor_row <= kPageRows);
  check(context.cursor_col >= 1 && context.cursor_col <= context.columns);
}

void check_untouched_memory(const TerminalContext& context) {
  for (int row = kPageRows; row < kMemoryRows; ++row) {
    const Cell* cells = context.buffer_row(row);
    for (int c = 0; c < kRowCells; ++c) check(cells[c] == Cell{' ', 0});
  }
}

void run(uint32_t type, uint8_t options, const uint8_t* data, size_t size) {
  SessionSettings settings;
  settings.EmulationType = type;
  settings.Columns = (options & 0x01) != 0 ? 1 : 0;
  settings.UserFeatures = ((options & 0x02) != 0 ? kFeatureHazeltineEsc : 0u) |
                          ((options & 0x04) != 0 ? kFeatureWyse60Attr : 0u) |
                          ((options & 0x08) != 0 ? kFeatureAutoWrap : 0u) |
                          ((options & 0x10) != 0 ? kFeatureScroll : 0u) | kFeatureAckMode;
  settings.Enquiry = u"id^M";
  auto context = create_terminal_context(settings, nullptr);
  EmulationServices services;
  services.now_ms = [] { return int64_t{0}; };
  services.send_to_host = [](std::span<const uint8_t>) {};
  auto hooks = install_hooks(*context, services);
  auto* group = dynamic_cast<TelevideoGroup*>(hooks.get());
  check(group != nullptr);
  for (size_t i = 0; i < size; ++i) {
    group->feed(*context, data[i]);
    check_invariants(*context);
  }
  for (int i = 0; i < kCancelPairs; ++i) {
    group->feed(*context, '\r');
    group->feed(*context, 25);
  }
  check(group->in_ground(*context));
  check_invariants(*context);
  check_untouched_memory(*context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  for (uint32_t type : kGroupTypes) run(type, data[0], data + 1, size - 1);
  return 0;
}
