/*
 * Builds a terminal's parts around one context, owns them and takes them down in a fixed order.
 * create makes the context alone; assemble then adds the parts given and keeps the hooks maker, so
 * that a later reinstall_hooks uses the same one.
 */
#include "terminal/session/terminal_session.h"

#include <utility>

namespace kivra {

std::unique_ptr<TerminalSession> TerminalSession::create(const SessionSettings& settings, Canvas* canvas) {
  std::unique_ptr<TerminalContext> context = create_terminal_context(settings, canvas);
  if (!context) return nullptr;
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<TerminalSession>(new TerminalSession(std::move(context)));
}

TerminalSession::TerminalSession(std::unique_ptr<TerminalContext> context) : context_(std::move(context)) {}

// The handler and the line go first; the context before the hooks and the keyboard, which
// touch it no more once it is gone.
TerminalSession::~TerminalSession() {
  data_handler_.reset();
  connection_.reset();
  context_.reset();
  hooks_.reset();
  keyboard_.reset();
}

bool TerminalSession::assemble(TerminalParts parts) {
  if (parts.line) {
    // The line takes precedence: when one is given, parts.source is not looked at.
    connection_ = parts.line(*context_);
  } else if (parts.source != nullptr) {
    context_->receive_source = parts.source;
  }
  if (parts.keyboard) keyboard_ = parts.keyboard(*context_);
  make_hooks_ = std::move(parts.make_hooks);
  const bool has_hooks = reinstall_hooks(parts.services ? parts.services() : EmulationServices{});
  if (parts.caret) data_handler_ = std::make_unique<DataArrivedHandler>(std::move(parts.caret));
  return has_hooks;
}

bool TerminalSession::reinstall_hooks(EmulationServices services) {
  if (make_hooks_) {
    // The assignment destroys the previous hooks, so the context's pointer has to be renewed at
    // once; it becomes null when the maker returns none.
    hooks_ = make_hooks_(*context_, std::move(services));
    context_->hooks = hooks_.get();
  } else {
    hooks_ = install_hooks(*context_, std::move(services));
  }
  return hooks_ != nullptr;
}

void TerminalSession::close_line() {
  if (connection_) connection_->close();
}

}  // namespace kivra
