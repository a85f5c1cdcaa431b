// The printing seams of the terminal's emulation: the host's print commands, its print-only
// mode, the print log's bytes and the printing keys reach the frame's Printing object.
#pragma once

#include "terminal/emulation/framework.h"

namespace kivra::app {

class TerminalWidget;

// Fills the printing members of `services`. Each looks the Printing object up when it runs:
// the window makes it after the emulation, and none exists in a terminal without a frame.
void add_print_services(EmulationServices& services, TerminalWidget& terminal);

}  // namespace kivra::app
