// Reading a backup file back into the store. The file is outside input: it may only add or
// overwrite the session root and its direct subkeys, and under them only the values a session
// holds, each with its own type and within its range. Every key or value line that is not taken
// is counted. The whole file goes into one transaction, kept only when all of it was read.
#include <algorithm>
#include <bitset>
#include <optional>
#include <unordered_map>

#include "common/casefold.h"
#include "common/session_io.h"
#include "common/text.h"
#include "manager/backup.h"
#include "manager/backup_lines.h"

namespace kivra {

namespace {

using Got = BackupLineReader::Got;

constexpr std::u16string_view kWatchedValues[] = {u"ViewerName",  u"ScriptName",  u"CommandKeyName", u"HostAddress",
                                                  u"Phone",       u"CommDevName", u"PrintDevName"};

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

// A hexadecimal number with an optional "0x" and at least one digit. With `rest_allowed` the
// digits may be followed by anything (a comment after a number), otherwise only by blanks.
bool read_hex(std::string_view text, uint32_t max, bool rest_allowed, uint32_t& value) {
  text = trim(text);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (rest_allowed) text = text.substr(0, text.find_first_not_of("0123456789abcdefABCDEF"));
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
      if (!read_hex(piece, 0xFF, false, byte)) return false;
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

enum class Parsed { Value, Skip, Overlong };

// "name"=<value text>. A binary value written as "hex:\" takes its bytes from the next line,
// which is consumed here whether or not the value is then taken.
Parsed parse_value_line(std::string_view line, BackupLineReader& reader, StoreValue& value) {
  const size_t name_end = line.find('"', 1);
  if (name_end == std::string_view::npos) return Parsed::Skip;
  value.name = ascii_to_wide(line.substr(1, name_end - 1));
  const size_t eq = line.find('=', name_end + 1);
  if (eq == std::string_view::npos) return Parsed::Skip;
  const size_t t = line.find_first_of("dDhH\"", eq + 1);
  if (t == std::string_view::npos) return Parsed::Skip;
  std::string_view rest;
  if (line[t] == '"') {
    const size_t last = line.rfind('"');
    if (last == t) return Parsed::Skip;
    const std::string_view text = line.substr(t + 1, last - t - 1);
    if (text.find('\0') != std::string_view::npos) return Parsed::Skip;
    value.type = ValueType::String;
    value.data = encode_string(ascii_to_wide(text));
    return Parsed::Value;
  }
  if (line[t] == 'd' || line[t] == 'D') {
    uint32_t number = 0;
    if (!after_type_word(line, t, "dword", rest) || !read_hex(rest, 0xFFFFFFFFu, true, number)) return Parsed::Skip;
    value.type = ValueType::Dword;
    value.data = encode_dword(number);
    return Parsed::Value;
  }
  if (!after_type_word(line, t, "hex", rest)) return Parsed::Skip;
  if (!rest.empty() && rest.front() == '\\') {
    const Got got = reader.next(rest, kBackupLineMax);
    if (got == Got::Overlong) return Parsed::Overlong;
    if (got != Got::Line) rest = {};
  }
  value.type = ValueType::Binary;
  value.data.clear();
  return read_hex_bytes(rest, value.data) ? Parsed::Value : Parsed::Skip;
}

class Restorer {
 public:
  Restorer(Store& store, RestoreReport& report) : store_(store), report_(report) {}

  void skip(size_t number) {
    if (report_.skipped_lines.size() < kSkippedLinesListed) report_.skipped_lines.push_back(number);
    ++report_.skipped_count;
  }

  void key_line(std::string_view line, size_t number) {
    leave_session();
    key_.reset();
    current_ = nullptr;
    std::u16string name;
    const KeyTarget target = classify_key_line(line, name);
    if (target == KeyTarget::None) return skip(number);
    if (target == KeyTarget::Root) {
      key_ = store_.create_key(kSessionRoot);
      failed_ = !key_;
    } else {
      enter_session(name);
    }
  }

  void value_line(std::string_view line, BackupLineReader& reader, size_t number) {
    StoreValue value;
    const Parsed parsed = parse_value_line(line, reader, value);
    if (parsed == Parsed::Overlong) ++report_.overlong_lines;
    const SessionField* field = parsed == Parsed::Value ? find_session_field(value.name) : nullptr;
    if (!key_ || !field || field->type != value.type) return skip(number);
    if (!in_range(*field, value)) {
      ++report_.out_of_range;
      return skip(number);
    }
    if (current_ && std::find(std::begin(kWatchedValues), std::end(kWatchedValues), field->name) !=
                        std::end(kWatchedValues)) {
      note_change(*field, decode_string(value.data));
    }
    if (!key_->set_value(field->name, value.type, value.data)) {
      failed_ = true;
      return;
    }
    if (current_) current_->given.set(static_cast<size_t>(field - session_fields().data()));
    ++report_.values_written;
  }

  void finish() { leave_session(); }

  bool failed() const { return failed_; }

 private:
  struct Seen {
    std::u16string name;
    bool added = false;
    bool completed = false;  // the defaults of what the file left out are written
    std::bitset<kSessionFieldCount> given;
  };

  // A session the file adds gets the new-session defaults of every value its first section
  // did not give. They come after the file's values, so a full session keeps the file's order.
  void leave_session() {
    if (!current_ || !current_->added || current_->completed || failed_) return;
    current_->completed = true;
    if (!defaults_) defaults_ = new_session_defaults();
    for (size_t i = 0; i < session_fields().size(); ++i) {
      if (current_->given.test(i)) continue;
      ++report_.values_from_defaults;
      failed_ = failed_ || !write_session_value(*key_, session_fields()[i], *defaults_);
    }
  }

  static bool in_range(const SessionField& field, const StoreValue& value) {
    if (value.type == ValueType::Dword) return restorable_number(field, decode_dword(value.data));
    if (value.type == ValueType::Binary) return value.data.size() <= kLineConfigMax;
    return true;
  }

  // A session is listed once, as added or overwritten by what the store held before. One the
  // file adds starts from the new-session defaults.
  void enter_session(const std::u16string& name) {
    std::u16string folded = case_fold(name);
    auto found = seen_index_.find(folded);
    const bool first_time = found == seen_index_.end();
    const bool exists = first_time && session_exists(store_, name);
    key_ = store_.create_key(session_key_path(name));
    if (!key_) {
      failed_ = true;
      return;
    }
    if (!first_time) {
      current_ = &seen_[found->second];
      return;
    }
    (exists ? report_.overwritten : report_.added).push_back(name);
    seen_index_.emplace(std::move(folded), seen_.size());
    seen_.push_back(Seen{name, !exists, false, {}});
    current_ = &seen_.back();
  }

  void note_change(const SessionField& field, std::u16string after) {
    std::u16string before;
    if (!current_->added) before = query_string(*key_, field.name, kRestoreFileMax).value_or(u"");
    if (before == after) return;
    report_.changes.push_back(RestoreChange{current_->name, std::u16string(field.name), std::move(before),
                                            std::move(after)});
  }

  Store& store_;
  RestoreReport& report_;
  std::unique_ptr<StoreKey> key_;
  std::vector<Seen> seen_;  // current_ points into it; only a key line adds to it, and resets current_
  std::unordered_map<std::u16string, size_t> seen_index_;
  Seen* current_ = nullptr;
  std::optional<SessionSettings> defaults_;
  bool failed_ = false;
};

RestoreStatus status_of(Got failure) {
  return failure == Got::TooLarge ? RestoreStatus::TooLarge : RestoreStatus::ReadError;
}

// The lines after the header, into the store.
RestoreStatus read_body(Store& store, BackupLineReader& reader, RestoreReport& report) {
  Restorer restorer(store, report);
  std::string_view line;
  for (;;) {
    const Got got = reader.next(line, kBackupLineMax);
    if (got == Got::End) break;
    if (got == Got::Error || got == Got::TooLarge) return status_of(got);
    const size_t number = reader.number();
    if (got == Got::Overlong) {
      ++report.overlong_lines;
      restorer.skip(number);
    } else if (line.empty()) {
      continue;
    } else if (line.front() == '[') {
      restorer.key_line(line, number);
    } else if (line.front() == '"') {
      restorer.value_line(line, reader, number);
    } else {
      restorer.skip(number);
    }
    if (reader.failure() != Got::Line) return status_of(reader.failure());
    if (restorer.failed()) return RestoreStatus::StoreFailed;
  }
  restorer.finish();
  return RestoreStatus::Restored;
}

}  // namespace

bool is_watched_value(std::u16string_view name) {
  const std::u16string folded = case_fold(name);
  return std::any_of(std::begin(kWatchedValues), std::end(kWatchedValues),
                     [&](std::u16string_view w) { return case_fold(w) == folded; });
}

RestoreStatus restore_backup(Store& store, ByteSource& file, RestoreMode mode, RestoreReport& report) {
  BackupLineReader reader(file, kRestoreFileMax);
  std::string_view line;
  const Got header = reader.next(line, kBackupHeader.size(), false);
  if (header == Got::Error || header == Got::TooLarge) return status_of(header);
  if (header != Got::Line || line != kBackupHeader) return RestoreStatus::NotABackup;

  if (!store.flush()) return RestoreStatus::StoreFailed;  // so a discard drops this restore alone
  const RestoreStatus status = read_body(store, reader, report);
  if (status != RestoreStatus::Restored || mode == RestoreMode::DryRun) {
    store.discard();
    return status;
  }
  if (!store.flush()) {
    store.discard();
    return RestoreStatus::StoreFailed;
  }
  return status;
}

RestoreStatus restore_backup(Store& store, std::string_view file_bytes, RestoreReport& report) {
  MemorySource source(file_bytes);
  return restore_backup(store, source, RestoreMode::Write, report);
}

}  // namespace kivra
