// The script file's text: lines, arguments and the quoted strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/script/script_text.h"

namespace kivra::script {
namespace {

// Checks how script text becomes commands, one stage at a time. ScriptLines hands out numbered
// lines, split_line cuts a line into its word and arguments, and parse_script_string and
// script_number turn an argument into bytes or a number. Quoted arguments leave split_line with
// their quotes on, the form parse_script_string needs. The tests are mostly tables of cases and
// share no state.
std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Rows that leave out the error expect None; the error rows also require that no bytes come out.
struct StringCase {
  const char* argument;
  std::vector<uint8_t> expected;
  StringError error = StringError::None;
};

TEST(ScriptString, EscapesGiveTheirBytes) {
  // A caret subtracts 64 from the next character: M is 77, so ^M gives 13, while ^m gives 109 - 64
  // = 45, a plain hyphen.
  const std::vector<StringCase> cases = {
      {"\"root^M\"", bytes("root\r")},
      {"\"|[2J\"", {27, '[', '2', 'J'}},
      {"\"`1b\"", {27}},
      {"\"`1B`7\"", {27, 7}},
      {"\"`1bc\"", {27, 'c'}},      // two digits at most
      {"\"`zq\"", {0, 'z', 'q'}},   // no digit: 0, and the character stands on its own
      {"\"``x\"", bytes("`x")},
      {"\"^^x\"", bytes("^x")},
      {"\"^m\"", {'m' - 64}},       // lower case is no control code
      {"\"^@^[^_\"", {0, 27, 31}},
      {"\"a^\"", bytes("a")},       // a caret at the very end gives nothing
      {"\"a`\"", {'a', 0}},
      {"\"\"", {}},
      {"\"\xe9t\xe9\"", bytes("\xe9t\xe9")},  // 8-bit bytes pass as they are
      {"login:", {}, StringError::NoBeginning},
      {"\"login:", {}, StringError::NoEnd},
      {"", {}, StringError::NoBeginning},
  };
  for (const StringCase& c : cases) {
    const ScriptString parsed = parse_script_string(c.argument);
    EXPECT_EQ(parsed.error, c.error) << c.argument;
    EXPECT_EQ(parsed.bytes, c.expected) << c.argument;
  }
}

TEST(ScriptString, OutputStopsAtTheStringLimit) {
  // Each bar becomes one ESC byte, so 400 of them would give 400 bytes without the limit.
  const std::string argument = "\"" + std::string(400, '|') + "\"";
  EXPECT_EQ(parse_script_string(argument).bytes.size(), kScriptStringMax);
}

// max caps the arguments: with 3, the IF row drops "extra words".
struct SplitCase {
  const char* line;
  size_t max;
  const char* word;
  std::vector<std::string_view> arguments;
};

TEST(ScriptLine, SplitsWordAndArguments) {
  const std::vector<SplitCase> cases = {
      {"WAIT \"ok\" \"error\" \"busy\" 10\r\n", 4, "WAIT", {"\"ok\"", "\"error\"", "\"busy\"", "10"}},
      {"  transmit\t\"a b ; c\"  ; comment\n", 1, "transmit", {"\"a b ; c\""}},
      {"TRANSMIT \"no end here\r\n", 1, "TRANSMIT", {"\"no end here"}},
      {"IF MATCH = 1 extra words\n", 3, "IF", {"MATCH", "=", "1"}},
      {"SENDFILE ZMODEM ;file\n", 2, "SENDFILE", {"ZMODEM"}},
      {"; a comment line\n", 4, "", {}},
      {"\r\n", 4, "", {}},
      {"ENDIF\n", 0, "ENDIF", {}},
      {"WAIT \"a\"\"b\"\n", 4, "WAIT", {"\"a\"", "\"b\""}},
  };
  for (const SplitCase& c : cases) {
    const ScriptLine line = split_line(c.line, c.max);
    EXPECT_EQ(line.word, c.word) << c.line;
    EXPECT_EQ(line.arguments, c.arguments) << c.line;
  }
}

TEST(ScriptLine, LongLinesAreReadInPiecesAndKeepTheirNumber) {
  const std::string long_line(300, 'x');
  ScriptLines lines("first\r\n" + long_line + "\nlast");
  size_t number = 0;
  EXPECT_EQ(lines.next(&number), "first\r\n");
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(lines.next(&number)->size(), kScriptLineMax);
  EXPECT_EQ(number, 2u);
  // The 300 x's and their newline make 301 characters, so this piece holds what the first left
  // over, newline included.
  EXPECT_EQ(lines.next(&number)->size(), 300 - kScriptLineMax + 1);
  EXPECT_EQ(number, 2u);
  // The position carries the line number too, so seeking back after the end reports 3 again.
  const ScriptPosition before_last = lines.position();
  EXPECT_EQ(lines.next(&number), "last");
  EXPECT_EQ(number, 3u);
  EXPECT_FALSE(lines.next());
  lines.seek(before_last);
  EXPECT_EQ(lines.next(&number), "last");
  EXPECT_EQ(number, 3u);
}

// Reading stops at the first character that is no digit, and text without leading digits gives 0.
TEST(ScriptNumber, ReadsDecimalAndClamps) {
  EXPECT_EQ(script_number("10"), 10);
  EXPECT_EQ(script_number("-3"), -3);
  EXPECT_EQ(script_number("7x"), 7);
  EXPECT_EQ(script_number("FOREVER"), 0);
  EXPECT_EQ(script_number(""), 0);
  EXPECT_EQ(script_number("99999999999999"), INT32_MAX);
}

}  // namespace
}  // namespace kivra::script
