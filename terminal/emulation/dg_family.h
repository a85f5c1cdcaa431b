// The Data General D210, D410 and D450 family. Behind the visible buffer it keeps a virtual
// screen 162 columns wide; the view shows it from a horizontal offset on. The screen is split
// into up to 24 horizontal windows, each with its own saved offset. The cursor is kept in
// virtual columns; the visible column is the virtual one less the offset of the cursor's
// window. Commands are control characters and sequences led in by RS.
//
// All of the family's state lives in DgState; the terminal context only sees the visible
// buffer, which is refilled from the virtual screen row by row after each change.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "terminal/emulation/framework.h"
#include "terminal/emulation/sequence_table.h"
#include "terminal/screen/emulation_hooks.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {

inline constexpr int kDgVirtualColumns = 162;
inline constexpr int kDgRows = 24;
inline constexpr int kDgMaxWindows = 24;
inline constexpr int kDgCharsetCount = 11;
inline constexpr int kDgCharsetFirst = 33;    // the tables translate codes 33..127
inline constexpr int kDgCharsetEntries = 95;
inline constexpr int kDgStateStackDepth = 4;
inline constexpr int64_t kDgWaitMs = 6000;    // a sequence read at once gives 0 after this
inline constexpr uint8_t kDgUnchanged = 255;  // a parameter that leaves its item as it is
inline constexpr int kDgSequenceBytes = 8;

// Visible widths the family uses: 80 after a reset, 81 for the 80-column command, 132.
inline constexpr int kDgResetColumns = 80;
inline constexpr int kDgNarrowColumns = 81;
inline constexpr int kDgWideColumns = 132;

struct DgState;
using DgRow = TableRow<DgState, uint8_t>;
using DgSequence = TableSequence<DgState, uint8_t>;
using DgCharsetTable = std::array<uint8_t, kDgCharsetEntries>;

// What RS F h saves and RS F i brings back.
struct DgSavedState {
  uint8_t blink_enabled = 1;
  int window_left = 1, window_right = 80, window_top = 1, window_bottom = kDgRows;
  uint8_t h_scroll_enabled = 1;
  uint8_t protect_enabled = 0;
  uint8_t colour_fg = 0;
  uint8_t attribute = 0;
};

struct DgState {
  // The screen behind the view, 1-based rows and columns.
  std::array<std::array<Cell, kDgVirtualColumns>, kDgRows> screen{};
  std::array<std::array<uint8_t, kDgVirtualColumns>, kDgRows> protected_map{};
  int row = 1;
  int col = 1;  // virtual column 1..162
  int h_offset = 0;
  int window_left = 1, window_right = 80, window_top = 1, window_bottom = kDgRows;
  int margin_left = 1, margin_right = 80;
  std::array<int, kDgMaxWindows> window_bottoms{};
  std::array<int, kDgMaxWindows> window_offsets{};
  int window_count = 1;
  int window_index = 1;
  int window_defining = 0;
  uint8_t attribute = 0;
  uint8_t blink_enabled = 1;
  uint8_t roll_enabled = 1;
  uint8_t h_scroll_enabled = 1, h_scroll_saved = 1;
  uint8_t protect_mode = 0;
  uint8_t protect_enabled = 0;
  uint8_t print_mode = 0;  // 2: print-only
  uint8_t print_only_step = 0;
  uint8_t send_inhibit = 0;
  uint8_t suppress_next_char = 0;  // when the keyboard input keeps no flag of its own
  uint8_t saved_send_inhibit = 0, saved_local_echo = 0;
  uint8_t language = 7;
  uint8_t model = 2;
  uint8_t g0 = 0, g1 = 7, current_set = 0;
  uint8_t shifted = 0;
  uint8_t colour_fg = 0;
  uint8_t cursor_hidden = 0;
  std::array<DgSavedState, kDgStateStackDepth> stack{};
  int stack_size = 0;
  std::array<DgCharsetTable, kDgCharsetCount> charsets{};

  // The parser: after RS (and RS F), and the sequence under way.
  enum class Lead : uint8_t { Ground, AfterRs, AfterRsF } lead = Lead::Ground;
  SequenceCollector<DgRow, kDgSequenceBytes, 1> collect;
  int64_t print_only_last_ms = 0;
  SequenceLog log;

  // Rows whose visible cells must be refilled and drawn (0: none).
  int dirty_top = 0, dirty_bottom = 0;
  bool view_scrolled = false;

  EmulationServices services;
  bool strip_bit8 = false;
};

// The hooks of the family, with its state open to the tests.
class DataGeneralFamily final : public EmulationHooks {
 public:
  DataGeneralFamily(TerminalContext& context, EmulationServices services);
  bool process_host_input(TerminalContext& context) override;
  void process_key(TerminalContext& context, int vk, int ch, bool shift, bool ctrl, bool alt, bool ctrl_alt) override;
  void display_char(TerminalContext& context, uint8_t ch) override;
  void keyboard_char(TerminalContext& context, int ch) override;
  bool in_ground(const TerminalContext&) const override;
  const SequenceLog& sequence_log() const override { return state_.log; }
  void set_script_match(ScriptMatch match) override { state_.services.script_match = std::move(match); }

  // "C&ompressed" (302) and "C&1".."C&4" (303..306), with the check mark of "C&ompressed".
  bool menu_command(TerminalContext& context, int command, bool shift, bool ctrl) override;
  std::optional<MenuItemState> menu_item_state(const TerminalContext& context, int command) const override;

  // The menu's C1..C4 keys (n 1..4) and its compressed toggle (132 <-> 81 columns).
  void send_c_key(TerminalContext& context, int n, bool shift);
  void toggle_compressed(TerminalContext& context);
  bool compressed(const TerminalContext& context) const;

  DgState& state() { return state_; }
  const DgState& state() const { return state_; }

 private:
  DgState state_;
};

std::unique_ptr<EmulationHooks> make_data_general(TerminalContext& context, EmulationServices services);

namespace dg {

// Screen operations on the virtual screen (dg_screen.cpp).
Cell& cell(DgState& s, int row, int col);
void mark(DgState& s, int row1, int row2);
void flush(TerminalContext& context, DgState& s);  // refill the changed rows, draw, place the cursor
int max_offset(const TerminalContext& context);
void set_offset(TerminalContext& context, DgState& s, int offset);
void keep_cursor_visible(TerminalContext& context, DgState& s);
void put_char(TerminalContext& context, DgState& s, uint8_t ch);
// Printable bytes (32..126 after `mask`, shown as they are) from the start of `bytes`, written
// as put_char writes them one by one, up to the first that would wrap, move the view or meet
// protection: the count written (0: the first goes through put_char).
size_t put_run(TerminalContext& context, DgState& s, std::span<const uint8_t> bytes, uint8_t mask);
void new_line(TerminalContext& context, DgState& s);
void cursor_up(TerminalContext& context, DgState& s);
void cursor_down(TerminalContext& context, DgState& s);
void cursor_left(TerminalContext& context, DgState& s);
void cursor_right(TerminalContext& context, DgState& s);
void skip_protected(DgState& s, bool backwards);
void delete_line(DgState& s, int row, int left, int right);
void insert_line(DgState& s, int row, int left, int right);
void erase_to_line_end(DgState& s);
void erase_window(DgState& s);
void erase_to_window_end(DgState& s);
void insert_char(DgState& s);
void delete_char(DgState& s);
void select_window_of_row(DgState& s, int row);
void set_columns(TerminalContext& context, DgState& s, int columns);
void reset(TerminalContext& context, DgState& s);

// Character sets (dg_charsets.cpp).
void build_charsets(DgState& s);
void designate(DgState& s, uint8_t value);
uint8_t translate(const DgState& s, uint8_t code);
void designate_defaults(DgState& s);

// Control characters and RS commands (dg_parser.cpp).
void feed(TerminalContext& context, DgState& s, uint8_t byte);
void run_control(TerminalContext& context, DgState& s, uint8_t byte);
void expire(TerminalContext& context, DgState& s);
// In ground state, a printable run or one sequence whose bytes are all at the start of
// `bytes`, handled as feed would handle them byte by byte: the bytes used (0: feed the first).
size_t take_run(TerminalContext& context, DgState& s, std::span<const uint8_t> bytes, uint8_t mask);

// Printing and replies (dg_reports.cpp).
void print_area(TerminalContext& context, DgState& s, int kind);
void print_only_byte(TerminalContext& context, DgState& s, uint8_t byte);
void report_cursor_address(DgState& s);
void report_model(TerminalContext& context, DgState& s);
void report_position(DgState& s);
void report_offset(DgState& s);
void report_status(DgState& s);

}  // namespace dg
}  // namespace kivra
