/*
 * Builds the version and About texts from the one product version constant, each starting with a
 * line that names the program.
 */
#include "common/program_info.h"

namespace kivra {

std::string version_text(std::string_view program) {
  std::string text(program);
  text += " (Kivra) ";
  text += kProductVersion;
  text += "\nCopyright (C) 2026 the Kivra developers.\n";
  return text;
}

std::string about_text() {
  std::string text = "kvConfig version ";
  text += kProductVersion;
  text += "\n\nThe session manager of the Kivra terminal.";
  return text;
}

}  // namespace kivra
