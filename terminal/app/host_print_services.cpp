/*
 * Connects the emulation's print services to the window's Printing object. Each service is a small
 * closure that finds that object anew when called, then forwards its arguments. With no Printing
 * to be found, the call does nothing.
 */
#include "terminal/app/host_print_services.h"

#include "terminal/app/frame_window.h"
#include "terminal/app/print_commands.h"
#include "terminal/app/terminal_widget.h"
#include "terminal/print/print_layout.h"

namespace kivra::app {
namespace {

// Null when the terminal's top-level window is not a FrameWindow, or when the frame has not made
// its print commands yet. FrameWindow::create_terminal makes them only after the terminal's
// context, so the result must not be cached.
Printing* printing_of(TerminalWidget& terminal) {
  auto* frame = dynamic_cast<FrameWindow*>(terminal.window());
  PrintCommands* commands = frame != nullptr ? frame->print() : nullptr;
  return commands != nullptr ? &commands->printing() : nullptr;
}

// A seam that runs `act` on the Printing object when there is one.
template <typename... Args, typename Act>
std::function<void(Args...)> with_printing(TerminalWidget& terminal, Act act) {
  // The terminal is held by reference and must outlive the services; `act` is copied into the
  // closure.
  return [&terminal, act](Args... args) {
    if (Printing* printing = printing_of(terminal)) act(*printing, args...);
  };
}

}  // namespace

void add_print_services(EmulationServices& services, TerminalWidget& terminal) {
  services.copy_out = with_printing<uint8_t>(terminal, [](Printing& p, uint8_t byte) { p.log_print_byte(byte); });
  // Sends the cells' characters one at a time down the same path as copy_out; only `ch` is passed
  // on.
  services.copy_out_cells = with_printing<std::span<const Cell>>(terminal, [](Printing& p, std::span<const Cell> cells) {
    for (const Cell& cell : cells) p.log_print_byte(cell.ch);
  });
  services.log_print_byte = with_printing<uint8_t>(terminal, [](Printing& p, uint8_t byte) { p.log_print_byte(byte); });
  services.print_log = with_printing<bool>(terminal, [](Printing& p, bool on) { p.set_log_printing(on); });
  // The page is read from the context at the moment of the call, and nothing prints without a
  // context.
  services.print_page = with_printing<>(terminal, [&terminal](Printing& p) {
    if (const TerminalContext* context = terminal.context()) p.print_page(page_cells(*context));
  });
  services.toggle_print_log = with_printing<>(terminal, [](Printing& p) { p.toggle_log_printing(); });
  services.print_capture = with_printing<>(terminal, [](Printing& p) { p.toggle_print_capture(); });
  services.print_only = with_printing<bool>(terminal, [](Printing& p, bool on) {
    if (on) {
      p.begin_transparent_print();
    } else {
      p.end_transparent_print();
    }
  });
  services.print_only_byte = with_printing<uint8_t>(terminal, [](Printing& p, uint8_t byte) { p.transparent_print_byte(byte); });
}

}  // namespace kivra::app
