// Reading a backup file back into the store. The file is outside input: it may only add or
// overwrite the session root and its direct subkeys, and under them only the values a session
// holds, each with its own type. Every key or value line that is not taken is listed.
#include <algorithm>

#include "common/casefold.h"
#include "common/session_fields.h"
#include "common/session_io.h"
#include "common/session_name.h"
#include "common/text.h"
#include "manager/backup.h"

namespace kivra {

namespace {

// Whole lines, LF-terminated with an optional CR before the LF; the last may lack its LF.
class LineReader {
 public:
  explicit LineReader(std::string_view bytes) : bytes_(bytes) {}
  bool next(std::string_view& line) {
    if (pos_ >= bytes_.size()) return false;
    size_t end = bytes_.find('\n', pos_);
    if (end == std::string_view::npos) end = bytes_.size();
    line = bytes_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    ++number_;
    return true;
  }
  size_t number() const { return number_; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
  size_t number_ = 0;
};

enum class KeyTarget { None, Root, Session };

std::vector<std::u16string> split_path(std::u16string_view path) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (;;) {
    const size_t bs = path.find(u'\\', start);
    parts.emplace_back(path.substr(start, bs == std::u16string_view::npos ? bs : bs - start));
    if (bs == std::u16string_view::npos) return parts;
    start = bs + 1;
  }
}

// "[HIVE\path]": the hive must be HKEY_LOCAL_MACHINE and the path, compared component by
// component, the session root or the root plus one valid session name. The key runs to the
// last ']' of the line, so a session name may itself hold ']'.
KeyTarget classify_key_line(std::string_view line, std::u16string& session) {
  const size_t close = line.rfind(']');
  if (close == std::string_view::npos || close + 1 != line.size()) return KeyTarget::None;
  const std::u16string inner = ascii_to_wide(line.substr(1, close - 1));
  const size_t bs = inner.find(u'\\');
  if (bs == std::u16string::npos) return KeyTarget::None;
  if (case_fold(std::u16string_view(inner).substr(0, bs)) != case_fold(kBackupHive)) return KeyTarget::None;
  const std::vector<std::u16string> parts = split_path(std::u16string_view(inner).substr(bs + 1));
  const std::vector<std::u16string> root = split_path(kSessionRoot);
  if (parts.size() < root.size() || parts.size() > root.size() + 1) return KeyTarget::None;
  for (size_t i = 0; i < root.size(); ++i) {
    if (case_fold(parts[i]) != case_fold(root[i])) return KeyTarget::None;
  }
  if (parts.size() == root.size()) return KeyTarget::Root;
  if (!is_valid_session_name(parts.back())) return KeyTarget::None;
  session = parts.back();
  return KeyTarget::Session;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A hexadecimal number with an optional "0x", nothing else around it but blanks.
bool read_hex(std::string_view text, uint32_t max, uint32_t& value) {
  text = trim(text);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  const ParsedNumber n = parse_hex(text);
  if (n.used == 0 || n.used != text.size() || n.overflow || n.value < 0 || n.value > max) return false;
  value = static_cast<uint32_t>(n.value);
  return true;
}

// "10,00,0a": one byte per comma-separated piece; empty pieces give no byte.
bool read_hex_bytes(std::string_view list, std::vector<uint8_t>& bytes) {
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view piece = trim(list.substr(0, comma));
    uint32_t byte = 0;
    if (!piece.empty()) {
      if (!read_hex(piece, 0xFF, byte)) return false;
      bytes.push_back(static_cast<uint8_t>(byte));
    }
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

// The text from `t` up to the next ':' must be `word` in any case; gives what follows the ':'.
bool after_type_word(std::string_view line, size_t t, std::string_view word, std::string_view& rest) {
  const size_t colon = line.find(':', t);
  if (colon == std::string_view::npos || !equals_ignoring_case(line.substr(t, colon - t), word)) return false;
  rest = line.substr(colon + 1);
  return true;
}

// "name"=<value text>. A binary value written as "hex:\" takes its bytes from the next line,
// which is consumed here whether or not the value is then taken.
bool parse_value_line(std::string_view line, LineReader& reader, StoreValue& value) {
  const size_t name_end = line.find('"', 1);
  if (name_end == std::string_view::npos) return false;
  value.name = ascii_to_wide(line.substr(1, name_end - 1));
  const size_t eq = line.find('=', name_end + 1);
  if (eq == std::string_view::npos) return false;
  const size_t t = line.find_first_of("dDhH\"", eq + 1);
  if (t == std::string_view::npos) return false;
  std::string_view rest;
  if (line[t] == '"') {
    const size_t last = line.rfind('"');
    if (last == t) return false;
    const std::string_view text = line.substr(t + 1, last - t - 1);
    if (text.find('\0') != std::string_view::npos) return false;
    value.type = ValueType::String;
    value.data = encode_string(ascii_to_wide(text));
    return true;
  }
  if (line[t] == 'd' || line[t] == 'D') {
    uint32_t number = 0;
    if (!after_type_word(line, t, "dword", rest) || !read_hex(rest, 0xFFFFFFFFu, number)) return false;
    value.type = ValueType::Dword;
    value.data = encode_dword(number);
    return true;
  }
  if (!after_type_word(line, t, "hex", rest)) return false;
  if (!rest.empty() && rest.front() == '\\' && !reader.next(rest)) rest = {};
  value.type = ValueType::Binary;
  value.data.clear();
  return read_hex_bytes(rest, value.data);
}

class Restorer {
 public:
  Restorer(Store& store, RestoreReport& report) : store_(store), report_(report) {}

  void key_line(std::string_view line, size_t number) {
    key_.reset();
    std::u16string name;
    const KeyTarget target = classify_key_line(line, name);
    if (target == KeyTarget::None) {
      report_.skipped_lines.push_back(number);
      return;
    }
    if (target == KeyTarget::Session) note_session(name);
    key_ = store_.create_key(target == KeyTarget::Root ? std::u16string(kSessionRoot) : session_key_path(name));
    if (!key_) ++report_.store_failures;
  }

  void value_line(std::string_view line, LineReader& reader, size_t number) {
    StoreValue value;
    const bool parsed = parse_value_line(line, reader, value);
    const SessionField* field = parsed ? find_session_field(value.name) : nullptr;
    if (!key_ || !field || field->type != value.type) {
      report_.skipped_lines.push_back(number);
      return;
    }
    if (key_->set_value(value.name, value.type, value.data)) {
      ++report_.values_written;
    } else {
      ++report_.store_failures;
    }
  }

 private:
  // Lists a session once, as added or overwritten by what the store held before this restore.
  void note_session(const std::u16string& name) {
    std::u16string folded = case_fold(name);
    if (std::find(seen_.begin(), seen_.end(), folded) != seen_.end()) return;
    seen_.push_back(std::move(folded));
    (session_exists(store_, name) ? report_.overwritten : report_.added).push_back(name);
  }

  Store& store_;
  RestoreReport& report_;
  std::unique_ptr<StoreKey> key_;
  std::vector<std::u16string> seen_;
};

}  // namespace

RestoreStatus restore_backup(Store& store, std::string_view file_bytes, RestoreReport& report) {
  LineReader reader(file_bytes);
  std::string_view line;
  if (!reader.next(line) || line.substr(0, 5) != "Kivra") return RestoreStatus::NotABackup;
  {
    Restorer restorer(store, report);
    while (reader.next(line)) {
      const size_t number = reader.number();
      if (line.empty()) continue;
      if (line.front() == '[') {
        restorer.key_line(line, number);
      } else if (line.front() == '"') {
        restorer.value_line(line, reader, number);
      } else {
        report.skipped_lines.push_back(number);
      }
    }
  }
  store.flush();
  return RestoreStatus::Restored;
}

}  // namespace kivra
