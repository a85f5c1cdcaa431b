// The one place a terminal is put together, with no window: the context, then the line (or
// another receive source), the keyboard, the family's hooks and the data-arrived handler, and
// their teardown in the reverse of what depends on what. The window, the replay tool, the
// benchmark, the fuzz target and the test terminals all assemble through it; each gives only
// the parts it has.
#pragma once

#include <functional>
#include <memory>

#include "common/session_settings.h"
#include "platform/canvas.h"
#include "terminal/app/input/keyboard_input.h"
#include "terminal/connection/connection.h"
#include "terminal/emulation/framework.h"
#include "terminal/receive/receive_path.h"
#include "terminal/receive/receive_source.h"
#include "terminal/screen/emulation_hooks.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {

// Makes a family's hooks for a context; the default is the table of families (install_hooks).
using HooksMaker = std::function<std::unique_ptr<EmulationHooks>(TerminalContext&, EmulationServices)>;

// What a terminal is made of besides its context. Every part is optional.
struct TerminalParts {
  // The line, made first: it attaches itself to the context as its receive source.
  std::function<std::unique_ptr<Connection>(TerminalContext&)> line;
  // Where received bytes come from when there is no line (a file, a test's chunks); not owned.
  ReceiveSource* source = nullptr;
  // Keyboard input, made before the hooks, which share its state.
  std::function<std::unique_ptr<input::KeyboardInput>(TerminalContext&)> keyboard;
  // The family's seams, asked for once the keyboard exists.
  std::function<EmulationServices()> services;
  HooksMaker make_hooks;
  // With a caret switch the session also gets the handler of UM_DATA_ARRIVED.
  CaretSwitch caret;
};

class TerminalSession {
 public:
  // The context for `settings` (drawn on `canvas`, none when null); empty when it cannot be
  // made. `settings` and `canvas` outlive the session.
  static std::unique_ptr<TerminalSession> create(const SessionSettings& settings, Canvas* canvas);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Makes the parts in order: line or source, keyboard, hooks, data handler. False when the
  // emulation type has no hooks (the rest is made all the same).
  bool assemble(TerminalParts parts);
  // A session start on the same context: the family's hooks made afresh.
  bool reinstall_hooks(EmulationServices services);
  // Closes the line, if there is one; the parts stay until the session goes.
  void close_line();

  TerminalContext& context() { return *context_; }
  const TerminalContext& context() const { return *context_; }
  Connection* connection() const { return connection_.get(); }
  input::KeyboardInput* keyboard() const { return keyboard_.get(); }
  EmulationHooks* hooks() const { return hooks_.get(); }
  DataArrivedHandler* data_handler() const { return data_handler_.get(); }

 private:
  explicit TerminalSession(std::unique_ptr<TerminalContext> context);

  HooksMaker make_hooks_;
  std::unique_ptr<TerminalContext> context_;
  std::unique_ptr<input::KeyboardInput> keyboard_;  // outlives the hooks, which share its state
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<EmulationHooks> hooks_;
  std::unique_ptr<DataArrivedHandler> data_handler_;
};

}  // namespace kivra
