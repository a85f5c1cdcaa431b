// Writing the backup file. Every value of the root key and of each session is written; anything
// that the 8-bit line format cannot carry faithfully refuses the whole backup with a list, so a
// backup never restores to something other than what was saved.
#include "manager/backup.h"

#include <cstdio>

#include "common/session_name.h"
#include "common/text.h"

namespace kivra {

namespace {

using Reason = BackupRefusal::Reason;

constexpr std::string_view kLineEnd = "\r\n";

// Holds the text built so far and the caller's own refusal list, so each refusal lands there
// directly, after whatever the list held before.
struct Writer {
  std::string out;
  std::vector<BackupRefusal>& refused;
};

// The first code unit that cannot go into a line of single bytes, with why; 0 when none.
char16_t first_unwritable(std::u16string_view text, Reason& why) {
  // A unit up to 255 fits one byte: ü (U+00FC) passes, while € (U+20AC) stops the scan as a wide
  // character. CR and LF fit a byte too, but would split the value over two lines.
  for (char16_t c : text) {
    if (c > 0xFF) { why = Reason::WideCharacter; return c; }
    if (c == u'\r' || c == u'\n') { why = Reason::LineBreak; return c; }
  }
  // Zero can stand for "none" because a refused unit is CR, LF or above 255. The reason is left
  // untouched in this case.
  return 0;
}

// The views are copied into strings, since the refusal outlives the store values they point into.
void refuse(Writer& w, std::u16string_view session, std::u16string_view value, Reason why,
            bool in_text, char16_t c) {
  BackupRefusal r;
  r.session = std::u16string(session);
  r.value = std::u16string(value);
  r.reason = why;
  r.in_text = in_text;
  r.character = c;
  w.refused.push_back(std::move(r));
}

// Checks a value's name (and a string's text); true when the value can be written.
bool check_value(Writer& w, std::u16string_view session, const StoreValue& v, bool is_text,
                 std::u16string_view text) {
  Reason why{};
  if (char16_t c = first_unwritable(v.name, why)) {
    refuse(w, session, v.name, why, false, c);
    return false;
  }
  // The name is written between quotation marks without escaping, so one inside it would end it
  // early.
  if (v.name.find(u'"') != std::u16string::npos) {
    refuse(w, session, v.name, Reason::QuoteInName, false, u'"');
    return false;
  }
  if (is_text) {
    if (char16_t c = first_unwritable(text, why)) {
      refuse(w, session, v.name, why, true, c);
      return false;
    }
  }
  return true;
}

// The width is a minimum, filled with zeros: 10 at width 2 gives "0a". A 32-bit value needs at
// most 8 digits, which the buffer holds with its terminator.
std::string hex_digits(uint32_t value, int width, bool upper = false) {
  char buf[16];
  std::snprintf(buf, sizeof buf, upper ? "%0*X" : "%0*x", width, static_cast<unsigned>(value));
  return buf;
}

// Appends one value, or records why it cannot. The check runs before the first append, so a
// refused value leaves no half-written line. All three string types come out as quoted text, a
// Dword as eight digits, and any other type as bytes.
void write_value(Writer& w, std::u16string_view session, const StoreValue& v) {
  const bool is_text = v.type == ValueType::String || v.type == ValueType::ExpandString ||
                       v.type == ValueType::MultiString;
  // Decoded once, so the text that is checked is the very text that is written.
  const std::u16string text = is_text ? decode_string(v.data) : std::u16string();
  if (!check_value(w, session, v, is_text, text)) return;
  w.out += '"';
  w.out += wide_to_ascii(v.name);
  w.out += "\"=";
  if (is_text) {
    w.out += '"';
    w.out += wide_to_ascii(text);
    w.out += '"';
  } else if (v.type == ValueType::Dword) {
    w.out += "dword:";
    w.out += hex_digits(decode_dword(v.data), 8);
  } else {
    // The bytes follow on a line of their own after the backslash. The data 16, 0, 10 becomes
    // "10,00,0a"; empty data leaves that line blank.
    w.out += "hex:\\";
    w.out += kLineEnd;
    for (size_t i = 0; i < v.data.size(); ++i) {
      if (i) w.out += ',';
      w.out += hex_digits(v.data[i], 2);
    }
  }
  w.out += kLineEnd;
}

// The path goes out unchecked, so a session name must have passed check_session_name_writable
// first. The session argument only labels refusals and is empty for the root key.
void write_key(Writer& w, const std::vector<StoreValue>& values, std::u16string_view path,
               std::u16string_view session) {
  w.out += '[';
  w.out += wide_to_ascii(kBackupHive);
  w.out += '\\';
  w.out += wide_to_ascii(path);
  w.out += ']';
  w.out += kLineEnd;
  for (const StoreValue& v : values) write_value(w, session, v);
}

// The character test comes first because it can name the offending unit. Both refusals leave the
// value empty, which marks the session name itself as the problem.
bool check_session_name_writable(Writer& w, std::u16string_view name) {
  Reason why{};
  if (char16_t c = first_unwritable(name, why)) {
    refuse(w, name, u"", why, false, c);
    return false;
  }
  if (!is_valid_session_name(name)) {
    refuse(w, name, u"", Reason::InvalidSession, false, 0);
    return false;
  }
  return true;
}

// Control characters are shown as <U+XXXX> so a name cannot drive the terminal it is printed on.
std::string printable(std::u16string_view text) {
  std::u16string shown;
  for (char16_t c : text) {
    // Covers the C0 controls, DEL and the C1 range; a tab, for example, is shown as <U+0009>.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      shown += u"<U+" + ascii_to_wide(hex_digits(c, 4, true)) + u">";
    } else {
      shown += c;
    }
  }
  return utf16_to_utf8(shown);
}

}  // namespace

std::string describe(const BackupRefusal& r) {
  // An empty session stands for the root key, as write_backup passes it.
  std::string text = r.session.empty() ? "Root key" : "Session \"" + printable(r.session) + "\"";
  if (!r.value.empty()) text += ", value \"" + printable(r.value) + "\"";
  text += r.in_text ? ": text" : ": name";
  switch (r.reason) {
    case Reason::WideCharacter:
      text += " holds a character above 255 (U+" + hex_digits(r.character, 4, true) + ")";
      break;
    case Reason::LineBreak: text += " holds a line break"; break;
    case Reason::QuoteInName: text += " holds a quotation mark"; break;
    case Reason::InvalidSession: text += " is not a valid session name"; break;
  }
  return text;
}

bool write_backup(Store& store, std::string& out, std::vector<BackupRefusal>& refused) {
  Writer w{std::string(kBackupHeader) + std::string(kLineEnd), refused};
  // The caller's list may already hold entries, so success is judged by whether it grew, not by
  // whether it is empty.
  const size_t refused_before = refused.size();
  if (auto root = store.open_key(kSessionRoot, Store::Access::Read)) {
    write_key(w, root->values(), kSessionRoot, u"");
    for (const StoreSubkey& session : root->subkeys_with_values()) {
      // A refused name skips only that session, values included. The loop goes on so that one run
      // gathers the problems of the other sessions too.
      if (!check_session_name_writable(w, session.name)) continue;
      write_key(w, session.values, session_key_path(session.name), session.name);
    }
  }
  if (refused.size() != refused_before) {
    out.clear();
    return false;
  }
  out = std::move(w.out);
  return true;
}

std::vector<std::string> describe(const RestoreReport& report) {
  std::vector<std::string> lines;
  for (const std::u16string& name : report.added) lines.push_back("Added: " + printable(name));
  for (const std::u16string& name : report.overwritten) lines.push_back("Overwrote: " + printable(name));
  for (const RestoreChange& c : report.changes) {
    lines.push_back("Change in " + printable(c.session) + ": " + printable(c.value) + " \"" + printable(c.before) +
                    "\" -> \"" + printable(c.after) + "\"");
  }
  if (report.values_from_defaults != 0) {
    lines.push_back(std::to_string(report.values_from_defaults) +
                    " value(s) of added sessions came from the new-session defaults");
  }
  if (report.skipped_count != 0) {
    std::string text = "Skipped " + std::to_string(report.skipped_count) + " line(s):";
    for (size_t line : report.skipped_lines) text += " " + std::to_string(line);
    // The dots show that the list was cut short: with 12 skipped lines and 10 listed, the text
    // ends in " ...".
    if (report.skipped_count > report.skipped_lines.size()) text += " ...";
    std::string why;
    if (report.overlong_lines != 0) why += std::to_string(report.overlong_lines) + " too long";
    if (report.out_of_range != 0) {
      // The comma is added only after an earlier reason, as in "(2 too long, 1 out of range)".
      why += (why.empty() ? "" : ", ") + std::to_string(report.out_of_range) + " out of range";
    }
    if (!why.empty()) text += " (" + why + ")";
    lines.push_back(text);
  }
  return lines;
}

}  // namespace kivra
