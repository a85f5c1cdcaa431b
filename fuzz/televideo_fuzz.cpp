// Feeds arbitrary host output to every member of the Televideo group through the
// family-neutral hooks, and checks what must hold whatever arrives:
//   - the cursor stays on rows 1..24 and columns 1..columns, and columns is 80 or 132;
//   - nothing is written outside the displayed page and the status row (display memory rows
//     24..71 keep what they were made with);
//   - within the cancel sequence (CR EM pairs, longer than any bounded sequence) the parser is
//     back in ground state;
//   - the group's host-written lines (status, labels, message) and programmed keys keep their
//     closing NUL: nothing is written past them;
//   - the host's print-only documents alternate begin and end, and the replies and printed
//     bytes stay within what the input can give rise to (bounded memory).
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
#include "fuzz/family_fuzz.h"
#include "terminal/emulation/framework.h"
#include "terminal/emulation/televideo_group.h"
#include "terminal/session/terminal_session.h"
#include "terminal/screen/terminal_context.h"

namespace {

using namespace kivra;
using fuzzing::kChunks;

constexpr uint32_t kEmulationTypes = 16;
constexpr int kCancelPairs = 160;  // past every length limit of a sequence
constexpr uint8_t kOptionBits = 0x1F;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_invariants(const TerminalContext& context) {
  check(context.columns == 80 || context.columns == kRowCells);
  check(fuzzing::cursor_on_page(context));
}

// One emulation type with one option set, made once.
struct Terminal {
  SessionSettings settings;
  std::unique_ptr<TerminalContext> made;  // the context as the session made it
  std::unique_ptr<TerminalSession> session;
  bool has_hooks = false;
};

// What the seams saw during one input.
struct Seen {
  size_t sent = 0;
  size_t printed = 0;
  bool document_open = false;
};
Seen seen;

// A reply is at most a row's send per received byte; printing, at most a page per byte.
constexpr size_t kMostPerByte = static_cast<size_t>(kPageRows + 1) * (kRowCells * 3 + 4);

EmulationServices quiet_services() {
  EmulationServices services;
  services.now_ms = [] { return int64_t{0}; };
  services.send_to_host = [](std::span<const uint8_t> bytes) { seen.sent += bytes.size(); };
  services.print_only = [](bool on) {
    check(on != seen.document_open);
    seen.document_open = on;
  };
  services.print_only_byte = [](uint8_t) { ++seen.printed; };
  return services;
}

template <size_t N>
void check_terminated(const std::array<uint8_t, N>& line) {
  check(line[N - 1] == 0);
}

void check_group_buffers(const EmulationHooks& hooks) {
  const auto* group = dynamic_cast<const TelevideoGroup*>(&hooks);
  if (group == nullptr) return;
  const TelevideoState& state = group->state();
  check_terminated(state.host_status_text);
  check_terminated(state.label_line_unshifted);
  check_terminated(state.label_line_shifted);
  check_terminated(state.message_text);
  for (const ProgramKey& key : state.program_keys) check_terminated(key);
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
  t.has_hooks = t.session->assemble(std::move(parts)) && is_televideo_group(t.made->emulation_family);
  return t;
}

void run(uint32_t type, uint8_t options, std::span<const uint8_t> input) {
  Terminal& t = terminal_for(type, options & kOptionBits);
  if (!t.has_hooks || !is_televideo_group(t.made->emulation_family)) return;
  TerminalContext& context = t.session->context();
  context = *t.made;
  seen = {};
  t.session->reinstall_hooks(quiet_services());
  EmulationHooks& hooks = *t.session->hooks();
  // Then the cancel pairs, until the parser is in ground state (at most kCancelPairs of them).
  static constexpr std::array<uint8_t, 2> kCancel = {'\r', 25};
  check(fuzzing::feed_until_ground(context, hooks, {input, kChunks[options >> 5], kCancel, kCancelPairs}, check_invariants));
  // One comparison of the whole area: a cell-by-cell loop would cost more than the parsing, as
  // every comparison in it is traced for coverage.
  check(fuzzing::memory_past_page_untouched(context, *t.made));
  check_group_buffers(hooks);
  const size_t received = input.size() + 2 * kCancelPairs;
  check(seen.sent <= received * kMostPerByte && seen.printed <= received * kMostPerByte);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  for (uint32_t type = 0; type < kEmulationTypes; ++type) run(type, data[0], std::span(data + 1, size - 1));
  return 0;
}
