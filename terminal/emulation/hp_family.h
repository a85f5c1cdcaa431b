// The HP 2392 family: a 72-row display memory (or 24) seen through the 24-row window, margins,
// tab stops, format mode with unprotected fields, enhancements that belong to the cells,
// straps set by the host, the status, identification and cursor-sense replies, soft keys and
// transparent print. The family works in 80 columns whatever the session says.
//
// Every sequence is a resumable parser state: the parameters of ESC & and ESC * go through one
// saturating number scanner, every length a host gives is cut at a named limit, and a sequence
// whose next byte is overdue by kWaitByteTimeoutMs is dropped.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/zmodem_start.h"
#include "terminal/emulation/framework.h"
#include "terminal/emulation/sequence_table.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {

inline constexpr int kHpColumns = 80;
inline constexpr int kHpMemoryRows72 = 72;
inline constexpr int kHpMemoryRows24 = 24;
inline constexpr int kHpMaxPageOffset = kHpMemoryRows72 - kPageRows;  // 48
inline constexpr int kHpNumberTextBytes = 10;    // bytes of one parameter's number text that count
inline constexpr uint32_t kHpNumberMax = 99999;  // a parameter's value saturates here
inline constexpr int kHpParameterBytes = 64;     // bytes of one parameter list before it is dropped
inline constexpr int kHpFieldRuns = 500;
inline constexpr int kHpLabelBytes = 16;
inline constexpr int kHpKeyStringBytes = 80;
inline constexpr int kHpSoftKeys = 8;
inline constexpr int kHpPrintLineBytes = 256;     // ESC & p W without a count: up to LF
inline constexpr int kHpPrintWriteBytes = 1024;   // ESC & p W with a count
inline constexpr int kHpHostMessageBytes = 256;   // the text of a host message
inline constexpr uint8_t kHpBlockTerminator = 30;  // RS
inline constexpr uint8_t kHpFieldSeparator = 31;   // US

// Block-mode values of the family.
inline constexpr uint8_t kHpCharacterMode = 0;
inline constexpr uint8_t kHpBlockMode = 1;
inline constexpr uint8_t kHpLineModify = 2;
inline constexpr uint8_t kHpModifyAll = 3;

// One parameter: an optional sign, the value of the leading digits of its text (saturating at
// kHpNumberMax; at most kHpNumberTextBytes bytes of text count).
struct HpNumber {
  uint32_t value = 0;
  int8_t sign = 0;  // 0 none, +1, -1
  uint8_t text_bytes = 0;
  bool in_digits = true;

  void reset() { *this = HpNumber{}; }
  // Takes a byte of the parameter's text (a sign only before any text).
  void take(uint8_t byte);
  int32_t signed_value() const { return sign < 0 ? -static_cast<int32_t>(value) : static_cast<int32_t>(value); }
};

struct FieldRun {
  uint8_t flag = 0;
  int32_t row = 0;  // 1-based memory row
  int32_t col = 0;
};

struct HpState;
using HpRow = TableRow<HpState, uint8_t>;
using HpSequence = TableSequence<HpState, uint8_t>;

// Where the byte-by-byte reading of a parameterised sequence stands.
// Where the parser is: on text, after ESC, after ESC & or ESC *, collecting the parameters
// of a sequence (the letter after ESC & and what follows), or after a CAN.
enum class HpEscState : uint8_t { Ground, Escape, Introducer, Collect, Zmodem };

enum class HpPhase : uint8_t {
  Parameters,  // numbers and letters
  StrapValue,  // ESC & k / ESC & s: the digit of a pair
  StrapLetter,
  Label,       // ESC & f: label bytes, then key-string bytes
  KeyString,
  PrintBytes,  // ESC & p W
  MessageCount,
  MessageText,
};

struct HpState {
  const EmulationServices* services = nullptr;

  // Parser.
  HpEscState esc_state = HpEscState::Ground;
  uint8_t introducer = 0;
  ZmodemStart zmodem_start;  // the bytes after a CAN
  SequenceCollector<HpRow, 4, 1> collect;
  HpPhase phase = HpPhase::Parameters;
  HpNumber number;
  int32_t parameter_bytes = 0;
  int64_t last_byte_ms = 0;
  // Parameters seen so far of the sequence under way.
  bool have_col = false, have_row = false, row_in_memory = false;
  HpNumber col, row;
  int32_t attribute = 0, key = 1, label_length = 0, string_length = 1, count = 0, device = 0;
  uint8_t strap_value = 0;
  bool first_strap = true;
  int32_t data_left = 0;
  std::string data;
  SequenceLog log;

  // Display memory and window.
  uint8_t memory_72 = 1;
  int32_t memory_rows = kHpMemoryRows72;
  int32_t left_margin = 1, right_margin = kHpColumns;
  uint8_t format_mode = 0;
  uint8_t shift_out = 0;
  std::array<uint8_t, static_cast<size_t>(kHpMemoryRows72) * kHpColumns> unprotected_map{};
  std::array<FieldRun, kHpFieldRuns> field_runs{};
  int32_t field_run_last = -1;
  int32_t field_run_cursor = 0;
  int32_t pending_field_row = 0, pending_field_col = 0;
  std::array<uint8_t, kHpColumns + 1> tab_stops{};
  uint8_t block_terminator = kHpBlockTerminator, field_separator = kHpFieldSeparator;
  uint8_t cr_to_crlf_default = 0;
  uint8_t auto_wrap_default = 1;

  // Straps.
  uint8_t transmit_functions = 1, space_overwrite = 0, inhibit_wrap = 0, page_mode = 1;
  uint8_t inhibit_handshake = 1, inhibit_dc2 = 1, strap_k_p = 0, select_key_enabled = 0;
  uint8_t local_echo_saved = 0;

  // Keyboard and block mode.
  uint8_t block_mode_saved = 0;
  uint8_t skip_next_char = 0;
  int32_t line_modify_column = 0;
  int32_t transmit_start_column = 1;

  // Soft keys and printing.
  std::array<std::string, kHpSoftKeys> softkey_strings;
  std::array<std::string, kHpSoftKeys> softkey_labels;
  uint8_t softkey_attribute = 0;
  uint8_t labels_shown = 0;
  uint8_t print_mode = 0, print_end_char = 0, print_device_flags = 0;
  bool end_turn = false;  // the turn ends after this byte (a host message to be shown)
  int32_t key_executed = 0;  // the soft key that ESC & f ... E pressed last (for the keyboard)
};

// Display memory (hp_memory.cpp). Memory rows are 1-based; every access checks its index.
Cell* hp_memory_row(TerminalContext& context, const HpState& state, int memory_row);  // null when outside
int hp_cursor_memory_row(const TerminalContext& context);
void hp_set_page_offset(TerminalContext& context, const HpState& state, int offset);
void hp_display_char(TerminalContext& context, HpState& state, uint8_t ch);
// Writes the leading run of plain printable bytes that lands on the cursor row without
// wrapping, insert mode, format mode or the line-drawing set; gives how many it took (0: the
// first byte needs the parser).
size_t hp_write_run(TerminalContext& context, HpState& state, std::span<const uint8_t> bytes, uint8_t mask);
void hp_carriage_return(TerminalContext& context, HpState& state);
void hp_line_feed(TerminalContext& context, HpState& state);
void hp_roll_up(TerminalContext& context, HpState& state);
void hp_roll_down(TerminalContext& context, HpState& state);
void hp_next_page(TerminalContext& context, HpState& state);
void hp_previous_page(TerminalContext& context, HpState& state);
void hp_home_up(TerminalContext& context, HpState& state);
void hp_home_down(TerminalContext& context, HpState& state);
void hp_tab(TerminalContext& context, HpState& state);
void hp_back_tab(TerminalContext& context, HpState& state);
void hp_clear_line(TerminalContext& context, HpState& state);
void hp_clear_memory(TerminalContext& context, HpState& state);
void hp_insert_line(TerminalContext& context, HpState& state);
void hp_delete_line(TerminalContext& context, HpState& state);
void hp_delete_char(TerminalContext& context, HpState& state);
void hp_enhance(TerminalContext& context, HpState& state, uint8_t attribute);
void hp_field_start(TerminalContext& context, HpState& state);
void hp_field_end(TerminalContext& context, HpState& state);
void hp_format_on(TerminalContext& context, HpState& state);
void hp_rebuild_field_runs(HpState& state);
// The next (previous) start of an unprotected field after (before) a memory position; row 0
// when there is none.
CellPosition hp_find_next_field(HpState& state, int memory_row, int col);
CellPosition hp_find_previous_field(HpState& state, int memory_row, int col);
void hp_address(TerminalContext& context, HpState& state);
bool hp_unprotected(const HpState& state, int memory_row, int col);

// Replies, straps, soft keys, printing (hp_replies.cpp).
void hp_send(const HpState& state, std::string_view bytes);
void hp_send_terminator(const TerminalContext& context, const HpState& state);
void hp_primary_status(const TerminalContext& context, const HpState& state);
void hp_secondary_status(const TerminalContext& context, const HpState& state);
void hp_identify(const TerminalContext& context, const HpState& state);
void hp_cursor_sense(const TerminalContext& context, const HpState& state, bool absolute);
void hp_strap(TerminalContext& context, HpState& state, uint8_t letter, bool k_table);
void hp_print_rows(TerminalContext& context, HpState& state, int first, int last);
void hp_printer_control(TerminalContext& context, HpState& state, uint8_t final_letter, int32_t v);
void hp_labels(HpState& state, uint8_t byte);
void hp_transparent_print(TerminalContext& context, HpState& state, uint8_t byte);
void hp_reset_softkeys(HpState& state);
void hp_soft_reset(TerminalContext& context, HpState& state);

// Performs locally what a key sends (an ESC pair or a control), as the host's bytes would.
void hp_perform(TerminalContext& context, HpState& state, std::string_view bytes);

// Keyboard, block mode and the menu (hp_keyboard.cpp, hp_transmit.cpp).
// A soft key pressed (1..8), by the user or by ESC & f ... E (without Shift).
void hp_press_softkey(HpState& state, int key, bool shift = false);
// The Enter action of the current mode, also ESC d: what it sends goes out in one piece, so
// no key byte can come between.
void hp_transmit(TerminalContext& context, HpState& state);

// The HP menu's check marks and greyed items.
struct HpMenuState {
  bool insert = false, character = false, block = false, line_modify = false, modify_all = false, forms = false;
  bool block_char_greyed = false, modify_greyed = false, select_greyed = false, pages_greyed = false;
};
HpMenuState hp_menu_state(const TerminalContext& context, const HpState& state);
// The menu item texts of the soft keys, 401..408: the labels while they are shown.
std::string hp_softkey_item_text(const HpState& state, int index);

void hp_family_start(TerminalContext& context, HpState& state);
void hp_hard_reset(TerminalContext& context, HpState& state);

class HpFamily final : public EmulationHooks {
 public:
  HpFamily(TerminalContext& context, EmulationServices services);
  bool process_host_input(TerminalContext& context) override;
  void process_key(TerminalContext& context, int vk, int ch, bool shift, bool ctrl, bool alt, bool ctrl_alt) override;
  void display_char(TerminalContext& context, uint8_t ch) override { hp_display_char(context, state_, ch); }
  void keyboard_char(TerminalContext& context, int ch) override;
  bool in_ground(const TerminalContext&) const override { return state_.esc_state == HpEscState::Ground; }
  const SequenceLog& sequence_log() const override { return state_.log; }
  // The "&Mode" pop-up (320..325); the menu's other "&Keys" items are simulated keys.
  bool menu_command(TerminalContext& context, int command, bool shift, bool ctrl) override;
  // The HP menu's check marks and greying, and the soft-key items' labels (401..408).
  std::optional<MenuItemState> menu_item_state(const TerminalContext& context, int command) const override;
  void set_script_match(ScriptMatch match) override { services_.script_match = std::move(match); }
  const HpState& state() const { return state_; }
  HpState& state() { return state_; }

 private:
  void feed(TerminalContext& context, uint8_t byte);
  size_t sequence_run(TerminalContext& context, std::span<const uint8_t> bytes, uint8_t mask);
  size_t escape_lead(std::span<const uint8_t> bytes, uint8_t mask);
  size_t take_run(TerminalContext& context, std::span<const uint8_t> bytes, uint8_t mask);
  EmulationServices services_;
  HpState state_;
  int64_t batch_ms_ = 0;
};

std::unique_ptr<EmulationHooks> make_hp_family(TerminalContext& context, EmulationServices services);

}  // namespace kivra
