// A real curses application as the host: a login's tset and then an order-entry form drawn
// with ncurses for TERM=wy50 and TERM=hp2392, on a pty of its own, relayed as it runs onto the terminal's line;
// the final screen must be what curses itself believes it drew.
// Then the same programs' output delivered whole, byte by byte over the line, and through
// kivra-replay: every way must give the same screen, attributes and cursor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/line_terminal.h"
#include "tests/integration/process_support.h"
#include "tools/replay.h"

namespace kivra::integration {
namespace {

constexpr uint8_t kAck = 6;
constexpr uint32_t kTypeWyse = 14;
constexpr uint32_t kTypeTelevideo955 = 12;
constexpr uint32_t kTypeHazeltine = 3;
constexpr uint32_t kTypeHp = 4;

std::string text_at(const TerminalContext& context, int row, int col, size_t length) {
  std::string text;
  for (int c = col; c < col + static_cast<int>(length); ++c) text.push_back(static_cast<char>(context.cell_at(row, c).ch));
  return text;
}

#ifdef KIVRA_CURSES_FORM
// The form program writes curses' own idea of the final screen: 24 rows of characters ('#'
// for line drawing), then 24 rows of flags ('s' standout, '#' line drawing, '.' plain).
struct CursesView {
  std::vector<std::string> text;
  std::vector<std::string> flags;
};

CursesView read_curses_view(const std::string& path) {
  CursesView view;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) (view.text.size() < 24 ? view.text : view.flags).push_back(line);
  return view;
}

// Differences between the terminal's page and curses' view of it: a standout cell must be
// inverse, a line-drawing cell a graphic (without an alternate character set, the plain
// character curses puts in its place), any other cell the same character, plain. A space may
// also be the blank cell (low intensity) that scrolling and line insertion leave: it shows
// the same.
std::string view_diff(const TerminalContext& screen, const CursesView& view, bool line_drawing) {
  std::string diff;
  for (int r = 1; r <= 24; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell cell = screen.cell_at(r, c);
      const char want = view.text[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      const char flag = view.flags[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      const bool ok = flag == '#'   ? (line_drawing ? cell.ch > 126 : cell.ch != ' ' && cell.attr == 0)
                      : flag == 's' ? cell.ch == static_cast<uint8_t>(want) && cell.attr == kAttrInverse
                                    : cell.ch == static_cast<uint8_t>(want) &&
                                          (cell.attr == 0 || (want == ' ' && cell == screen.blank_cell));
      if (!ok) {
        diff += "  row " + std::to_string(r) + " column " + std::to_string(c) + ": curses has '" + want + "' (" + flag +
                "), the terminal " + std::to_string(cell.ch) + " attribute " + std::to_string(cell.attr) + "\n";
      }
    }
  }
  return diff;
}

// The same form under two entries: the Wyse 50's attribute cells and the HP 2392's, whose
// enhancements belong to the cells of display memory (the form's standout field, its partial
// updates, scrolling region and line and character editing over them).
struct CursesEntry {
  const char* term;
  uint32_t emulation_type;
  bool line_drawing;  // the entry has an alternate character set
};
const CursesEntry kCursesEntries[] = {{"wy50", kTypeWyse, true}, {"hp2392", kTypeHp, false}};

class PtyProgramCursesTest : public ::testing::TestWithParam<CursesEntry> {};

TEST_P(PtyProgramCursesTest, TsetAndACursesFormMatchWhatCursesDrew) {
  LineTerminal terminal({GetParam().emulation_type, 7, 0});
  ASSERT_TRUE(terminal.open());
  const std::string view_path = make_temp_file("kivra-curses-view");
  ASSERT_FALSE(view_path.empty());
  bool program_ok = false;
  std::thread host([&] {
    program_ok = run_on_own_pty({"/bin/sh", "-c", "tset -Q && exec \"$0\" \"$1\"", KIVRA_CURSES_FORM, view_path},
                                {std::string("TERM=") + GetParam().term}, [&](const Bytes& chunk) { terminal.host_writes(chunk); });
    terminal.host_writes({5});  // ENQ: answered once everything before it is on the screen
  });
  const bool answered = terminal.serve_until_sent(1);
  host.join();
  const CursesView view = read_curses_view(view_path);
  std::filesystem::remove(view_path);
  ASSERT_TRUE(program_ok) << "tset or the curses program failed";
  ASSERT_TRUE(answered);
  EXPECT_EQ(terminal.sent(), Bytes{kAck});
  ASSERT_EQ(view.text.size(), 24u);
  ASSERT_EQ(view.flags.size(), 24u);

  const TerminalContext& screen = terminal.context();
  EXPECT_EQ(text_at(screen, 4, 5, 20), "Customer: ACME TOOLS");
  EXPECT_EQ(text_at(screen, 6, 5, 16), "Order no: 004711") << "the second frame's field";
  EXPECT_EQ(text_at(screen, 11, 7, 22), "new part 9999  qty   1") << "the third frame's inserted line";
  EXPECT_EQ(view_diff(screen, view, GetParam().line_drawing), "");
  EXPECT_EQ(screen.cursor_row, 24) << "endwin leaves the cursor on the last row";
  EXPECT_EQ(screen.cursor_col, 1);
}

INSTANTIATE_TEST_SUITE_P(Curses, PtyProgramCursesTest, ::testing::ValuesIn(kCursesEntries),
                         [](const ::testing::TestParamInfo<CursesEntry>& param) { return std::string(param.param.term); });

void PrintTo(const CursesEntry& entry, std::ostream* out) { *out << entry.term; }
#endif

struct Program {
  const char* name;
  uint32_t emulation_type;
  const char* emulation_name;
  std::vector<std::string> argv;
  const char* term;
  const char* enquiry;
  const char* landmark;  // text the screen must show somewhere
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

std::vector<Program> programs() {
  std::vector<Program> list = {
      {"tvi955_csi", kTypeTelevideo955, "Televideo955",
       {"/bin/sh", "-c",
        "t() { tput -T \"$TERM\" \"$@\"; }; t clear; t cup 3 7; printf ABC; t smso; printf standout; t rmso; "
        "t cup 5 0; printf 'erase me'; t cup 5 3; t el; t cup 12 0; printf 'mid\\r\\nlow'; t cup 13 1; t ed; "
        "t cup 20 60; printf corner"},
       "tvi955", "\x05", "corner"},
      {"hz1500_tilde", kTypeHazeltine, "Hazeltine",
       {"/bin/sh", "-c",
        "t() { tput -T \"$TERM\" \"$@\"; }; t clear; t cup 2 4; printf first; t cup 9 12; printf second; t cup 2 6; t el; "
        "t cup 15 3; printf third; t smso; printf fg; t rmso; printf bg"},
       "hz1500", "~\x05", "third"},
  };
#ifdef KIVRA_CURSES_FORM
  list.push_back({"curses_form_wy50", kTypeWyse, "Wyse50", {KIVRA_CURSES_FORM}, "wy50", "\x05", "Customer: ACME TOOLS"});
  list.push_back({"curses_form_hp2392", kTypeHp, "Hewlett-Packard", {KIVRA_CURSES_FORM}, "hp2392", "\x05",
                  "Customer: ACME TOOLS"});
#endif
  return list;
}

// The lines use the new-session defaults, as kivra-replay does, so all three can be compared.
class IntegrationSplitWriteTest : public ::testing::TestWithParam<Program> {
 protected:
  // The screen in kivra-replay's form, with attributes.
  static std::string dump(LineTerminal& terminal) { return replay::screen_text(terminal.context(), true); }

  std::string over_the_line_whole(const Bytes& output) {
    LineTerminal terminal({GetParam().emulation_type, 7, 0});
    if (!terminal.open()) return "line did not open";
    Bytes all = output;
    for (char c : std::string(GetParam().enquiry)) all.push_back(static_cast<uint8_t>(c));
    if (!terminal.host_writes(all) || !terminal.serve_until_sent(1)) return "enquiry not answered";
    return dump(terminal);
  }

  // One byte per write, each handled in its own turn before the next is written.
  std::string over_the_line_byte_by_byte(const Bytes& output) {
    LineTerminal terminal({GetParam().emulation_type, 7, 0});
    if (!terminal.open()) return "line did not open";
    for (uint8_t byte : output) {
      if (!terminal.host_writes({byte}) || !terminal.handle_next_post()) return "a byte was not delivered";
    }
    if (!terminal.host_writes(to_bytes(GetParam().enquiry)) || !terminal.serve_until_sent(1)) return "enquiry not answered";
    return dump(terminal);
  }

  std::string through_the_replay_tool(const Bytes& output) {
    const std::string path = make_temp_file("kivra-split");
    if (path.empty()) return "no temporary file";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(output.data()),
                                                static_cast<std::streamsize>(output.size()));
    const ProcessResult r = run_program({KIVRA_BINARY_DIR "/tools/kivra-replay", "--emulation", GetParam().emulation_name,
                                         "--attributes", path});
    std::filesystem::remove(path);
    return r.exited_with(0) ? r.out : "kivra-replay failed: " + r.err;
  }
};

TEST_P(IntegrationSplitWriteTest, WholeByteByByteAndReplayGiveTheSameScreen) {
  const Program& program = GetParam();
  bool ran = false;
  const Bytes output = capture_on_own_pty(program.argv, {std::string("TERM=") + program.term}, &ran);
  ASSERT_TRUE(ran) << program.name << " did not run";
  ASSERT_FALSE(output.empty());

  const std::string whole = over_the_line_whole(output);
  ASSERT_NE(whole.find(program.landmark), std::string::npos) << whole;
  EXPECT_EQ(over_the_line_byte_by_byte(output), whole);
  EXPECT_EQ(through_the_replay_tool(output), whole);
}

INSTANTIATE_TEST_SUITE_P(IntegrationPrograms, IntegrationSplitWriteTest, ::testing::ValuesIn(programs()),
                         [](const ::testing::TestParamInfo<Program>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kivra::integration
