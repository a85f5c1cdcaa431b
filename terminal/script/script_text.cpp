/*
 * Cuts the bytes of a script held in memory into lines, a line into a first word and arguments,
 * and a quoted argument into the bytes it stands for. ScriptLines::next hands out one line and
 * moves its position on; split_line walks that line with skip_separators and take_argument. The
 * lines, words and arguments are views into the bytes ScriptLines owns, so they must not be used
 * after it is gone.
 */
#include "terminal/script/script_text.h"

#include <algorithm>
#include <limits>

#include "common/text.h"

namespace kivra::script {
namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Skips separators from `at`; the offset of the next argument or line.size().
size_t skip_separators(std::string_view line, size_t at) {
  while (at < line.size() && is_separator(line[at])) ++at;
  return at;
}

// The argument that starts at `at` (not a separator); `at` moves past it.
std::string_view take_argument(std::string_view line, size_t& at) {
  const size_t start = at;
  // A quoted argument ends at its closing quote even with no blank after it: "a"b gives "a",
  // quotes included, and then b as the next argument.
  if (line[at] == '"') {
    const size_t close = line.find('"', at + 1);
    if (close != std::string_view::npos) {
      at = close + 1;
      return line.substr(start, at - start);
    }
    // Without a closing quote the argument is the rest of the line, its line end aside.
    size_t end = line.size();
    while (end > start && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
    at = line.size();
    return line.substr(start, end - start);
  }
  while (at < line.size() && !is_separator(line[at])) ++at;
  return line.substr(start, at - start);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the back-quote escape at text[i] (a back-quote that is not doubled); `i` moves
// to its last character.
uint8_t back_quote_value(std::string_view text, size_t& i) {
  int value = 0;
  // Two digits at most keep the value within a byte: `414 gives 0x41 and leaves the last 4 to be
  // read as text.
  for (int digits = 0; digits < 2 && i + 1 < text.size(); ++digits) {
    const int d = hex_digit(text[i + 1]);
    if (d < 0) break;
    value = value * 16 + d;
    ++i;
  }
  return static_cast<uint8_t>(value);
}

}  // namespace

std::optional<std::string_view> ScriptLines::next(size_t* number) {
  if (position_.offset >= bytes_.size()) return std::nullopt;
  const std::string_view rest = std::string_view(bytes_).substr(position_.offset);
  const size_t lf = rest.find('\n');
  // The LF counts towards the limit: 300 bytes plus LF come out as 255 and then 46 bytes. The
  // length is at least 1 here, which line.back() below relies on.
  const size_t length = std::min(lf == std::string_view::npos ? rest.size() : lf + 1, kScriptLineMax);
  const std::string_view line = rest.substr(0, length);
  if (number != nullptr) *number = position_.line_number;
  position_.offset += length;
  // Only a piece that ends in LF moves the number on, so the pieces of a long line share one
  // number.
  if (line.back() == '\n') ++position_.line_number;
  return line;
}

ScriptLine split_line(std::string_view line, size_t max_arguments) {
  ScriptLine result;
  size_t at = skip_separators(line, 0);
  if (at == line.size() || line[at] == ';') return result;
  result.word = take_argument(line, at);
  while (result.arguments.size() < max_arguments) {
    at = skip_separators(line, at);
    if (at == line.size() || line[at] == ';') break;
    result.arguments.push_back(take_argument(line, at));
  }
  return result;
}

std::string_view first_word(std::string_view line) { return split_line(line, 0).word; }

bool is_quoted(std::string_view argument) { return !argument.empty() && argument.front() == '"'; }

std::string_view unquote(std::string_view argument) {
  if (!is_quoted(argument)) return argument;
  argument.remove_prefix(1);
  if (!argument.empty() && argument.back() == '"') argument.remove_suffix(1);
  return argument;
}

ScriptString parse_script_string(std::string_view argument) {
  ScriptString result;
  if (!is_quoted(argument)) {
    result.error = StringError::NoBeginning;
    return result;
  }
  const size_t close = argument.find('"', 1);
  if (close == std::string_view::npos) {
    result.error = StringError::NoEnd;
    return result;
  }
  // The closing quote is found before escapes are read, so a quote inside the text has to be
  // written `22; anything after the closing quote is ignored.
  const std::string_view text = argument.substr(1, close - 1);
  for (size_t i = 0; i < text.size() && result.bytes.size() < kScriptStringMax; ++i) {
    const char c = text[i];
    const bool doubled = i + 1 < text.size() && text[i + 1] == c;
    if (c == '|') {
      result.bytes.push_back(27);
    } else if ((c == '^' || c == '`') && doubled) {
      result.bytes.push_back(static_cast<uint8_t>(c));
      ++i;
    } else if (c == '^') {
      if (i + 1 == text.size()) break;  // a caret at the very end gives nothing
      // ^M gives 77 - 64 = 13; below 64 the cast wraps, so ^1 gives 49 - 64 = -15, stored as 241.
      result.bytes.push_back(static_cast<uint8_t>(static_cast<uint8_t>(text[++i]) - 64));
    } else if (c == '`') {
      result.bytes.push_back(back_quote_value(text, i));
    } else {
      result.bytes.push_back(static_cast<uint8_t>(c));
    }
  }
  return result;
}

int32_t script_number(std::string_view text) {
  const ParsedNumber parsed = parse_decimal(text);
  // Clamping comes before the narrowing cast: 3000000000 becomes 2147483647, where the cast alone
  // would make it negative.
  return static_cast<int32_t>(std::clamp<int64_t>(parsed.value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace kivra::script
