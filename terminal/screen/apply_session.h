// Copies the session record into the terminal context once, while the context is made.
#pragma once

#include <cstdint>

#include "common/session_settings.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {

// Protect attribute of a ProtectModeAttr value: 0 High -> 0x00, 1 Low -> 0x04, 2 Blink -> 0x01,
// 3 Inverse -> 0x02, 4 Underline -> 0x08; any other value -> 0x00.
uint8_t protect_attribute_for(uint32_t protect_mode_attr);
// CommType 1 -> Modem, 2 -> Telnet, anything else -> DirectSerial.
ConnectionKind connection_kind_for(uint32_t comm_type);

// Column mode, feature bits, terminators, protect attribute, colour remaps, emulation
// selection, blank cell, columns, font size, Telnet settings, connection kind, colour slots,
// text-send, pass-through printing and scrollback limit.
void apply_session(TerminalContext& context, const SessionSettings& settings);

}  // namespace kivra
