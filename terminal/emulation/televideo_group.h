// The Televideo group: one parser and one set of hooks for Televideo 910, 920, 925, 950 and 955
// (Stratus V102 is the 955), Wyse 50, Hazeltine 1500, Zentec and PC-Term. The members differ
// only by data: each sequence table row names the members that honour it (see
// televideo_sequences.cpp).
//
// The parser takes one byte at a time (feed); all of its state lives in TelevideoState and in
// the context's emulation fields, so a stream split anywhere gives the same screen.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "common/zmodem_start.h"
#include "terminal/emulation/framework.h"
#include "terminal/emulation/sequence_table.h"
#include "terminal/screen/emulation_hooks.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {

// The group's members as bits, so a table row can name the members that honour it.
enum Member : uint16_t {
  kT910 = 1u << 0,
  kT920 = 1u << 1,
  kT925 = 1u << 2,
  kT950 = 1u << 3,
  kT955 = 1u << 4,  // Televideo 955 and Stratus V102
  kWyse = 1u << 5,
  kHz1500 = 1u << 6,
  kZentec = 1u << 7,
  kPcTerm = 1u << 8,
};
inline constexpr uint16_t kTelevideo = kT910 | kT920 | kT925 | kT950 | kT955;
inline constexpr uint16_t kHazeltine = kHz1500 | kZentec;
inline constexpr uint16_t kAllMembers = kTelevideo | kWyse | kHazeltine | kPcTerm;

// The member a context emulates; 0 outside the group.
uint16_t member_of(const TerminalContext& context);

// The group's text areas.
inline constexpr size_t kProgramKeyCount = 33;
inline constexpr size_t kProgramKeySize = 64;   // NUL-terminated
inline constexpr size_t kTextLineSize = 133;    // 132 characters + NUL
inline constexpr size_t kMessageTextSize = 85;  // 84 characters + NUL
using ProgramKey = std::array<uint8_t, kProgramKeySize>;
using TextLine = std::array<uint8_t, kTextLineSize>;

// A text area of `N - 1` spaces and its NUL, as the group starts with.
template <size_t N>
constexpr std::array<uint8_t, N> spaces_line() {
  std::array<uint8_t, N> line{};
  for (size_t i = 0; i + 1 < N; ++i) line[i] = ' ';
  return line;
}

// Host-controlled lengths.
inline constexpr size_t kCsiMaxParams = 16;        // CSI parameters kept; more are dropped
inline constexpr uint32_t kCsiMaxValue = 9999;     // a CSI parameter saturates here
inline constexpr int kDecimalAddressMaxBytes = 25;  // the 26th byte ends the sequence
inline constexpr uint32_t kDecimalMaxValue = 9999;  // a decimal address number saturates here
// Longest text a sequence collects (a status or label line) and its selector bytes.
inline constexpr size_t kCollectMax = kTextLineSize + 2;
inline constexpr size_t kProgramKeyMaxChars = kProgramKeySize - 1;
inline constexpr int kMessageChars80 = 32;
inline constexpr int kMessageChars132 = static_cast<int>(kMessageTextSize) - 1;

struct TelevideoState;
using SequenceRow = TableRow<TelevideoState, uint16_t>;

// Where the byte machine stands between two bytes.
enum class EscState : uint8_t {
  Ground,      // the next byte is dispatched afresh
  LeadIn,      // the lead-in was seen; the next byte selects a sequence
  Collecting,  // collecting the bytes of a sequence (TelevideoState::collect)
};

// The group's own state; what every family shares is in the context.
struct TelevideoState {
  EmulationServices services;
  SequenceLog log;

  // The group's emulation fields.
  uint8_t lead_in = 27;              // ESC, or the Hazeltine tilde unless "Hzltn esc"
  uint8_t fill_char = ' ';           // the 955's CSI erase character (its ESC e)
  bool attribute_to_page_end = true;  // an embedded attribute runs to the page end, not the row's
  uint8_t print_mode = 0;            // 2: the host switched on print-only
  bool newline_on_cr = false;        // a received CR is followed by a line feed
  uint8_t function_key_offset = 0;   // added to a function key's code byte (0 or 16)
  std::array<ProgramKey, kProgramKeyCount> program_keys{};  // host-programmed, NUL-terminated
  TextLine host_status_text = spaces_line<kTextLineSize>();
  TextLine label_line_unshifted = spaces_line<kTextLineSize>();
  TextLine label_line_shifted = spaces_line<kTextLineSize>();
  std::array<uint8_t, kMessageTextSize> message_text = spaces_line<kMessageTextSize>();
  CellPosition mark_start, mark_end;  // the marked block of the send commands; (0, 0) unset

  EscState esc_state = EscState::Ground;
  bool tilde_pending = false;
  bool graphics_mode = false;
  ZmodemStart zmodem_start;  // the bytes after a CAN
  bool status_saved = false;
  uint8_t csi_pending_row = 255;  // 255 = none
  uint8_t local_echo_saved = 0;

  // The keyboard's own (televideo_keyboard.cpp).
  uint8_t block_mode_saved = 0;        // block_mode before local mode was entered
  bool shifted_labels_present = false;  // Wyse: the host loaded a shifted label line
  bool shifted_labels_shown = false;    // Wyse: that line is on the status line now
  uint8_t suppress_next_char = 0;      // used when the services bring no shared flag

  // The sequence being collected (EscState::Collecting).
  using Collect = SequenceCollector<SequenceRow, kCollectMax, kCsiMaxParams>;
  Collect collect;
};

// The group's hook set for the context's member, started from its power-up state.
std::unique_ptr<EmulationHooks> make_televideo_group(TerminalContext& context, EmulationServices services);

// The group's reset: at power-up, and the host's reset commands.
void televideo_group_reset(TerminalContext& context, TelevideoState& state);

class TelevideoGroup final : public EmulationHooks {
 public:
  explicit TelevideoGroup(EmulationServices services = {});

  bool process_host_input(TerminalContext& context) override;
  // The group's keyboard, a table of keys (televideo_keyboard.cpp).
  void process_key(TerminalContext& context, int vk, int ch, bool shift, bool ctrl, bool alt, bool ctrl_alt) override;
  void display_char(TerminalContext& context, uint8_t ch) override;
  void keyboard_char(TerminalContext& context, int ch) override;

  // One received byte through the dispatch.
  void feed(TerminalContext& context, uint8_t byte);
  // Drops a read-at-once sequence whose next byte is overdue (a timer may call this).
  void expire(TerminalContext& context);
  bool in_ground(const TerminalContext&) const override;
  const SequenceLog& sequence_log() const override { return state_.log; }
  void set_script_match(ScriptMatch match) override { state_.services.script_match = std::move(match); }

  TelevideoState& state() { return state_; }
  const TelevideoState& state() const { return state_; }

 private:
  TelevideoState state_;
};


}  // namespace kivra
