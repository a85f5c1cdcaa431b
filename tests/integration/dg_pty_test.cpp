// The Data General parser against real programs on a real serial line: tput with the DG-mode
// terminfo entries of the D210 and D410, and a curses form, write host output into a pty
// whose slave is the session's device. Each run ends with ENQ (read cursor address); once
// its three-byte reply is sent, everything before it has been through the parser.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/line_terminal.h"
#include "tests/integration/process_support.h"
#include "tests/integration/screen_expect.h"

namespace kivra::integration {
namespace {

constexpr uint32_t kTypeD210 = 0;
constexpr uint32_t kTypeD410 = 1;
constexpr uint8_t kEnq = 5;
constexpr uint8_t kUs = 31;
constexpr size_t kCursorReplyBytes = 3;

struct Entry {
  const char* terminfo;
  uint32_t emulation_type;
};
const Entry kEntries[] = {{"d210-dg", kTypeD210}, {"d410-dg", kTypeD410}};

// Runs the script (t is tput for the entry) as the host, then ENQ; returns the reply.
Bytes run_host_script(LineTerminal& terminal, const Entry& entry, const std::string& script) {
  const std::string program = "t() { tput -T \"$TERM\" \"$@\" || exit 3; }; " + script;
  const int status = run_script_into(program, {std::string("TERM=") + entry.terminfo}, terminal.host_fd());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "host script failed: " << script;
  EXPECT_TRUE(terminal.host_writes({kEnq}));
  EXPECT_TRUE(terminal.serve_until_sent(kCursorReplyBytes)) << "the enquiry after the output was never answered";
  return terminal.sent();
}

struct Scenario {
  const char* name;
  const char* script;
  ExpectedScreen screen;
};

std::vector<Scenario> scenarios() {
  return {
      {"clear and cup", "printf 'junk one\\r\\njunk two'; t clear; t cup 23 5; printf Y; t cup 5 10; printf X",
       ExpectedScreen(' ').put(24, 6, "Y").put(6, 11, "X").cursor(6, 12)},
      {"el", "t clear; t cup 3 0; printf ABCDEFGHIJ; t cup 3 4; t el; t cup 4 0; printf below",
       ExpectedScreen(' ').put(4, 1, "ABCD").put(5, 1, "below").cursor(5, 6)},
      {"ed", "t clear; for r in 0 1 2 3 4; do t cup $r 0; printf \"line $r\"; done; t cup 2 3; t ed",
       ExpectedScreen(' ').put(1, 1, "line 0").put(2, 1, "line 1").put(3, 1, "lin").cursor(3, 4)},
      {"smso, smul and bold", "t clear; t cup 7 2; printf a; t smso; printf SO; t rmso; t smul; printf u; t rmul; printf z",
       ExpectedScreen(' ').put(8, 3, "a").put(8, 4, "SO", kAttrInverse | kAttrLow).put(8, 6, "u", kAttrUnderline)
           .put(8, 7, "z").cursor(8, 8)},
      {"cursor keys", "t clear; t cup 2 2; printf A; t cub1; t cub1; t cuu1; printf B; t cud1; t cuf1; printf C",
       ExpectedScreen(' ').put(2, 2, "B").put(3, 3, "A").put(3, 4, "C").cursor(3, 5)},
  };
}

TEST(PtyProgramDataGeneralTest, TputOutputGivesTheScreen) {
  for (const Entry& entry : kEntries) {
    for (const Scenario& scenario : scenarios()) {
      SCOPED_TRACE(std::string(entry.terminfo) + ": " + scenario.name);
      LineTerminal terminal({entry.emulation_type, 7, 0});
      ASSERT_TRUE(terminal.open());
      const Bytes reply = run_host_script(terminal, entry, scenario.script);
      ASSERT_EQ(reply.size(), kCursorReplyBytes);
      EXPECT_EQ(reply[0], kUs);
      EXPECT_EQ(scenario.screen.diff(terminal.context()), "");
      const TerminalContext& c = terminal.context();
      EXPECT_EQ(reply[1], c.cursor_col - 1) << "the reply's column";
      EXPECT_EQ(reply[2], c.cursor_row - 1) << "the reply's row";
    }
  }
}

// The D410 entry's line and character editing and its initialisation strings.
TEST(PtyProgramDataGeneralTest, D410EditingCapabilities) {
  LineTerminal terminal({kTypeD410, 7, 0});
  ASSERT_TRUE(terminal.open());
  run_host_script(terminal, kEntries[1],
                  "t init; t clear; printf 'one\\ntwo\\nthree'; t cup 1 0; t il1; printf new; t cup 0 1; t dch1;"
                  " t cup 2 0; t ich1; printf '>'; t cup 3 0; t dl1; t home; t cuf1; t vpa 5; printf V");
  EXPECT_EQ(ExpectedScreen(' ').put(1, 1, "oe").put(2, 1, "new").put(3, 1, ">two").put(6, 2, "V").cursor(6, 3)
                .diff(terminal.context()),
            "");
}

std::string text_at(const TerminalContext& screen, int row, int col, int count) {
  std::string text;
  for (int c = col; c < col + count; ++c) text.push_back(static_cast<char>(screen.cell_at(row, c).ch));
  return text;
}

#ifdef KIVRA_CURSES_FORM
// The curses form's own view of its screen: 24 rows of characters, then 24 rows of flags
// ('s' standout, '#' line drawing, '.' plain). The entry's standout is inverse and dim; its
// line drawing goes through a national character set, so only the characters elsewhere are
// compared.
TEST(PtyProgramDataGeneralTest, ACursesFormUnderD410MatchesWhatCursesDrew) {
  LineTerminal terminal({kTypeD410, 7, 0});
  ASSERT_TRUE(terminal.open());
  const std::string view_path = ::testing::TempDir() + "dg_curses_view.txt";
  bool program_ok = false;
  std::thread host([&] {
    program_ok = run_on_own_pty({"/bin/sh", "-c", "tset -Q && exec \"$0\" \"$1\"", KIVRA_CURSES_FORM, view_path},
                                {"TERM=d410-dg"}, [&](const Bytes& chunk) { terminal.host_writes(chunk); });
    terminal.host_writes({kEnq});
  });
  const bool answered = terminal.serve_until_sent(kCursorReplyBytes);
  host.join();
  std::vector<std::string> lines;
  {
    std::ifstream in(view_path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  std::filesystem::remove(view_path);
  ASSERT_TRUE(program_ok) << "tset or the curses program failed";
  ASSERT_TRUE(answered);
  ASSERT_EQ(lines.size(), 48u);
  const TerminalContext& screen = terminal.context();
  EXPECT_EQ(text_at(screen, 4, 5, 20), "Customer: ACME TOOLS");
  EXPECT_EQ(text_at(screen, 6, 5, 16), "Order no: 004711");
  std::string diff;
  for (int r = 1; r <= 24; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const char want = lines[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      const char flag = lines[static_cast<size_t>(24 + r - 1)][static_cast<size_t>(c - 1)];
      if (flag == '#') continue;
      const Cell cell = screen.cell_at(r, c);
      const bool standout = (cell.attr & kAttrInverse) != 0;
      if (cell.ch != static_cast<uint8_t>(want) || standout != (flag == 's')) {
        diff += "  row " + std::to_string(r) + " column " + std::to_string(c) + ": curses has '" + want + "', the terminal " +
                std::to_string(cell.ch) + " attribute " + std::to_string(cell.attr) + "\n";
      }
    }
  }
  EXPECT_EQ(diff, "");
}
#endif

}  // namespace
}  // namespace kivra::integration
