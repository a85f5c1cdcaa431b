// Feeds arbitrary host output to every emulation type that has hooks (today the Televideo
// group's members) through the family-neutral hooks, and checks what must hold whatever
// arrives:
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
#include "terminal/receive/receive_source.h"
#include "terminal/emulation/framework.h"
#include "terminal/screen/terminal_context.h"
#include "terminal/session/terminal_session.h"

namespace {

using namespace kivra;

constexpr uint32_t kEmulationTypes = 16;
constexpr int kCancelPairs = 160;  // past every length limit of a sequence
constexpr uint8_t kOptionBits = 0x1F;
// Bytes per read of the receive path, from the top three option bits (0: all at once).
constexpr std::array<size_t, 8> kChunks = {SIZE_MAX, 512, 64, 16, 7, 3, 2, 1};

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

// Hands over the input a chunk per read.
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

// One emulation type with one option set, made once.
struct Terminal {
  SessionSettings settings;
  std::unique_ptr<TerminalContext> made;  // the context as the session made it
  std::unique_ptr<TerminalSession> session;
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
  t.session = TerminalSession::create(t.settings, nullptr);
  t.made = std::make_unique<TerminalContext>(t.session->context());
  TerminalParts parts;
  parts.services = quiet_services;
  t.has_hooks = t.session->assemble(std::move(parts));
  return t;
}

// Drains the source through the hooks, checking after every turn.
void drain(Terminal& t) {
  for (;;) {
    const bool more = t.session->hooks()->process_host_input(t.session->context());
    check_invariants(t.session->context());
    if (!more) return;
  }
}

void run(uint32_t type, uint8_t options, std::span<const uint8_t> input) {
  Terminal& t = terminal_for(type, options & kOptionBits);
  if (!t.has_hooks) return;
  TerminalContext& context = t.session->context();
  context = *t.made;
  t.session->reinstall_hooks(quiet_services());
  EmulationHooks& hooks = *t.session->hooks();
  InputSource source;
  source.chunk = kChunks[options >> 5];
  context.receive_source = &source;
  source.bytes = input;
  drain(t);
  // The cancel pairs, until the parser is in ground state (at most kCancelPairs of them).
  static constexpr std::array<uint8_t, 2> kCancel = {'\r', 25};
  for (int i = 0; i < kCancelPairs && !hooks.in_ground(context); ++i) {
    source.bytes = kCancel;
    drain(t);
  }
  context.receive_source = nullptr;
  check(hooks.in_ground(context));
  check_untouched_memory(context, *t.made);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  for (uint32_t type = 0; type < kEmulationTypes; ++type) run(type, data[0], std::span(data + 1, size - 1));
  return 0;
}
