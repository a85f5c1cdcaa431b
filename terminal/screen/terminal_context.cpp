#include "terminal/screen/terminal_context.h"

#include <algorithm>

#include "common/session_settings.h"
#include "terminal/screen/apply_session.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"

namespace kivra {
namespace {

// The defaults that member initialisers do not express: the text lines full of spaces, the
// tab stop at column 1 and the zeroed status save area.
void init_text_areas(TerminalContext& context) {
  for (auto* line : {&context.host_status_text, &context.label_line_unshifted, &context.label_line_shifted}) {
    std::fill(line->begin(), line->end() - 1, uint8_t{' '});
    line->back() = 0;
  }
  std::fill(context.message_text.begin(), context.message_text.end() - 1, uint8_t{' '});
  context.message_text.back() = 0;
  context.tab_stops[1] = 1;
  context.status_save_area.fill(Cell{0, 0});
  context.screen_cells.fill(Cell{' ', 0});
}

}  // namespace

int TerminalContext::row_cells() const { return std::clamp(row_bytes / 2, 0, kRowCells); }

std::unique_ptr<TerminalContext> create_terminal_context(const SessionSettings& settings, Canvas* canvas) {
  auto context = std::make_unique<TerminalContext>();
  init_text_areas(*context);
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
