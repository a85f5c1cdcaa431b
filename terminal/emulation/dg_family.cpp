// The Data General family's hooks: start-up, the receive loop and the written character.
#include <algorithm>

#include "common/session_settings.h"
#include "terminal/receive/receive_path.h"
#include "terminal/emulation/dg_family.h"
#include "terminal/emulation/key_commands.h"
#include "terminal/screen/glyphs.h"

namespace kivra {

// Ties one DgState to the terminal's hooks. Host bytes go through the parser into that state, and
// a single flush at the end of the turn brings the visible buffer up to date; typed characters go
// to the host and reach the screen only under local mode or local echo. The constructor builds the
// character tables before the reset, then flushes so that the view starts from the reset state.
DataGeneralFamily::DataGeneralFamily(TerminalContext& context, EmulationServices services) {
  state_.services = std::move(services);
  state_.model = context.emulation.dg_model;
  state_.strip_bit8 = context.settings != nullptr && (context.settings->UserFeatures & kFeatureStripBit8) != 0;
  context.verb_policy = {false, false};
  // Display codes of the line-drawing sets are the terminal font's Data General graphics.
  context.draw.glyph_set = GlyphSet::DataGeneral;
  dg::build_charsets(state_);
  dg::reset(context, state_);
  dg::flush(context, state_);
}

// Print-only mode by itself still counts as ground; only a step under way inside it does not.
bool DataGeneralFamily::in_ground(const TerminalContext&) const {
  return state_.collect.row == nullptr && state_.lead == DgState::Lead::Ground && state_.print_only_step == 0;
}

// A turn takes at most byte_budget + 1 bytes and stops after a byte a waiting script matched.
// The waiting bytes are taken a span at a time; printable runs and sequences whose bytes are
// all there go in one step unless a script watches every byte.
bool DataGeneralFamily::process_host_input(TerminalContext& context) {
  // The extra byte lets a turn with a budget of 0 or less still take one byte, so waiting input
  // always advances.
  size_t budget = static_cast<size_t>(std::max(int{context.byte_budget}, 0)) + 1;
  DgState& s = state_;
  const bool watched = static_cast<bool>(s.services.script_match);
  dg::expire(context, s);
  // Turns false only when the loop finds nothing waiting. A turn ended by its budget or by a stop
  // returns true, even if it took the last byte.
  bool more = true;
  while (budget > 0) {
    std::span<const uint8_t> waiting = rx_waiting(context);
    if (waiting.empty()) {
      more = false;
      break;
    }
    // Cutting the span to the budget keeps the unsigned subtraction below from wrapping.
    waiting = waiting.first(std::min(waiting.size(), budget));
    const uint8_t mask = rx_mask(context);
    size_t i = 0;
    bool stop = false;
    while (i < waiting.size() && !stop) {
      if (!watched) {
        if (const size_t run = dg::take_run(context, s, waiting.subspan(i), mask); run > 0) {
          i += run;
          stop = context.transfer_running != 0;
          continue;
        }
      }
      const auto byte = static_cast<uint8_t>(waiting[i] & mask);
      ++i;
      // An overdue sequence must end before this byte is fed, or the byte would be taken as its
      // missing parameter.
      dg::expire(context, s);
      dg::feed(context, s, byte);
      stop = (watched && s.services.script_match(byte)) || context.transfer_running != 0;
    }
    // Only the bytes handled are consumed; after a stop the rest stay waiting, for a transfer that
    // has just begun or for the next turn.
    rx_consume(context, i);
    budget -= i;
    if (stop) break;
  }
  dg::flush(context, s);
  return more;
}

void DataGeneralFamily::display_char(TerminalContext& context, uint8_t ch) {
  dg::put_char(context, state_, ch);
  dg::flush(context, state_);
}

void DataGeneralFamily::keyboard_char(TerminalContext& context, int ch) {
  if (ch == 0) return;
  const auto byte = static_cast<uint8_t>(ch);
  if (state_.send_inhibit == 0) send_byte_to_host(state_.services, byte);
  // Codes below 32 are sent but never shown here; their local effect comes from the key table.
  if ((context.local_mode != 0 || context.local_echo != 0) && ch >= 32) display_char(context, byte);
}

bool DataGeneralFamily::compressed(const TerminalContext& context) const { return context.columns == kDgWideColumns; }

// Both 80 and 81 columns count as not compressed, so from the reset width of 80 the toggle goes to
// 132 and then back to 81, not 80.
void DataGeneralFamily::toggle_compressed(TerminalContext& context) {
  dg::set_columns(context, state_, compressed(context) ? kDgNarrowColumns : kDgWideColumns);
  dg::flush(context, state_);
}

namespace {

constexpr FamilyMenuItem<DataGeneralFamily> kMenuItems[] = {
    {302, 302, [](DataGeneralFamily& f, TerminalContext& c, int, bool, bool) { f.toggle_compressed(c); },
     [](const DataGeneralFamily& f, const TerminalContext& c, int) { return MenuItemState{true, f.compressed(c), true, {}}; }},
    {303, 306, [](DataGeneralFamily& f, TerminalContext& c, int command, bool shift, bool) { f.send_c_key(c, command - 302, shift); },
     nullptr},
};

}  // namespace

bool DataGeneralFamily::menu_command(TerminalContext& context, int command, bool shift, bool ctrl) {
  return run_family_menu_item<DataGeneralFamily>(kMenuItems, *this, context, command, shift, ctrl);
}

std::optional<MenuItemState> DataGeneralFamily::menu_item_state(const TerminalContext& context, int command) const {
  return family_menu_item_state<DataGeneralFamily>(kMenuItems, *this, context, command);
}

std::unique_ptr<EmulationHooks> make_data_general(TerminalContext& context, EmulationServices services) {
  return std::make_unique<DataGeneralFamily>(context, std::move(services));
}

}  // namespace kivra
