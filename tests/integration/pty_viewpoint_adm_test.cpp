// The ADDS Viewpoint and Lear Siegler ADM families against real programs on a real serial
// line: tput with Debian's terminfo entries for those terminals writes host output into a pty
// whose slave is the session's device, the real Connection receives it and the test thread
// runs the window's turns. The screen is then compared cell by cell.
//
// Neither family answers an enquiry, so every run ends with the keyboard-lock command: once
// "keyboard lock" shows on the status line, every byte before it has been through the parser.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <thread>
#include <string>
#include <vector>

#include "tests/integration/line_terminal.h"
#include "tests/integration/process_support.h"
#include "tests/integration/screen_expect.h"

namespace kivra::integration {
namespace {

constexpr uint8_t kSpace = ' ';
constexpr int kLockColumn = 31;

struct Kind {
  const char* terminfo;
  uint32_t emulation_type;
  const char* lock;  // the family's keyboard-lock command
};

const Kind kKinds[] = {
    {"addsvp60", 13, "\x1b" "5"},
    {"adm5", 5, "\x0f"},
};
// The ADM 3A entry has no el or ed: the moves only.
const Kind kAdm3a[] = {{"adm3a", 5, "\x0f"}};

struct Scenario {
  const char* name;
  const char* script;  // `t` is tput for the terminal under test
  std::function<ExpectedScreen()> expect;
};

const Scenario kMoves[] = {
    {"clear_and_cup", "printf 'junk one\\r\\njunk two'; t clear; t cup 23 5; printf Y; t cup 5 10; printf X",
     [] { return ExpectedScreen(kSpace).put(24, 6, "Y").put(6, 11, "X").cursor(6, 12); }},
    {"moves", "t clear; t cup 4 4; printf A; t cub1; t cub1; printf B; t cuu1; printf C; t cud1; printf D; t cuf1; printf E; t home; printf H",
     [] { return ExpectedScreen(kSpace).put(1, 1, "H").put(4, 5, "C").put(5, 4, "BAD E").cursor(1, 2); }},
    {"wrap_at_the_last_column", "t clear; t cup 2 75; printf 'ABCDEFGH'",
     [] { return ExpectedScreen(kSpace).put(3, 76, "ABCDE").put(4, 1, "FGH").cursor(4, 4); }},
};
const Scenario kErases[] = {
    {"el", "t clear; t cup 3 0; printf ABCDEFGHIJ; t cup 3 4; t el; t cup 4 0; printf below",
     [] { return ExpectedScreen(kSpace).put(4, 1, "ABCD").put(5, 1, "below").cursor(5, 6); }},
    {"ed", "t clear; for r in 0 1 2 3 4; do t cup $r 0; printf \"line $r\"; done; t cup 2 3; t ed",
     [] {
       ExpectedScreen screen(kSpace);
       for (int r = 1; r <= 5; ++r) screen.put(r, 1, "line " + std::to_string(r - 1));
       return screen.erase_page(3, 4, kSpace).cursor(3, 4);
     }},
};

// Runs `script` against the terminal as the host, then the lock command, and serves the line
// until the lock shows.
void run_host_script(LineTerminal& terminal, const Kind& kind, const std::string& script) {
  const std::string program = "t() { tput -T \"$TERM\" \"$@\" || exit 3; }; " + script;
  const int status = run_script_into(program, {std::string("TERM=") + kind.terminfo}, terminal.host_fd());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "host script failed: " << script;
  ASSERT_TRUE(terminal.host_writes(to_bytes(kind.lock)));
  const auto locked = [&] { return terminal.context().status_cell(kLockColumn).ch == 'k'; };
  while (!locked()) ASSERT_TRUE(terminal.handle_next_post()) << "the lock after the output never arrived";
}

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.terminfo; }
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class PtyViewpointAdmTest : public ::testing::TestWithParam<std::tuple<Kind, Scenario>> {};

TEST_P(PtyViewpointAdmTest, TputOutputGivesTheScreen) {
  const auto& [kind, scenario] = GetParam();
  LineTerminal terminal({kind.emulation_type, 3, 0});
  ASSERT_TRUE(terminal.open());
  run_host_script(terminal, kind, scenario.script);
  EXPECT_EQ(scenario.expect().diff(terminal.context()), "");
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Kind, Scenario>>& param) {
  return std::string(std::get<0>(param.param).terminfo) + "_" + std::get<1>(param.param).name;
}
INSTANTIATE_TEST_SUITE_P(Moves, PtyViewpointAdmTest, ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kMoves)), case_name);
INSTANTIATE_TEST_SUITE_P(Erases, PtyViewpointAdmTest, ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kErases)), case_name);
INSTANTIATE_TEST_SUITE_P(Adm3a, PtyViewpointAdmTest, ::testing::Combine(::testing::ValuesIn(kAdm3a), ::testing::ValuesIn(kMoves)), case_name);

#ifdef KIVRA_CURSES_FORM
class PtyCursesTest : public ::testing::TestWithParam<Kind> {};
INSTANTIATE_TEST_SUITE_P(Form, PtyCursesTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& param) { return std::string(param.param.terminfo); });
#endif

// The Viewpoint 60 entry's standout, underline and line insert and delete.
TEST(PtyViewpointTest, StandoutUnderlineAndLines) {
  const Kind& vp60 = kKinds[0];
  LineTerminal terminal({vp60.emulation_type, 3, 0});
  ASSERT_TRUE(terminal.open());
  run_host_script(terminal, vp60,
                  "t clear; t cup 0 0; printf one; t cup 1 0; printf two; t cup 2 0; printf three; "
                  "t cup 1 0; t dl1; t cup 0 0; t il1; printf new; "
                  "t cup 7 2; printf a; t smso; printf SO; t rmso; t smul; printf UL; t sgr0; printf z");
  const ExpectedScreen screen = ExpectedScreen(kSpace)
                                    .put(1, 1, "new")
                                    .put(1, 4, std::string(77, ' '), terminal.context().blank_cell.attr)  // the inserted line
                                    .put(2, 1, "one")
                                    .put(3, 1, "three")
                                    .put(8, 3, "a")
                                    .put(8, 4, "SO", kAttrInverse)
                                    .put(8, 6, "UL", kAttrUnderline)
                                    .put(8, 8, "z")
                                    .cursor(8, 9);
  EXPECT_EQ(screen.diff(terminal.context()), "");
}

#ifdef KIVRA_CURSES_FORM
// The curses form program (24 rows of what curses believes it drew, then 24 rows of flags:
// 's' standout, '#' line drawing, '.' plain) against the screen. Without an alternate
// character set the entries draw lines with ASCII, so a line-drawing cell must only be
// non-blank. Both entries have a standout that takes a cell (xmc#1), for which curses sends no
// standout at all: its standout cells show plain. And on a terminal that wraps at the last
// column without an insert-character command curses never writes the bottom-right cell.
std::string form_diff(const TerminalContext& screen, const std::string& view_path) {
  std::vector<std::string> lines;
  std::ifstream in(view_path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() != 48) return "curses wrote " + std::to_string(lines.size()) + " lines";
  std::string diff;
  for (int r = 1; r <= kPageRows; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell cell = screen.cell_at(r, c);
      const auto want = static_cast<uint8_t>(lines[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)]);
      const char flag = lines[static_cast<size_t>(r + kPageRows - 1)][static_cast<size_t>(c - 1)];
      const bool plain = cell.attr == 0 || (want == ' ' && cell == screen.blank_cell);
      if (r == kPageRows && c == 80) continue;
      const bool ok = flag == '#' ? cell.ch != ' ' : cell.ch == want && plain;
      if (!ok) diff += "  row " + std::to_string(r) + " column " + std::to_string(c) + ": curses has '" +
                       static_cast<char>(want) + "' (" + flag + "), the terminal " + std::to_string(cell.ch) + "/" +
                       std::to_string(cell.attr) + "\n";
    }
  }
  return diff;
}

TEST_P(PtyCursesTest, CursesFormMatchesWhatCursesDrew) {
  const Kind& kind = GetParam();
  LineTerminal terminal({kind.emulation_type, 3, 0});
  ASSERT_TRUE(terminal.open());
  const std::string view_path = make_temp_file("kivra-curses-view");
  ASSERT_FALSE(view_path.empty());
  bool program_ok = false;
  std::thread host([&] {
    program_ok = run_on_own_pty({KIVRA_CURSES_FORM, view_path}, {std::string("TERM=") + kind.terminfo},
                                [&](const Bytes& chunk) { terminal.host_writes(chunk); });
    terminal.host_writes(to_bytes(kind.lock));
  });
  const auto locked = [&] { return terminal.context().status_cell(kLockColumn).ch == 'k'; };
  bool served = true;
  while (served && !locked()) served = terminal.handle_next_post();
  host.join();
  ASSERT_TRUE(program_ok) << "the curses program failed";
  ASSERT_TRUE(served) << "the lock after the output never arrived";
  EXPECT_EQ(form_diff(terminal.context(), view_path), "");
  std::filesystem::remove(view_path);
}
#endif

}  // namespace
}  // namespace kivra::integration
