#include "terminal/screen/terminal_context.h"

#include <algorithm>

#include "common/session_settings.h"
#include "terminal/screen/apply_session.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"

namespace kivra {
namespace {

// The defaults that member initialisers do not express: the tab stop at column 1, the zeroed
// status save area and the cells.
void init_areas(TerminalContext& context) {
  context.tab_stops[1] = 1;
  context.status_save_area.fill(Cell{0, 0});
  context.screen_cells.fill(Cell{' ', 0});
}

}  // namespace

int TerminalContext::row_cells() const { return std::clamp(row_bytes / 2, 0, kRowCells); }

void TerminalContext::set_columns(int count) {
  columns = std::clamp(count, 1, kRowCells);
  row_bytes = columns * 2;
  cursor_col.last_ = columns;
  cursor_col = cursor_col.value_;
}

std::unique_ptr<TerminalContext> create_terminal_context(const SessionSettings& settings, Canvas* canvas) {
  auto context = std::make_unique<TerminalContext>();
  init_areas(*context);
  // The script state, the Telnet state, the connection object and the hot-key file are made
  // here once they exist.
  context->settings = &settings;
  context->draw.canvas = canvas;
  apply_session(*context, settings);
  // The scrollback is attached by its owner through scrollback_add_line.
  if (canvas != nullptr) {
    context->draw.client_width = canvas->client_width();
    context->draw.client_height = canvas->client_height();
    select_fonts(*context);
  } else {
    apply_column_mode(*context);
  }
  // The HP and Data General family states are made here once they exist.
  return context;
}

}  // namespace kivra
