// What the ADDS Viewpoint and the Lear Siegler ADM families share: a small byte machine over
// two sequence tables (control bytes and ESC pairs), the attribute byte of ESC 0, writing a
// character with wrap at a fixed width, the cursor moves both use, print-only mode, local mode,
// and one key table whose rows name the family that honours them. The families' own tables and
// display rules are in viewpoint_family.cpp and adm_family.cpp.
//
// All state is in LineState (and the family's own state derived from it) and the context, so a
// stream split anywhere gives the same screen. Nothing blocks: the byte after a print-only ESC
// is a state like any other.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <span>

#include "terminal/emulation/framework.h"
#include "terminal/emulation/key_table.h"
#include "terminal/emulation/sequence_table.h"
#include "terminal/screen/emulation_hooks.h"
#include "terminal/screen/terminal_context.h"

namespace kivra::line {

// The two families as bits, so a table row can name who honours it.
enum Member : uint8_t { kViewpoint = 1, kAdm = 2 };
inline constexpr uint8_t kBoth = kViewpoint | kAdm;

// The longest sequence after its selecting byte: ESC Y row column.
inline constexpr size_t kSequenceMaxBytes = 2;
// send_mode while in local mode: nothing is sent.
inline constexpr uint8_t kLocalSendMode = 5;

struct LineState;
using Row = TableRow<LineState, uint8_t>;
using Sequence = TableSequence<LineState, uint8_t>;
using F = Follows<LineState>;
using Index = RowIndex<Row, 2>;

// The family's data: its member bit, its tables, how it writes a character and the width it
// writes and wraps at.
struct FamilyRules {
  uint8_t member;
  std::span<const Row> controls;
  std::span<const Row> escapes;
  void (*display)(TerminalContext& context, LineState& state, uint8_t ch);
  int (*width)(const TerminalContext& context);
  // Function keys: the lead byte, how many there are, the codes unshifted and shifted, and
  // the bytes that end them.
  uint8_t function_lead;
  std::string_view function_codes;
  std::string_view function_codes_shifted;
  std::span<const uint8_t> (*function_end)(const TerminalContext& context);
  // Where print-only bytes go. A document: the mode begins a print-only document of its own,
  // printed when the mode ends (Viewpoint). Otherwise they join the running print log and
  // reach paper only while one (or print capture) is on (ADM).
  bool print_only_document;
  // Whether display now writes a printable byte as it is through write_cell, so that a run of
  // them may be written in one go.
  bool (*shows_as_is)(const LineState& state);
};

struct LineState {
  virtual ~LineState() = default;
  const FamilyRules* rules = nullptr;
  EmulationServices services;
  SequenceLog log;

  bool escape = false;        // ESC seen; the next byte selects an ESC row
  bool print_escape = false;  // print-only mode saw ESC; the next byte decides
  int64_t print_escape_ms = 0;
  uint8_t print_mode = 0;  // 2: print-only
  uint8_t keyboard_locked = 0;
  uint8_t status_enabled = 1;
  uint8_t send_mode = 0;  // 0: keys and typed characters are sent
  uint8_t echo_saved = 0;
  uint8_t send_mode_saved = 0;
  uint8_t attribute = 0;         // given to written characters
  uint8_t loaded_attribute = 0;  // Viewpoint: the one in force after SI; ADM: the one ESC ) selects
  bool print_log_on = false;      // the host started the print log
  bool print_spool_open = false;  // print-only mode began its document (Viewpoint)
  uint8_t suppress_next_char = 0;  // used when the services bring no shared flag
  SequenceCollector<Row, kSequenceMaxBytes, 1> collect;
};

// The ESC 0 attribute byte: bit 0 low intensity, 1 blink, 2 blank, 4 inverse, 5 underline.
uint8_t convert_attribute(uint8_t c);

// Writes ch with state.attribute at the cursor, draws it (a blank attribute draws a space),
// copies it out and advances: past the family's width to column 1 of the next row, and from
// row 24 the page scrolls only with "Scroll".
void write_cell(TerminalContext& context, LineState& state, uint8_t ch);
// Printable bytes (32..126 after `mask`) from the start of `bytes` to the first other one or
// the end of the cursor's row, written as write_cell writes them one by one: the count written.
// 0 when the family does not show them as they are now.
size_t write_run(TerminalContext& context, LineState& state, std::span<const uint8_t> bytes, uint8_t mask);
void copy_out(const LineState& state, uint8_t byte);

// The cursor moves both families share, within the family's width.
void cursor_left(TerminalContext& context, const LineState& state);  // wraps to the row above, row 1 to 24
void cursor_right(TerminalContext& context, LineState& state);       // stops at the width unless "Auto LF"
void cursor_up(TerminalContext& context);                            // stops at row 1
void line_feed(TerminalContext& context, LineState& state);          // from row 24 scrolls only with "Scroll"
void carriage_return(TerminalContext& context, LineState& state);    // and a line feed with "Auto LF"
void cursor_home(TerminalContext& context);
void clear_screen(TerminalContext& context, const LineState& state);  // blank, home; "LOCAL" in local mode
// Blanks from the cursor to the end of the row, then every row below it; the cursor stays.
void erase_to_line_end(TerminalContext& context, bool keep_attributes);
void erase_to_page_end(TerminalContext& context, bool keep_attributes);

// Status-line indications, written only while the family's status line is enabled.
void indicate_lock(TerminalContext& context, LineState& state, bool locked);
void indicate_print_only(TerminalContext& context, LineState& state, bool on);
void status_off(TerminalContext& context, LineState& state);

// Table row commands both families use.
namespace cmd {
using Command = void(TerminalContext& context, LineState& state, const Sequence& sequence);
Command home, right, beep, left, lf, cr, up, escape, clear, lock, unlock, status_line_off, status_line_on,
    print_page, start_print_log, end_print_log, address;
}  // namespace cmd

// The hook set of a family over its rules and state.
class LineFamily final : public EmulationHooks {
 public:
  LineFamily(std::unique_ptr<LineState> state, EmulationServices services);

  bool process_host_input(TerminalContext& context) override;
  void process_key(TerminalContext& context, int vk, int ch, bool shift, bool ctrl, bool alt, bool ctrl_alt) override;
  void display_char(TerminalContext& context, uint8_t ch) override;
  void keyboard_char(TerminalContext& context, int ch) override;
  bool in_ground(const TerminalContext&) const override;
  const SequenceLog& sequence_log() const override { return state_->log; }
  void set_script_match(ScriptMatch match) override { state_->services.script_match = std::move(match); }

  void feed(TerminalContext& context, uint8_t byte);
  LineState& state() { return *state_; }

 private:
  std::unique_ptr<LineState> state_;
  Index controls_;
  Index escapes_;
};

// The family's hooks over its state (which names its rules), from the power-up state.
std::unique_ptr<EmulationHooks> make_family(TerminalContext& context, EmulationServices services,
                                            std::unique_ptr<LineState> state);

}  // namespace kivra::line

namespace kivra {
std::unique_ptr<EmulationHooks> make_viewpoint(TerminalContext& context, EmulationServices services);
std::unique_ptr<EmulationHooks> make_adm(TerminalContext& context, EmulationServices services);
}  // namespace kivra
