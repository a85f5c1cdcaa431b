// The terminal window's selection: the mouse marks cells, "&Copy" puts their text on the
// clipboard, "&Paste" types the clipboard's text through the family's keyboard, and a double
// click selects a word or opens an address.
#include <QMouseEvent>

#include "common/virtual_keys.h"
#include "terminal/app/clipboard_text.h"
#include "terminal/app/terminal_widget.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"

namespace kivra::app {

ViewCell TerminalWidget::view_cell_at(const QPointF& position) const {
  const PixelPoint cell = pixel_to_cell(*context_, static_cast<int>(position.x()), static_cast<int>(position.y()));
  return {cell.y, cell.x};
}

QRect TerminalWidget::pixel_rect(const CellRect& cells) const {
  const DrawState& d = context_->draw;
  const PixelPoint at = cell_to_pixel(*context_, cells.col1, cells.row1);
  // Both ends are inclusive, hence the + 1: columns 3..5 are three cells wide.
  return QRect(at.x, at.y, (cells.col2 - cells.col1 + 1) * d.cell_width, (cells.row2 - cells.row1 + 1) * d.cell_height);
}

// Covers only the cells marked at this moment, so callers run it before a change to redraw the old
// cells and after it to redraw the new ones.
void TerminalWidget::repaint_selection() {
  if (!context_) return;
  for (const CellRect& cells : selection_.marked(*context_)) viewport()->update(pixel_rect(cells));
}

void TerminalWidget::remove_selection() {
  if (!selection_.shown()) return;
  repaint_selection();
  selection_.clear();
}

// Selected cells are relative to the view, so after a scroll they would lie over other text. A
// moved view therefore drops the selection, just as changed characters under it do.
void TerminalWidget::drop_stale_selection() {
  if (!selection_.shown() || !context_) return;
  const QPoint view(context_->draw.view_left, context_->draw.view_top);
  if (view != selection_view_ || selection_.changed(*context_)) remove_selection();
}

void TerminalWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !context_) return;
  // The press that brought the focus here only does that.
  if (focus_from_click_ || !hasFocus()) {
    focus_from_click_ = false;
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    return;
  }
  // While a selection is shown, a press anywhere only removes it; starting a new one takes another
  // press.
  if (selection_.shown()) {
    remove_selection();
    return;
  }
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  // The != works as an exclusive or: Shift gives a block when block mode is off and a stream when
  // it is on.
  selection_.start(*context_, view_cell_at(event->position()), selection_.block_mode() != shift);
  selection_view_ = QPoint(context_->draw.view_left, context_->draw.view_top);
}

void TerminalWidget::mouseMoveEvent(QMouseEvent* event) {
  // click_handled_ stays set from a double click on an address until the button is released, so
  // moves in between cannot drag.
  if (click_handled_ || !context_ || !selection_.dragging()) return;
  repaint_selection();
  if (selection_.extend(*context_, view_cell_at(event->position()))) repaint_selection();
}

void TerminalWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !context_) return;
  if (!click_handled_ && selection_.dragging()) selection_.end(*context_, view_cell_at(event->position()));
  click_handled_ = false;
}

void TerminalWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && context_) double_click(event->position());
}

void TerminalWidget::double_click(const QPointF& position) {
  const ViewCell at = view_cell_at(position);
  const DrawState& d = context_->draw;
  // View to screen cells: with view_top 3, view row 2 is screen row 5.
  const int row = at.row + d.view_top;
  const int col = at.col + d.view_left;
  const int columns = context_->row_cells();
  if (at.row < 1 || at.row > kScreenRows || at.col < 1 || at.col > columns || row > kScreenRows || col > columns) return;
  // The selection is kept in view cells; the runs are found in screen cells.
  auto select = [&](CellRun run) {
    remove_selection();
    // Back to view cells: with view_left 10, a run from 8 up to 15 becomes -2 up to 5, so it can
    // begin left of the view.
    selection_.select_stream({at.row, run.first - d.view_left}, {at.row, run.after - d.view_left});
    // Must follow select_stream, because it stores the text of the current selection for
    // drop_stale_selection to compare with.
    selection_.remember(*context_);
    selection_view_ = QPoint(d.view_left, d.view_top);
    repaint_selection();
  };
  // The wider run is tried first, since word_run would stop at the punctuation inside an address.
  const CellRun run = non_space_run(*context_, row, col);
  const std::string address = row_text(*context_, row, run);
  if (looks_like_address(address)) {
    select(run);
    if (const std::optional<QUrl> url = launchable_address(address); url && open_url_) open_url_(*url);
    click_handled_ = true;
    return;
  }
  const CellRun word = word_run(*context_, row, col);
  if (word.after > word.first) select(word);
}

void TerminalWidget::copy_selection() {
  if (!context_) return;
  const std::u16string text = selection_.text(*context_);
  // With nothing to copy, the clipboard keeps what it had.
  if (!text.empty()) ui_.set_clipboard_text(text);
}

void TerminalWidget::paste_text() {
  remove_selection();
  // The selection is already removed here, so a paste refused during a transfer still clears the
  // highlight.
  if (!context_ || !keyboard_ || !data_handler_ || context_->hooks == nullptr || transfer_active()) return;
  if (!ui_.clipboard_has_text()) return;
  const std::u16string text = ui_.clipboard_text();
  set_caret_visible(*context_, false);
  for (char32_t code : code_points(text)) {
    const PasteStep step = paste_step(code);
    // Return takes the key path and Type the character path below; other actions send nothing.
    if (step.action == PasteAction::Return) keyboard_->process_key(kVkReturn, 0, false, false, false, false);
    if (step.action != PasteAction::Type) continue;
    context_->hooks->keyboard_char(*context_, step.ch);
    // Echoes and replies appear as the text is typed.
    data_handler_->handle(*context_, kDataWaits);
  }
  set_caret_visible(*context_, true);
  // Whatever the last turn left waiting is read in the loop's next turns.
  if (poster_ != nullptr) poster_->post(UserMessage::DataArrived, 0, kDataWaits);
  finish_message();
}

}  // namespace kivra::app
