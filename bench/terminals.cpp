#include "bench/terminals.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/session_io.h"
#include "terminal/emulation/framework.h"
#include "tools/replay.h"

namespace kivra::bench {

size_t MemorySource::read(uint8_t* dest, size_t capacity) {
  const size_t n = std::min({capacity, kChunkBytes, rest_.size()});
  std::memcpy(dest, rest_.data(), n);
  rest_.remove_prefix(n);
  return n;
}

KivraTerminal::KivraTerminal(uint32_t emulation_type) : settings_(new_session_defaults()) {
  settings_.EmulationType = emulation_type;
  session_ = TerminalSession::create(settings_, nullptr);
  context_ = &session_->context();
  TerminalParts parts;
  parts.source = &source_;
  parts.services = [] {
    EmulationServices services;
    services.send_to_host = [](std::span<const uint8_t>) {};
    return services;
  };
  if (!session_->assemble(std::move(parts))) {
    std::fprintf(stderr, "parser_bench: emulation type %u has no parser yet\n", emulation_type);
    std::abort();
  }
}

KivraTerminal::~KivraTerminal() = default;

void KivraTerminal::feed(std::string_view bytes) {
  source_.reset(bytes);
  // As the window does: turn after turn while the handler asks for another; the receive path
  // refills the host input buffer from the source inside a turn.
  while (!source_.empty() || context_->input_pos < context_->input_size) replay::run_data_turns(*context_);
}

VtermTerminal::VtermTerminal() : vt_(vterm_new(24, 80)) {
  // Bytes, not UTF-8: the same 8-bit model as the Televideo group's cells.
  vterm_set_utf8(vt_, 0);
  VTermScreen* screen = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen, 1);
}

VtermTerminal::~VtermTerminal() { vterm_free(vt_); }

void VtermTerminal::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t n = std::min(bytes.size(), kChunkBytes);
    vterm_input_write(vt_, bytes.data(), n);
    bytes.remove_prefix(n);
  }
}

}  // namespace kivra::bench
