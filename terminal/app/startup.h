// From the command line to the message loop and back: the session name, the store, the windows,
// the loop, the shutdown order and the return to the session manager.
#pragma once

#include <string>

namespace kivra::app {

// The session manager appends this character to the name when it starts a session.
inline constexpr char16_t kReturnToManagerMark = u'\u0080';

struct CommandLine {
  std::u16string session_name;     // empty when there is none
  bool return_to_manager = false;  // start the manager again when kivra ends
};

// argv[1] taken verbatim as the session name (converted from UTF-8; no option parsing, so a
// leading "-" is part of the name). Exactly one trailing U+0080 is removed and sets the return
// flag; no other character is stripped. No argument, or nothing left after the mark, sets the
// flag too: the manager is where such a start ends up.
CommandLine parse_command_line(int argc, const char* const* argv);

// Starts kvconfig (beside kivra, else on PATH) in the home folder, detached, without arguments.
bool start_manager();

// The whole program. 0 after a normal end, 1 when start-up failed.
int run_kivra(int argc, char** argv);

}  // namespace kivra::app
