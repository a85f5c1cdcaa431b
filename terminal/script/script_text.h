// The text of a script file: lines, their arguments and the quoted strings of TRANSMIT and
// WAIT.
//
// A line ends after LF (a CR before it is white space); a line longer than kScriptLineMax
// bytes is read as several lines. Arguments are separated by blanks, tabs, CR and LF; one that
// starts with '"' runs to the next '"' (both quotes belong to it) or, without one, to the end
// of the line; ';' at the start of an argument ends the line's arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivra::script {

inline constexpr size_t kScriptLineMax = 255;    // bytes of one line read
inline constexpr size_t kScriptStringMax = 255;  // bytes a quoted string produces
inline constexpr size_t kScriptFileMaxBytes = 1 << 20;  // the rest of a longer file is not read

// Where the next line starts, and the number of the file line it belongs to (from 1).
struct ScriptPosition {
  size_t offset = 0;
  size_t line_number = 1;
};

// Reads lines out of the bytes of a script file held in memory.
class ScriptLines {
 public:
  explicit ScriptLines(std::string bytes) : bytes_(std::move(bytes)) {}

  // The next line, its line end included; nullopt at the end of the file. `number` is the
  // file line it belongs to.
  std::optional<std::string_view> next(size_t* number = nullptr);
  ScriptPosition position() const { return position_; }
  void seek(ScriptPosition position) { position_ = position; }

 private:
  std::string bytes_;
  ScriptPosition position_;
};

// The first word and up to `max_arguments` arguments of a line. An empty `word` is a comment
// or an empty line.
struct ScriptLine {
  std::string_view word;
  std::vector<std::string_view> arguments;
};
ScriptLine split_line(std::string_view line, size_t max_arguments);

// Argument `i`, or empty when the line has fewer.
inline std::string_view nth_argument(const std::vector<std::string_view>& arguments, size_t i) {
  return i < arguments.size() ? arguments[i] : std::string_view();
}

// The first word of a line only (to find LOOP, ENDLOOP, IF and ENDIF when skipping forward).
std::string_view first_word(std::string_view line);

// `argument` without its surrounding quotes: the text after an opening '"' up to the closing
// one (or the end); an argument without an opening quote as it is.
std::string_view unquote(std::string_view argument);
bool is_quoted(std::string_view argument);

enum class StringError : uint8_t { None, NoBeginning, NoEnd };

// The bytes of a quoted string argument:
//   '|' gives ESC; '^' c gives c - 64 ("^^" a caret); '`' with one or two hexadecimal digits
//   gives their value, '`' before anything else gives 0 and that character is read on its own
//   ("``" a back-quote); any other character gives itself.
// At most kScriptStringMax bytes are produced; the rest of a longer string is dropped.
struct ScriptString {
  StringError error = StringError::None;
  std::vector<uint8_t> bytes;
};
ScriptString parse_script_string(std::string_view argument);

// The decimal value at the start of `text` (an optional sign, then digits), clamped to the
// range of int32_t; 0 when no digit follows.
int32_t script_number(std::string_view text);

}  // namespace kivra::script
