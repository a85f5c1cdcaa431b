// The HP keyboard in character mode: the cursor and editing keys send the terminal's own
// escapes, Return sends CR (CR LF with the CR->CR-LF strap), f1..f8 send their programmed
// strings, and typed characters go to the host, shown at once with local echo.
#include <string_view>

#include "terminal/emulation/hp_family.h"
#include "terminal/emulation/key_table.h"

namespace kivra {
namespace {

enum class HpWhen : uint8_t { Always };
using HpKey = KeyTableRow<HpState, uint8_t, HpWhen, std::string_view>;
constexpr HpKey kKeys[] = {
    {kVkUp, 1, Mods{}, HpWhen::Always, nullptr, "\033A", 0, 0, "Up"},
    {kVkDown, 1, Mods{}, HpWhen::Always, nullptr, "\033B", 0, 0, "Down"},
    {kVkRight, 1, Mods{}, HpWhen::Always, nullptr, "\033C", 0, 0, "Right"},
    {kVkLeft, 1, Mods{}, HpWhen::Always, nullptr, "\033D", 0, 0, "Left"},
    {kVkHome, 1, Mods{.shift = Mod::Down}, HpWhen::Always, nullptr, "\033F", 0, 0, "Shift+Home: home down"},
    {kVkHome, 1, Mods{}, HpWhen::Always, nullptr, "\033h", 0, 0, "Home"},
    {kVkPrior, 1, Mods{}, HpWhen::Always, nullptr, "\033V", 0, 0, "Prev page"},
    {kVkNext, 1, Mods{}, HpWhen::Always, nullptr, "\033U", 0, 0, "Next page"},
    {kVkInsert, 1, Mods{}, HpWhen::Always, nullptr, "\033Q", 0, 0, "Insert char"},
    {kVkDelete, 1, Mods{}, HpWhen::Always, nullptr, "\033P", 0, 0, "Delete char"},
    {kVkBack, 1, Mods{}, HpWhen::Always, nullptr, "\b", 0, 0, "Backspace"},
    {kVkTab, 1, Mods{.shift = Mod::Down}, HpWhen::Always, nullptr, "\033i", 0, 0, "Back tab"},
    {kVkTab, 1, Mods{}, HpWhen::Always, nullptr, "\t", 0, 0, "Tab"},
    {kVkEscape, 1, Mods{}, HpWhen::Always, nullptr, "\033", 0, 0, "Escape"},
};

void send(const HpState& s, std::string_view bytes) { hp_send(s, bytes); }

}  // namespace

void hp_press_softkey(HpState& state, int key) {
  if (key < 1 || key > kHpSoftKeys) return;
  state.key_executed = key;
  if (state.softkey_attribute == 1) return;
  send(state, state.softkey_strings[static_cast<size_t>(key - 1)]);
}

void HpFamily::process_key(TerminalContext& context, int vk, int ch, bool shift, bool ctrl, bool alt, bool ctrl_alt) {
  const KeyPress key{vk, ch, shift, ctrl, alt, ctrl_alt};
  if (vk >= kVkF1 && vk < kVkF1 + kHpSoftKeys && !shift) return hp_press_softkey(state_, vk - kVkF1 + 1);
  if (vk == kVkReturn) {
    send(state_, context.cr_to_crlf != 0 ? "\r\n" : "\r");
    if (context.local_echo != 0) hp_carriage_return(context, state_);
    return;
  }
  const HpKey* row = find_key_row(std::span<const HpKey>(kKeys), key, uint8_t{1}, [](HpWhen) { return true; });
  if (row != nullptr) return send(state_, row->sends);
  if (ch > 0 && ch < 256) keyboard_char(context, ch);
}

void HpFamily::keyboard_char(TerminalContext& context, int ch) {
  if (ch <= 0 || ch > 255) return;
  send_byte_to_host(services_, static_cast<uint8_t>(ch));
  if (context.local_echo != 0 && ch >= 32 && ch != 127) hp_display_char(context, state_, static_cast<uint8_t>(ch));
}

}  // namespace kivra
