#include "terminal/app/input/hot_keys.h"

#include <algorithm>
#include <optional>

#include "common/text.h"
#include "terminal/app/input/ascii_case.h"
#include "terminal/app/input/key_names.h"

namespace kivra::input {
namespace {

constexpr char kSeparator = '=';

// The modifiers written before a key name, and the key.
struct KeyWithModifiers {
  const KeyName* key = nullptr;
  uint8_t shift = 0, ctrl = 0, alt = 0;
};

struct ModifierPrefix {
  std::string_view word;
  uint8_t KeyWithModifiers::*flag;
};
constexpr ModifierPrefix kModifierPrefixes[] = {
    {"shift-", &KeyWithModifiers::shift},
    {"ctrl-", &KeyWithModifiers::ctrl},
    {"alt-", &KeyWithModifiers::alt},
};

// Any run of modifier prefixes, in any order and repeated, then a key name.
std::optional<KeyWithModifiers> parse_key(std::string_view text) {
  KeyWithModifiers parsed;
  for (bool more = true; more;) {
    more = false;
    for (const ModifierPrefix& prefix : kModifierPrefixes) {
      if (!starts_with_ignoring_case(text, prefix.word)) continue;
      parsed.*prefix.flag = 1;
      text.remove_prefix(prefix.word.size());
      more = true;
    }
  }
  parsed.key = find_key_name(text);
  if (parsed.key == nullptr) return std::nullopt;
  return parsed;
}

HotKeyAction parse_action(std::string_view word) {
  if (starts_with_ignoring_case(word, "transmit")) return HotKeyAction::Transmit;
  if (starts_with_ignoring_case(word, "script")) return HotKeyAction::Script;
  if (starts_with_ignoring_case(word, "sendkey")) return HotKeyAction::SendKey;
  return HotKeyAction::None;
}

// The line split at runs of "=": the key, the action word, and the rest of the line.
struct Fields {
  std::string_view key;
  std::string_view action;
  std::string_view argument;
  size_t action_end = 0;  // offset in the line just past the action word
};

size_t skip_separators(std::string_view line, size_t at) {
  while (at < line.size() && line[at] == kSeparator) ++at;
  return at;
}

Fields split_fields(std::string_view line) {
  Fields fields;
  size_t start = skip_separators(line, 0);
  size_t end = std::min(line.find(kSeparator, start), line.size());
  fields.key = line.substr(start, end - start);
  start = skip_separators(line, end);
  end = std::min(line.find(kSeparator, start), line.size());
  fields.action = line.substr(start, end - start);
  fields.action_end = end;
  fields.argument = line.substr(skip_separators(line, end));
  return fields;
}

// The tooltip of a user button: the key and the action, and for a script or a sendkey the
// file or key it names. A transmit argument (or that of an action not understood) may hold a
// password, so it is never part of the label.
std::u16string make_label(std::string_view line, const Fields& fields, HotKeyAction action) {
  const bool shows_argument = action == HotKeyAction::Script || action == HotKeyAction::SendKey;
  std::u16string label = ascii_to_wide(shows_argument ? line : line.substr(0, fields.action_end));
  if (label.size() > kLabelMaxChars) {
    label.resize(kLabelMaxChars);
    label += u"...";
  }
  return label;
}

bool fill_action(HotKeyEntry& entry, const Fields& fields) {
  entry.action = parse_action(fields.action);
  if (entry.action != HotKeyAction::SendKey) {
    entry.text.assign(fields.argument.substr(0, kHotKeyLineMax));
    return true;
  }
  std::optional<KeyWithModifiers> pressed = parse_key(fields.argument);
  if (!pressed) return false;
  entry.send_key = pressed->key->code;
  entry.send_shift = pressed->shift;
  entry.send_ctrl = pressed->ctrl;
  entry.send_alt = pressed->alt;
  return true;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return ascii_lower(c) - 'a' + 10;
}

// The value of up to two characters read as hexadecimal, stopping at the first that is not.
uint8_t hex_byte(std::string_view digits) {
  int value = 0;
  for (char c : digits) {
    if (!is_hex_digit(c)) break;
    value = value * 16 + hex_value(c);
  }
  return static_cast<uint8_t>(value);
}

}  // namespace

bool HotKeyTable::add_line(std::string_view line) {
  if (entries_.size() >= kMaxHotKeys) return false;
  const Fields fields = split_fields(line);
  if (fields.key.empty()) return false;
  std::optional<KeyWithModifiers> bound = parse_key(fields.key);
  if (!bound || fields.action.empty() || fields.argument.empty()) return false;

  HotKeyEntry entry;
  entry.key = bound->key->code;
  entry.shift = bound->shift;
  entry.ctrl = bound->ctrl;
  entry.alt = bound->alt;
  entry.swallow_char = bound->key->key_class == KeyClass::Character ? 1 : 0;
  // Application buttons get no system-wide grab: they work while Kivra has the focus and from
  // the command bar's user buttons.
  entry.system_hotkey = bound->key->key_class == KeyClass::AppButton ? 1 : 0;
  if (!fill_action(entry, fields)) return false;
  if (entries_.size() < kLabelledHotKeys) entry.label = make_label(line, fields, entry.action);
  entries_.push_back(std::move(entry));
  return true;
}

const HotKeyEntry* HotKeyTable::find(int vk, bool shift, bool ctrl, bool alt) const {
  for (const HotKeyEntry& entry : entries_) {
    if (entry.key == vk && (entry.shift != 0) == shift && (entry.ctrl != 0) == ctrl && (entry.alt != 0) == alt) {
      return &entry;
    }
  }
  return nullptr;
}

std::array<std::u16string, kLabelledHotKeys> HotKeyTable::labels() const {
  std::array<std::u16string, kLabelledHotKeys> labels;
  for (size_t i = 0; i < labels.size() && i < entries_.size(); ++i) labels[i] = entries_[i].label;
  return labels;
}

void HotKeyLineReader::feed(std::string_view bytes, const LineFn& on_line) {
  for (char c : bytes) {
    if (c == '\n') {
      end_line(on_line);
      continue;
    }
    if (size_ < buffer_.size()) buffer_[size_++] = c;
    ++length_;
  }
}

void HotKeyLineReader::finish(const LineFn& on_line) {
  if (length_ > 0) end_line(on_line);
}

void HotKeyLineReader::end_line(const LineFn& on_line) {
  size_t n = size_;
  const bool whole = length_ == size_;
  size_ = 0;
  length_ = 0;
  if (!whole) return;  // longer than the buffer: skipped, its tail with it
  if (n > 0 && buffer_[n - 1] == '\r') --n;
  if (n > kHotKeyLineMax) return;
  std::string_view line(buffer_.data(), n);
  line = line.substr(0, line.find_first_of(std::string_view("\r\n\0", 3)));
  std::array<char, kHotKeyLineMax> cleaned{};
  std::copy(line.begin(), line.end(), cleaned.begin());
  std::string_view text(cleaned.data(), line.size());
  if (size_t tab = text.find('\t'); tab != std::string_view::npos) cleaned[tab] = ' ';
  on_line(text);
}

void load_hot_key_lines(HotKeyTable& table, std::string_view bytes) {
  HotKeyLineReader reader;
  auto add = [&table](std::string_view line) { table.add_line(line); };
  reader.feed(bytes, add);
  reader.finish(add);
}

std::vector<uint8_t> decode_transmit(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '^' && c != '`') {
      out.push_back(static_cast<uint8_t>(c));
      continue;
    }
    if (i + 1 == text.size()) break;  // an escape at the very end ends the text
    const char next = text[i + 1];
    if (next == c) {
      out.push_back(static_cast<uint8_t>(c));
      ++i;
    } else if (c == '^') {
      out.push_back(static_cast<uint8_t>(static_cast<uint8_t>(next) - 64));
      ++i;
    } else {
      const std::string_view digits = text.substr(i + 1, 2);
      out.push_back(hex_byte(digits));
      i += digits.size();
    }
  }
  return out;
}

}  // namespace kivra::input
