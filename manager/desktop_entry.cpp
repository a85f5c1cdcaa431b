/*
 * Builds the text of a desktop shortcut that starts kivra with one session, and writes it only
 * where no file, or one carrying its own mark, is in the way. An Exec value has two layers, the
 * quoting of arguments and then the string escape of the file; reading it back removes them in the
 * opposite order. The owner line is also what is looked for before a file is replaced, so writing
 * and searching must form it alike.
 */
#include "manager/desktop_entry.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/session_name.h"
#include "common/text.h"
#include "manager/backup.h"

namespace kivra {

namespace {

// The key that marks a file as one Kivra wrote, with the session it starts.
constexpr std::string_view kOwnerKey = "X-Kivra-Session=";

// The string escape of a Desktop Entry value: a backslash is written as two, and the characters
// that would end or reshape the line as their escapes.
std::string escape_string_value(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Undoes escape_string_value and also reads \s as a space, which the writer does not produce. A
// backslash at the very end stays, and one before any other character drops out.
std::string unescape_string_value(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
  }
  return out;
}

}  // namespace

std::string desktop_exec_value(const std::vector<std::string>& arguments) {
  std::string exec;
  for (const std::string& argument : arguments) {
    if (!exec.empty()) exec += ' ';
    exec += '"';
    // The argument a$b becomes "a\$b" here, and the escape at the end doubles the backslash,
    // giving "a\\$b" in the file; 100% becomes "100%%".
    for (const char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') exec += '\\';
      if (c == '%') exec += '%';
      exec += c;
    }
    exec += '"';
  }
  return escape_string_value(exec);
}

std::vector<std::string> parse_desktop_exec(std::string_view value) {
  // The file's escape must come off the whole value first; only then does a backslash belong to
  // the quoting of an argument.
  const std::string exec = unescape_string_value(value);
  std::vector<std::string> arguments;
  size_t i = 0;
  while (i < exec.size()) {
    if (exec[i] == ' ') {
      ++i;
      continue;
    }
    std::string argument;
    const bool quoted = exec[i] == '"';
    if (quoted) ++i;
    for (; i < exec.size(); ++i) {
      const char c = exec[i];
      if (quoted && c == '"') break;
      if (!quoted && c == ' ') break;
      if (quoted && c == '\\' && i + 1 < exec.size()) {
        argument += exec[++i];
      } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
        argument += exec[++i];
      } else {
        argument += c;
      }
    }
    if (quoted) {
      if (i == exec.size()) return {};  // no closing quotation mark
      ++i;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string desktop_entry_text(const std::u16string& session, const std::string& kivra, const std::string& icon) {
  const std::string name = utf16_to_utf8(session);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + escape_string_value("Kivra - " + name) + "\n"
         "Exec=" + desktop_exec_value({kivra, name}) + "\n"
         "Icon=" + escape_string_value(icon) + "\n"
         "Terminal=false\n" +
         std::string(kOwnerKey) + escape_string_value(name) + "\n";
}

std::string desktop_shortcut_file_name(const std::u16string& session) {
  return "Kivra - " + utf16_to_utf8(session) + ".desktop";
}

ShortcutResult write_desktop_shortcut(const std::u16string& session, const std::string& folder,
                                      const std::string& kivra, const std::string& icon) {
  // Checked before anything is created, because the name becomes part of the path as it stands.
  if (!is_valid_session_name(session)) return ShortcutResult::InvalidName;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string path = folder + "/" + desktop_shortcut_file_name(session);
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // existing, and any link is refused below as not a regular file.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    std::ifstream in(path, std::ios::binary);
    const std::string old{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The line breaks on both sides make this a whole-line match: the mark of session lab2 does
    // not pass for that of lab.
    const std::string owner = std::string(kOwnerKey) + escape_string_value(utf16_to_utf8(session)) + "\n";
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)) ||
        old.find("\n" + owner) == std::string::npos) {
      return ShortcutResult::NotOurs;
    }
  }
  std::string error;
  if (!write_file_whole(path, desktop_entry_text(session, kivra, icon), error)) return ShortcutResult::Failed;
  return chmod(path.c_str(), 0755) == 0 ? ShortcutResult::Written : ShortcutResult::Failed;
}

}  // namespace kivra
