#include "terminal/emulation/framework.h"

#include <algorithm>

#include "common/session_settings.h"
#include "platform/clock.h"
#include "terminal/emulation/televideo_group.h"
#include "terminal/screen/screen_ops.h"

namespace kivra {
namespace {

constexpr uint8_t kAck = 6;
constexpr uint8_t kCaret = '^';
constexpr uint8_t kTilde = 126;
constexpr uint8_t kEsc = 27;
constexpr size_t kDefaultTabWidth = 8;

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

void send_byte_to_host(const EmulationServices& services, uint8_t byte) {
  send_to_host(services, std::span<const uint8_t>(&byte, 1));
}

int64_t services_now_ms(const EmulationServices& services) {
  return services.now_ms ? services.now_ms() : monotonic_ms();
}

std::unique_ptr<EmulationHooks> install_hooks(TerminalContext& context, EmulationServices services) {
  context.tab_stops[1] = 1;
  televideo_group_reset(context);
  bool tilde = context.emulation_family == EmulationFamily::Hazeltine && context.hazeltine_tilde_off == 0;
  context.lead_in = tilde ? kTilde : kEsc;
  std::unique_ptr<EmulationHooks> owner;
  if (is_televideo_group(context.emulation_family)) {
    auto group = std::make_unique<TelevideoGroup>(std::move(services));
    // Conversation mode (ESC C) restores this; until local mode is first entered it is the
    // session's own local echo, not "off".
    group->state().local_echo_saved = context.local_echo;
    // The 950 and 955 line-drawing set puts a graphic on code 175.
    bool t950_set = (member_of(context) & (kT950 | kT955)) != 0;
    context.draw.glyph_set = t950_set ? GlyphSet::Televideo955 : GlyphSet::Terminal;
    owner = std::move(group);
  }
  // The Viewpoint, ADM, HP and Data General families install their own hook sets once they
  // exist; until then they have none.
  context.hooks = owner.get();
  apply_column_mode(context);
  context.cursor_col = std::min(context.cursor_col, context.columns);
  return owner;
}

void televideo_group_reset(TerminalContext& context) {
  context.block_mode = 0;
  context.mark_start = {};
  context.mark_end = {};
  context.function_key_offset = 0;
  context.fill_char = ' ';
  context.attribute_to_page_end = 1;
  context.wyse60_attributes = context.wyse60_attributes_default;
  context.print_mode = 0;
  context.newline_on_cr = 0;
  context.current_attribute = 0;
  for (auto& key : context.program_keys) key.fill(0);
  // The 950 and 955 come up with a tab stop every 8 columns (1, 9, 17, ...); the other members
  // keep the stop at column 1 only.
  if ((member_of(context) & (kT950 | kT955)) != 0) {
    context.tab_stops.fill(0);
    for (size_t column = 1; column < context.tab_stops.size(); column += kDefaultTabWidth) context.tab_stops[column] = 1;
  }
}

std::vector<uint8_t> answerback_bytes(std::u16string_view enquiry, bool ack_mode) {
  std::vector<uint8_t> out;
  if (enquiry.empty()) {
    if (ack_mode) out.push_back(kAck);
    return out;
  }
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
  if (context.settings != nullptr) enquiry = context.settings->Enquiry;
  send_to_host(services, answerback_bytes(enquiry, context.ack_mode != 0));
}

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
