// Feeds arbitrary host output and key presses to the ADDS Viewpoint and Lear Siegler ADM
// families, and checks what must hold whatever arrives:
//   - the cursor stays on rows 1..24 and columns 1..columns, and columns is 80 or 132;
//   - nothing is written outside the displayed page and the status row (display memory rows
//     24..71 keep what they were made with);
//   - two CR bytes after the input bring the parser back to ground state (no sequence of
//     these families is longer than its lead-in and two bytes).
// The first byte picks the family (bit 0), "Auto LF" (bit 1), "Scroll" (bit 2), 132 columns
// (bit 3) and how the rest is split: with bit 4 every eighth byte of the rest is a key press
// (the next byte its key code and modifiers) instead of host output. The clock stands still.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "common/session_settings.h"
#include "terminal/receive/receive_source.h"
#include "terminal/emulation/framework.h"
#include "terminal/screen/terminal_context.h"

namespace {

using namespace kivra;

constexpr uint32_t kTypeLear = 5;
constexpr uint32_t kTypeViewpoint = 13;
constexpr size_t kKeyEvery = 8;

void check(bool ok) {
  if (!ok) std::abort();
}

class Bytes final : public ReceiveSource {
 public:
  size_t read(uint8_t* dest, size_t capacity) override {
    const size_t n = std::min(capacity, bytes.size());
    std::copy_n(bytes.begin(), n, dest);
    bytes = bytes.subspan(n);
    return n;
  }
  std::span<const uint8_t> bytes;
};

struct Family {
  SessionSettings settings;
  std::unique_ptr<TerminalContext> made;
};

const Family& family_for(uint8_t options) {
  static std::array<std::unique_ptr<Family>, 16> families;
  auto& f = families[options & 15];
  if (f) return *f;
  f = std::make_unique<Family>();
  f->settings.EmulationType = (options & 1) != 0 ? kTypeLear : kTypeViewpoint;
  f->settings.UserFeatures = kFeatureAutoWrap | ((options & 2) != 0 ? kFeatureAutoLf : 0u) | ((options & 4) != 0 ? kFeatureScroll : 0u);
  f->settings.Columns = (options & 8) != 0 ? 1 : 0;
  f->settings.LineTerm = 2;
  f->made = create_terminal_context(f->settings, nullptr);
  return *f;
}

void host_output(TerminalContext& context, EmulationHooks& hooks, Bytes& source, std::span<const uint8_t> bytes) {
  source.bytes = bytes;
  while (hooks.process_host_input(context)) {
  }
  check(context.columns == 80 || context.columns == kRowCells);
  check(context.cursor_row >= 1 && context.cursor_row <= kPageRows);
  check(context.cursor_col >= 1 && context.cursor_col <= context.columns);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Family& family = family_for(data[0]);
  auto context = std::make_unique<TerminalContext>(*family.made);
  EmulationServices services;
  services.now_ms = [] { return int64_t{0}; };
  const std::unique_ptr<EmulationHooks> hooks = install_hooks(*context, std::move(services));
  check(hooks != nullptr);
  Bytes source;
  context->receive_source = &source;
  const bool with_keys = (data[0] & 16) != 0;
  std::span<const uint8_t> rest(data + 1, size - 1);
  while (!rest.empty()) {
    const size_t run = with_keys ? std::min(rest.size(), kKeyEvery) : rest.size();
    host_output(*context, *hooks, source, rest.first(run));
    rest = rest.subspan(run);
    if (with_keys && rest.size() >= 2) {
      const uint8_t mods = rest[1];
      hooks->process_key(*context, rest[0], rest[0], (mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0, (mods & 8) != 0);
      rest = rest.subspan(2);
    }
  }
  static constexpr std::array<uint8_t, 2> kEnd = {'\r', '\r'};
  host_output(*context, *hooks, source, kEnd);
  check(hooks->in_ground(*context));
  const auto memory = static_cast<size_t>(kMemoryRows - kPageRows) * kRowCells * sizeof(Cell);
  check(std::memcmp(context->buffer_row(kPageRows), family.made->buffer_row(kPageRows), memory) == 0);
  return 0;
}
