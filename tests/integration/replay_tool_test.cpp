// kivra-replay run as users run it: a subprocess given a file or standard input, checked on
// its exact output, its replies file, its messages and its exit status.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/integration/process_support.h"

namespace kivra::integration {
namespace {

const std::string kReplay = KIVRA_BINARY_DIR "/tools/kivra-replay";
constexpr int kScreenLines = 25;

// A scratch folder of the replay tests.
class Scratch : public ScratchFolder {
 public:
  Scratch() : ScratchFolder("kivra-replay") {}
  std::string path(const std::string& name) const { return ScratchFolder::path() + "/" + name; }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));  // an unterminated last line
  return lines;
}

ProcessResult replay(const std::vector<std::string>& args, const std::string& input = {}) {
  std::vector<std::string> argv{kReplay};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, input);
}

// Host output given as standard input.
ProcessResult replay_stdin(const std::vector<std::string>& options, const std::string& input) {
  std::vector<std::string> args = options;
  args.push_back("-");
  return replay(args, input);
}

TEST(ReplayToolTest, PrintsTheScreenStatusRowAndCursorExactly) {
  const ProcessResult r = replay_stdin({"--emulation", "Wyse50"}, "Hi\r\nthere");
  ASSERT_TRUE(r.exited_with(0)) << r.err;
  std::string expected = "Hi" + std::string(78, ' ') + "\nthere" + std::string(75, ' ') + "\n";
  for (int row = 3; row <= kScreenLines; ++row) expected += std::string(80, ' ') + "\n";
  expected += "cursor 2 6\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

TEST(ReplayToolTest, EveryLineHasExactlyTheColumnCount) {
  for (const char* columns : {"80", "132"}) {
    // The last column of the first row in either mode: ESC = row 32 and 80 (column 80), or the
    // 132-column form ESC = 32 ~ 83.
    const std::string to_last = std::string(columns) == "80" ? "\x1b= o" : "\x1b= ~\x53";
    // Without auto wrap (features 6) the cursor stays in the last column.
    const ProcessResult r =
        replay_stdin({"--emulation", "Televideo925", "--columns", columns, "--features", "6"}, to_last + "E");
    ASSERT_TRUE(r.exited_with(0)) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 26u) << columns;
    const size_t width = std::stoul(columns);
    for (int i = 0; i < kScreenLines; ++i) EXPECT_EQ(lines[static_cast<size_t>(i)].size(), width) << "line " << i + 1;
    EXPECT_EQ(lines[0].back(), 'E') << columns;
    EXPECT_EQ(lines[25], "cursor 1 " + std::string(columns));
  }
}

TEST(ReplayToolTest, NonPrintableCellsShowAsQuestionMarksAndBlankCellsAsSpaces) {
  // Line-drawing mode puts graphic codes above 126 in the cells; ESC G 1 makes the cells that
  // follow blank (0x10), so "cd" is hidden; ESC G 0 ends that field.
  const ProcessResult r = replay_stdin({"--emulation", "Televideo925"}, "ab\x1b$01\x1b%\x1bG1cd\x1bG0ef");
  ASSERT_TRUE(r.exited_with(0)) << r.err;
  EXPECT_EQ(lines_of(r.out)[0].substr(0, 10), "ab??    ef") << "graphics shown as '?', the blank field as spaces";
}

TEST(ReplayToolTest, AttributesFollowTheCursorLineInLowerCaseHex) {
  // ESC G 4 (inverse) and ESC G < (inverse and underline, 0x0a) are embedded attributes: each
  // takes a cell marked 0x80; ESC B puts "Block " on the status row in the status colour.
  const ProcessResult r = replay_stdin({"--emulation", "Televideo925", "--attributes"}, "a\x1bG4b\x1bG<c\x1b" "B");
  ASSERT_TRUE(r.exited_with(0)) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0].substr(0, 5), "a b c");
  EXPECT_EQ(lines[24].substr(0, 7), " Block ");
  EXPECT_EQ(lines[25], "cursor 1 6");
  for (size_t i = 26; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 160u) << "attribute line " << i - 25;
  EXPECT_EQ(lines[26].substr(0, 10), "008002800a");
  EXPECT_EQ(lines[26].substr(158), "0a") << "the last field runs to the end of the page";
  EXPECT_EQ(lines[50].substr(2, 12), "404040404040") << "the status row";
}

TEST(ReplayToolTest, RepliesGoToTheRepliesFile) {
  Scratch scratch;
  struct Case {
    const char* emulation;
    const char* features;
    std::string input;
    std::string replies;
  };
  const Case cases[] = {
      {"Wyse50", "7", "\x05", "\x06"},   // ENQ in Ack mode, empty answerback: ACK
      {"Wyse50", "3", "\x05", ""},       // without Ack mode: nothing
      {"Televideo955", "7", "\x1b[5;10H\x1b[6n", "\x1b[5;10R"},  // cursor position report
      {"PcTerm", "7", "\x1b[", std::string("\0a", 2)},  // a reply holding a NUL byte
      {"Viewpoint", "3", "\x1bY!#X\x08\x1b\x05", "\x02@C`{@@!#X"},  // the status report
      {"Lear", "3", "\x1b=!#X\x05", ""},
      // status, identification and cursor sense
      {"Hewlett-Packard", "7", "\x1b&a5c3Y\x1b^\x1b*s^\x1b`", "\x1b\\89<8000\r2392A\r\x1b&a005c003Y"},
  };
  for (const Case& c : cases) {
    const std::string replies = scratch.path("replies");
    const ProcessResult r =
        replay({"--emulation", c.emulation, "--features", c.features, "--replies", replies, scratch.file("in", c.input)});
    ASSERT_TRUE(r.exited_with(0)) << c.emulation << ": " << r.err;
    EXPECT_EQ(Scratch::read(replies), c.replies) << c.emulation << " features " << c.features;
  }
}

TEST(ReplayToolTest, StandardInputAndAFileGiveTheSameScreen) {
  Scratch scratch;
  const std::string input = "\x1b=%*X\x1bG4inverse\x1bG0\r\nnext";
  const ProcessResult from_file = replay({"--emulation", "Televideo925", "--attributes", scratch.file("in", input)});
  const ProcessResult from_stdin = replay_stdin({"--emulation", "Televideo925", "--attributes"}, input);
  ASSERT_TRUE(from_file.exited_with(0)) << from_file.err;
  ASSERT_TRUE(from_stdin.exited_with(0)) << from_stdin.err;
  EXPECT_EQ(from_stdin.out, from_file.out);
  EXPECT_EQ(lines_of(from_file.out)[5].substr(10, 9), "X inverse");
}

// Many device-sized chunks of text that wraps and scrolls: the last page shows the end of the
// stream on a grid fixed by the count of bytes before it, so one byte lost or doubled at any
// chunk edge shifts what the page shows.
TEST(ReplayToolTest, LongStreamsArriveWholeAcrossChunks) {
  constexpr size_t kBytes = 200'003;
  constexpr size_t kColumns = 80;
  const auto pattern = [](size_t i) { return static_cast<char>('a' + i % 23); };
  std::string input(kBytes, ' ');
  for (size_t i = 0; i < kBytes; ++i) input[i] = pattern(i);
  for (const bool from_stdin : {true, false}) {
    Scratch scratch;
    const ProcessResult r = from_stdin ? replay_stdin({"--emulation", "Wyse50"}, input)
                                       : replay({"--emulation", "Wyse50", scratch.file("in", input)});
    ASSERT_TRUE(r.exited_with(0)) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 26u);
    // The cursor's row holds the stream's last kBytes % 80 bytes; the rows above, the 80 before.
    const size_t first_shown = (kBytes / kColumns - 23) * kColumns;
    for (size_t row = 0; row < 24; ++row) {
      std::string want;
      for (size_t c = 0; c < kColumns; ++c) {
        const size_t i = first_shown + row * kColumns + c;
        want.push_back(i < kBytes ? pattern(i) : ' ');
      }
      EXPECT_EQ(lines[row], want) << "row " << row + 1 << (from_stdin ? " from standard input" : " from a file");
    }
    EXPECT_EQ(lines[25], "cursor 24 " + std::to_string(kBytes % kColumns + 1));
  }
}

// The Data General models play host output: a window address (DLE column row) moves the cursor.
TEST(ReplayToolTest, DataGeneralModelsPlayTheirOutput) {
  for (const char* name : {"DataGeneral210", "DataGeneral410", "DataGeneral450"}) {
    const ProcessResult r = replay_stdin({"--emulation", name}, "Hi\x10\x05\x02X");
    ASSERT_TRUE(r.exited_with(0)) << name << ": " << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 26u) << name;
    EXPECT_EQ(lines[0].substr(0, 2), "Hi") << name;
    EXPECT_EQ(lines[2].substr(0, 6), "     X") << name;
    EXPECT_EQ(lines[25], "cursor 3 7") << name;
  }
}

TEST(ReplayToolTest, BadUsageExitsWithStatusTwoAndTheUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* problem;
  };
  const Case cases[] = {
      {{}, "--emulation is required"},
      {{"--emulation", "Wyse50"}, "no input FILE"},
      {{"--emulation"}, "--emulation needs a value"},
      {{"--emulation", "Wyse 50", "-"}, "unknown emulation: Wyse 50"},
      {{"--emulation", "wyse50", "-"}, "unknown emulation: wyse50"},
      {{"--emulation", "Wyse50", "--columns", "100", "-"}, "--columns takes 80 or 132"},
      {{"--emulation", "Wyse50", "--features", "seven", "-"}, "--features takes a number"},
      {{"--emulation", "Wyse50", "--features", "0x100000000", "-"}, "--features takes a number"},
      {{"--emulation", "Wyse50", "--colour", "-"}, "unknown option --colour"},
      {{"--emulation", "Wyse50", "a", "b"}, "only one input FILE"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = replay(c.args);
    EXPECT_TRUE(r.exited_with(2)) << c.problem;
    EXPECT_NE(r.err.find(std::string("kivra-replay: ") + c.problem), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: kivra-replay --emulation NAME"), std::string::npos) << c.problem;
    EXPECT_EQ(r.out, "") << c.problem;
  }
}

TEST(ReplayToolTest, AcceptsHexFeatures) {
  // 0x4 is Ack mode alone: ENQ is answered.
  Scratch scratch;
  const std::string replies = scratch.path("replies");
  const ProcessResult r = replay({"--emulation", "Wyse50", "--features", "0x4", "--replies", replies, scratch.file("in", "\x05")});
  ASSERT_TRUE(r.exited_with(0)) << r.err;
  EXPECT_EQ(Scratch::read(replies), "\x06");
}

TEST(ReplayToolTest, UnreadableInputOrRepliesFileExitsWithStatusOneNamingIt) {
  Scratch scratch;
  const std::string missing = scratch.path("no-such-file");
  const std::string input = scratch.file("in", "x");
  const std::string bad_replies = scratch.path("no-such-dir/replies");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--emulation", "Wyse50", missing}, "cannot read " + missing},
      {{"--emulation", "Wyse50", scratch.path("")}, "cannot read " + scratch.path("")},  // a folder
      {{"--emulation", "Wyse50", "--replies", bad_replies, input}, "cannot write " + bad_replies},
  };
  for (const auto& [args, message] : cases) {
    const ProcessResult r = replay(args);
    EXPECT_TRUE(r.exited_with(1)) << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << message;
  }
}

}  // namespace
}  // namespace kivra::integration
