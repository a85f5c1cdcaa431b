/*
 * Turns the context's emulation family into a live hook set and holds the small helpers that the
 * families call for replies and status text. Installation picks a factory from a table, hands it
 * the services and leaves a plain pointer in the context while the caller holds the owner. Bytes
 * for the host pass through one guarded wrapper, so an unset seam or an empty span sends nothing.
 * Status texts are written only while status_line_enabled is nonzero.
 */
#include "terminal/emulation/framework.h"

#include <algorithm>
#include <array>

#include "common/session_settings.h"
#include "platform/clock.h"
#include "terminal/emulation/dg_family.h"
#include "terminal/emulation/hp_family.h"
#include "terminal/emulation/televideo_group.h"
#include "terminal/emulation/viewpoint_adm_shared.h"
#include "terminal/screen/screen_ops.h"

namespace kivra {
namespace {

constexpr uint8_t kAck = 6;
constexpr uint8_t kCaret = '^';

constexpr int kHostTextColumn = 1;
constexpr int kModeColumn = 2;
constexpr int kInsertColumn = 21;
constexpr int kLockColumn = 31;
constexpr int kLocalColumn = 65;

void indicate(TerminalContext& context, int column, std::string_view text) {
  if (context.status_line_enabled != 0) status_write(context, column, text);
}

}  // namespace

void send_to_host(const EmulationServices& services, std::span<const uint8_t> bytes) {
  if (services.send_to_host && !bytes.empty()) services.send_to_host(bytes);
}

// The span points at this function's own parameter, so a send_to_host seam must use or copy the
// byte before it returns.
void send_byte_to_host(const EmulationServices& services, uint8_t byte) {
  send_to_host(services, std::span<const uint8_t>(&byte, 1));
}

int64_t services_now_ms(const EmulationServices& services) {
  return services.now_ms ? services.now_ms() : monotonic_ms();
}

namespace {

// The hook set of each family, by EmulationFamily (0..7); null: none yet.
using HooksFactory = std::unique_ptr<EmulationHooks> (*)(TerminalContext& context, EmulationServices services);
// A row's position is its key, so swapping two rows would start the wrong emulation. Families that
// share one hook set repeat the same factory.
constexpr std::array<HooksFactory, 8> kHooksOfFamily = {
    make_viewpoint,        // Viewpoint
    make_televideo_group,  // Televideo
    make_televideo_group,  // Wyse
    make_televideo_group,  // Hazeltine, Zentec
    make_adm,              // ADM
    make_televideo_group,  // PC-Term
    make_hp_family,        // HP
    make_data_general,     // Data General
};

}  // namespace

std::unique_ptr<EmulationHooks> install_hooks(TerminalContext& context, EmulationServices services) {
  context.tab_stops[1] = 1;
  // A negative value would wrap to a huge size_t, so the single upper bound check below covers
  // both ends.
  const auto family = static_cast<size_t>(context.emulation_family);
  HooksFactory factory = family < kHooksOfFamily.size() ? kHooksOfFamily[family] : nullptr;
  std::unique_ptr<EmulationHooks> owner = factory != nullptr ? factory(context, std::move(services)) : nullptr;
  context.hooks = owner.get();
  apply_column_mode(context);  // the cursor column stays inside the row
  return owner;
}

std::vector<uint8_t> answerback_bytes(std::u16string_view enquiry, bool ack_mode) {
  std::vector<uint8_t> out;
  if (enquiry.empty()) {
    if (ack_mode) out.push_back(kAck);
    return out;
  }
  // The index also moves inside the loop, because a caret uses up the unit after it. The enquiry
  // A^M^^ gives 'A', then 77 - 64 = 13 (CR), then one caret.
  for (size_t i = 0; i < enquiry.size(); ++i) {
    auto c = static_cast<uint8_t>(enquiry[i] & 0xFF);
    if (c != kCaret) {
      out.push_back(c);
      continue;
    }
    if (++i == enquiry.size()) break;  // a caret at the very end sends nothing
    auto next = static_cast<uint8_t>(enquiry[i] & 0xFF);
    out.push_back(next == kCaret ? kCaret : static_cast<uint8_t>(next - 64));
  }
  return out;
}

void send_answerback(const TerminalContext& context, const EmulationServices& services) {
  std::u16string_view enquiry;
  // Without settings the view stays empty, which answerback_bytes treats like an empty enquiry.
  if (context.settings != nullptr) enquiry = context.settings->Enquiry;
  send_to_host(services, answerback_bytes(enquiry, context.ack_mode != 0));
}

// The block and conversation texts are both six characters long, so either one fully overwrites
// the other.
void show_block_mode(TerminalContext& context) { indicate(context, kModeColumn, "Block "); }
void show_conversation_mode(TerminalContext& context) { indicate(context, kModeColumn, "Conv  "); }
void show_insert_mode(TerminalContext& context, bool on) { indicate(context, kInsertColumn, on ? "Insert " : "       "); }

void show_keyboard_lock(TerminalContext& context, bool locked) {
  indicate(context, kLockColumn, locked ? "keyboard lock" : "             ");
}

void show_print_only(TerminalContext& context, bool on) {
  indicate(context, kLockColumn, on ? "Print Only" : "          ");
}

void show_local(TerminalContext& context) { indicate(context, kLocalColumn, "LOCAL"); }

void show_host_text(TerminalContext& context, std::span<const uint8_t> text) {
  if (context.status_line_enabled != 0) status_write(context, kHostTextColumn, text);
}

}  // namespace kivra
