// The terminal context: the one record of the terminal program. It holds the screen buffer
// and its geometry, the cursor, the emulation state every family shares, the receive buffer,
// the settings that apply_session hands on, and the renderer's drawing state.
//
// Screen buffer layout: 73 rows of 132 two-byte cells (character, attribute), a fixed row
// stride of 264 bytes whatever the column mode. Buffer rows 0..71 are display memory, row 72
// is the status row, shown as screen row 25. Screen row r (1..24) of the displayed page is
// buffer row page_offset + r - 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "common/emulation_types.h"
#include "platform/canvas.h"
#include "terminal/screen/draw_state.h"
#include "terminal/screen/emulation_hooks.h"

namespace kivra {

struct SessionSettings;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0;
  friend bool operator==(Cell, Cell) = default;
};
static_assert(sizeof(Cell) == 2);

// Attribute bits, shared by every family and the renderer.
inline constexpr uint8_t kAttrBlink = 0x01;
inline constexpr uint8_t kAttrInverse = 0x02;
inline constexpr uint8_t kAttrLow = 0x04;
inline constexpr uint8_t kAttrUnderline = 0x08;
inline constexpr uint8_t kAttrBlank = 0x10;     // drawn as a space
inline constexpr uint8_t kAttrReselect = 0x20;  // forces a colour reselection
inline constexpr uint8_t kAttrStatus = 0x40;    // status-row colour
inline constexpr uint8_t kAttrField = 0x80;     // starts an embedded attribute field

// Buffer geometry.
inline constexpr int kRowCells = 132;
inline constexpr int kRowStride = kRowCells * 2;  // bytes
inline constexpr int kBufferRows = 73;
inline constexpr int kMemoryRows = 72;
inline constexpr int kStatusBufferRow = 72;
inline constexpr int kPageRows = 24;         // screen rows of a page, status row excluded
inline constexpr int kStatusScreenRow = 25;  // the status row as a screen row
inline constexpr int kScreenRows = 25;

// Sizes of the owned text areas.
inline constexpr size_t kTabStopCount = 133;  // index = column
inline constexpr size_t kHostInputSize = 32000;
inline constexpr int kDefaultByteBudget = 1000;

// cursor_moved values.
inline constexpr uint8_t kCursorStill = 0;
inline constexpr uint8_t kCursorMoved = 1;      // bring it into view and move the caret
inline constexpr uint8_t kCursorViewMoved = 2;  // only move the caret

enum class ConnectionKind : uint8_t { DirectSerial = 1, Modem = 2, Telnet = 3 };

// How the shared screen verbs treat the family; the family's hooks set it when they are made.
struct VerbPolicy {
  bool protected_fields = false;       // protect_enabled and protected_map bind the verbs
  bool tab_wraps_to_next_row = false;  // a tab with no stop to its right goes to the next row
};

// One coordinate of the cursor, always inside 1..last: it reads as an int, and assigning a value
// clamps it there, so no caller has to. Arithmetic goes through an int (there is no ++ or +=), so
// a caller that needs to see the cursor step past the edge works on the int it computed.
class CursorCoordinate {
 public:
  explicit constexpr CursorCoordinate(int32_t last) : last_(last) {}
  // A copy takes the bound along, so a copied context keeps its cursor and its row width together.
  constexpr CursorCoordinate(const CursorCoordinate&) = default;
  constexpr CursorCoordinate& operator=(const CursorCoordinate&) = default;
  constexpr operator int32_t() const { return value_; }
  constexpr CursorCoordinate& operator=(int32_t value) {
    value_ = value < 1 ? 1 : value > last_ ? last_ : value;
    return *this;
  }

 private:
  friend struct TerminalContext;
  int32_t value_ = 1;
  int32_t last_;
};

struct CellPosition {
  int32_t row = 0;
  int32_t col = 0;  // (0, 0) = unset
};

// What apply_session hands on to the Telnet client.
struct TelnetSettings {
  std::string host_address;  // HostAddress narrowed to bytes (low byte of each unit)
  bool send_nul = false;
  bool wireless = false;
  bool private_network = false;
};

// What apply_session hands on to the text send.
struct TextSendSettings {
  uint32_t char_delay_ms = 0;
  uint32_t line_delay_ms = 0;
  bool pace_flag = false;
  uint8_t pace_char = 0;
};

// Receives the first `columns` cells of a row leaving the top of display memory.
using ScrollbackSink = std::function<void(std::span<const Cell> row)>;

struct TerminalContext {
  // ---- Screen buffer and geometry -------------------------------------------------------
  std::array<Cell, static_cast<size_t>(kBufferRows) * kRowCells> screen_cells{};
  int32_t rows = kScreenRows;
  int32_t columns = 80;    // change with set_columns, which keeps the cursor inside
  int32_t row_bytes = 160;
  int32_t page_offset = 0;
  int32_t buffer_rows = 25;
  int32_t last_row_offset = 23 * kRowStride;  // bytes
  std::array<Cell, kRowCells> status_save_area{};  // zero bytes after creation
  Cell blank_cell{' ', kAttrLow};

  // ---- Emulation state shared by the families --------------------------------------------
  EmulationSelection emulation;  // family, sub-models and the terminal-type name
  EmulationFamily emulation_family = EmulationFamily::Viewpoint;
  uint8_t televideo_model = 0;
  uint8_t hazeltine_variant = 0;
  uint8_t clear_char = 0;
  uint8_t auto_wrap = 0, auto_wrap_default = 0;
  uint8_t scroll_mode = 0, scroll_mode_default = 0;
  uint8_t local_echo = 0;
  uint8_t block_mode = 0;
  uint8_t local_mode = 0;
  uint8_t keyboard_locked = 0;
  uint8_t insert_mode = 0;
  uint8_t protect_mode = 0;
  uint8_t protect_enabled = 0;
  uint8_t protect_attribute = 0;
  uint8_t current_attribute = 0;
  uint8_t attribute_active = 0;
  uint8_t status_line_enabled = 1;
  uint8_t wyse60_attributes = 0, wyse60_attributes_default = 0;
  uint8_t ack_mode = 0;
  uint8_t auto_lf = 0;
  uint8_t cr_to_crlf = 0;
  uint8_t hazeltine_tilde_off = 0;
  uint8_t line_term = 0;
  uint8_t block_term = 0;
  uint8_t wide_mode = 0, wide_mode_previous = 0;
  VerbPolicy verb_policy;
  std::array<uint8_t, kTabStopCount> tab_stops{};
  std::array<uint8_t, static_cast<size_t>(kPageRows) * kRowCells> protected_map{};
  int32_t byte_budget = kDefaultByteBudget;
  // What only one family uses lives in that family's own state, next to its hooks.

  // ---- Hooks ------------------------------------------------------------------------------
  EmulationHooks* hooks = nullptr;  // null until a family installs itself; not owned

  // ---- Cursor: always on rows 1..24 and columns 1..columns --------------------------------
  CursorCoordinate cursor_row{kPageRows};
  CursorCoordinate cursor_col{80};
  uint8_t cursor_moved = kCursorMoved;

  // ---- Drawing state ----------------------------------------------------------------------
  DrawState draw;

  // ---- Input state ------------------------------------------------------------------------
  // The selection and the hot-key table join here.

  // ---- Receive buffer ---------------------------------------------------------------------
  std::array<uint8_t, kHostInputSize> host_input_buffer{};
  int32_t input_size = 0;
  int32_t input_pos = 0;

  // ---- Printing, transfer, connection -----------------------------------------------------
  uint8_t print_pass_through = 0;  // PrintPassThru; the print state joins here
  TextSendSettings text_send;
  uint8_t transfer_running = 0;
  ConnectionKind connection_kind = ConnectionKind::DirectSerial;
  uint32_t soft_flow_bits = 0;
  TelnetSettings telnet;
  // The connection object, the telephony state and the script state join here.
  // Where the receive path refills host_input_buffer from (the connection, or a replay
  // file). Not owned; null means nothing arrives.
  class ReceiveSource* receive_source = nullptr;
  // The open connection the keyboard and replies send through; null in the replay tool.
  class Connection* connection = nullptr;

  // ---- Scrollback -------------------------------------------------------------------------
  uint32_t scrollback_limit = 0;
  ScrollbackSink scrollback_add_line;  // empty: nothing is kept

  // The session record; it outlives the context. Null only in a context made without one.
  const SessionSettings* settings = nullptr;

  // ---- Cell addressing (callers keep the indexes in range) --------------------------------
  // Buffer row 0..72.
  Cell* buffer_row(int index) { return &screen_cells[static_cast<size_t>(index) * kRowCells]; }
  const Cell* buffer_row(int index) const { return &screen_cells[static_cast<size_t>(index) * kRowCells]; }
  // Screen row 1..24 of the displayed page, or 25 for the status row.
  int buffer_index_of(int row) const { return row == kStatusScreenRow ? kStatusBufferRow : page_offset + row - 1; }
  Cell* screen_row(int row) { return buffer_row(buffer_index_of(row)); }
  const Cell* screen_row(int row) const { return buffer_row(buffer_index_of(row)); }
  // Cell (row 1..25, column 1..132).
  Cell& cell_at(int row, int col) { return screen_row(row)[col - 1]; }
  const Cell& cell_at(int row, int col) const { return screen_row(row)[col - 1]; }
  // Column 1..132 of the status row.
  Cell& status_cell(int col) { return buffer_row(kStatusBufferRow)[col - 1]; }
  const Cell& status_cell(int col) const { return buffer_row(kStatusBufferRow)[col - 1]; }
  // The last row of display memory, as a buffer row index.
  int last_memory_row() const { return last_row_offset / kRowStride; }
  // Cells of a row in the current column mode (row_bytes / 2, at most 132).
  int row_cells() const;
  // The width of a row: columns (1..132) and row_bytes; a cursor past the new width moves to
  // its last column.
  void set_columns(int count);
  // Both coordinates at once, each clamped into the page.
  void set_cursor(int row, int col) {
    cursor_row = row;
    cursor_col = col;
  }
};

// Makes the terminal's context: the cells spaces with attribute 0, the emulation defaults, then the session applied and, with a canvas, the font, caret and view
// set up. `settings` must outlive the context. A failed font leaves draw.font_ok false; the
// caller shows "Norhaven font invalid".
std::unique_ptr<TerminalContext> create_terminal_context(const SessionSettings& settings, Canvas* canvas);

}  // namespace kivra
