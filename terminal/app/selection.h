// Text selected on the terminal screen with the mouse, as a stream (reading order, across rows)
// or a block (a rectangle), and the text it copies. Positions are cells relative to the view:
// rows 1..25, columns 1..columns + 1 (one past the last column marks "to the end of the row").
// The selection is not part of the screen buffer: the window draws its cells inverted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal/screen/terminal_context.h"

namespace kivra::app {

struct ViewCell {
  int row = 0;
  int col = 0;
  friend bool operator==(ViewCell, ViewCell) = default;
};

// A rectangle of view cells, columns first..last and rows first..last, all inclusive.
struct CellRect {
  int col1 = 0, row1 = 0, col2 = 0, row2 = 0;
  friend bool operator==(CellRect, CellRect) = default;
};

// The largest text a selection copies: a block of 25 rows of 132 characters, each with CR LF.
inline constexpr size_t kSelectionTextSize = 9800;

class Selection {
 public:
  // A press at a cell: a new selection anchored there, being dragged. `block` is the mode of
  // this selection (the menu's mode, or its opposite while Shift is held).
  void start(const TerminalContext& context, ViewCell at, bool block);
  // The pointer moved while dragging; true when the marked cells changed.
  bool extend(const TerminalContext& context, ViewCell to);
  // The button was released: the drag ends where it is.
  void end(const TerminalContext& context, ViewCell at);
  // A word or an address: the stream from `first` up to, not including, `after_last`.
  void select_stream(ViewCell first, ViewCell after_last);
  // Removes the selection (the window repaints its cells).
  void clear();

  bool shown() const { return shown_; }
  bool dragging() const { return dragging_; }
  bool block() const { return block_; }

  // The "&Block Selection" mode of new selections.
  bool block_mode() const { return block_mode_; }
  void set_block_mode(bool on) { block_mode_ = on; }

  // The marked cells as rectangles of view cells, clipped to the screen's columns.
  std::vector<CellRect> marked(const TerminalContext& context) const;
  // The text the selection copies, read from the displayed page with the view's offsets
  // added: a stream joins rows 1..24 of `columns` characters each without line breaks; a
  // block gives each row's characters followed by CR LF. Each cell's byte is one character.
  std::u16string text(const TerminalContext& context) const;

  // Remembers what the marked cells hold now; changed() tells whether the host has since
  // written other characters there (the selection then no longer shows what it copies).
  void remember(const TerminalContext& context) { remembered_ = text(context); }
  bool changed(const TerminalContext& context) const { return shown_ && text(context) != remembered_; }

 private:
  bool shown_ = false;
  bool dragging_ = false;
  bool block_ = false;
  bool block_mode_ = false;
  ViewCell anchor_;
  ViewCell current_;
  ViewCell end_;
  std::u16string remembered_;
};

// A pointer cell clamped to rows 1..25 and columns 1..columns + 1.
ViewCell clamp_to_screen(const TerminalContext& context, ViewCell cell);

// The run of non-space characters of screen row `row` (1..25) around column `col`, as the
// first column and the column after the last; empty (first == after) on a space.
struct CellRun {
  int first = 0;
  int after = 0;
};
CellRun non_space_run(const TerminalContext& context, int row, int col);
// The run of letters and digits (A-Z, a-z, 0-9) around column `col`; empty when the
// character there is neither.
CellRun word_run(const TerminalContext& context, int row, int col);
// The characters of screen row `row` in columns [first, after).
std::string row_text(const TerminalContext& context, int row, CellRun run);

}  // namespace kivra::app
