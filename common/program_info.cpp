#include "common/program_info.h"

namespace kivra {

std::string version_text(std::string_view program) {
  std::string text(program);
  text += " (Kivra) ";
  text += kProductVersion;
  text += "\nCopyright (C) 2026 the Kivra developers.\n";
  return text;
}

}  // namespace kivra
