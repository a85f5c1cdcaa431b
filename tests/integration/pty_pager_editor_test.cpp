// Interactive host programs on a real serial line: less, nano and dialog run on a pty of their
// own with TERM set to the terminfo entry of the emulated terminal; what they write is relayed
// onto the terminal's line (the real Connection and its receiver thread), and what the
// terminal sends back for its keys is relayed to the program's input. The test thread plays
// the window thread: it runs the UM_DATA_ARRIVED turns and presses the keys.
//
// Each expected screen says what the program means to show (its text where it puts it, and
// which parts stand out or are line drawing), not what the terminal happens to draw. Where the
// terminfo entry says an attribute takes a screen cell (xmc#1: the Televideo 925 and 950), the
// cell the program's attribute change lands on is part of that meaning.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "terminal/emulation/key_table.h"
#include "tests/integration/line_terminal.h"
#include "tests/integration/process_support.h"

namespace kivra::integration {
namespace {

constexpr uint32_t kFeatures = 7;  // auto wrap, scroll, Ack mode: as the entries' "am" says

// How a cell of an expected screen must look.
enum class Look : char {
  Blank = ' ',      // a space (or the terminal's clear character), not standing out
  Plain = '.',      // the character, not standing out
  Standout = 's',   // the character, inverse
  Underline = 'u',  // the character, underlined
  Graphic = 'g',    // a line-drawing glyph
  GraphicStandout = 'G',
  Cookie = '*',  // a cell that an attribute change took: a blank field start
};

struct Placed {
  char ch = ' ';
  Look look = Look::Blank;
};

class IntendedScreen {
 public:
  IntendedScreen& put(int row, int col, std::string_view text, Look look = Look::Plain) {
    for (char ch : text) at(row, col++) = {ch, look};
    return *this;
  }
  IntendedScreen& cookie(int row, int col) { return put(row, col, " ", Look::Cookie); }
  IntendedScreen& cursor(int row, int col) {
    cursor_ = {row, col};
    return *this;
  }

  // Empty when the terminal's page shows this screen; else the cells that differ.
  std::string diff(const TerminalContext& context) const {
    std::string out;
    for (int r = 1; r <= kPageRows; ++r) {
      for (int c = 1; c <= kColumns; ++c) {
        const Placed want = cells_[index(r, c)];
        const Cell got = context.cell_at(r, c);
        if (!shows(want, got, context)) {
          out += "  row " + std::to_string(r) + " column " + std::to_string(c) + ": want '" + want.ch + "' (" +
                 static_cast<char>(want.look) + "), got " + std::to_string(got.ch) + " attribute " +
                 std::to_string(got.attr) + "\n";
        }
      }
    }
    if (cursor_.row != 0 && (context.cursor_row != cursor_.row || context.cursor_col != cursor_.col)) {
      out += "  cursor want " + std::to_string(cursor_.row) + "," + std::to_string(cursor_.col) + " got " +
             std::to_string(context.cursor_row) + "," + std::to_string(context.cursor_col) + "\n";
    }
    return out;
  }

 private:
  static constexpr int kColumns = 80;
  static size_t index(int row, int col) { return static_cast<size_t>((row - 1) * kColumns + col - 1); }
  Placed& at(int row, int col) { return cells_[index(row, col)]; }

  // Plain cells are drawn in the normal colours: attribute 0, or the low intensity a blank row
  // that scrolled in starts with (text written there keeps it).
  static bool plain(uint8_t attr) { return attr == 0 || attr == kAttrLow; }

  static bool shows(Placed want, Cell got, const TerminalContext& context) {
    const auto ch = static_cast<uint8_t>(want.ch);
    switch (want.look) {
      case Look::Blank:
        return (got.ch == ' ' || got.ch == context.clear_char) && plain(got.attr);
      case Look::Plain:
        return got.ch == ch && plain(got.attr);
      case Look::Standout:
        return got.ch == ch && (got.attr & (kAttrInverse | kAttrField)) == kAttrInverse;
      case Look::Underline:
        return got.ch == ch && (got.attr & (kAttrUnderline | kAttrInverse | kAttrField)) == kAttrUnderline;
      case Look::Graphic:
        return got.ch > 126 && plain(got.attr);
      case Look::GraphicStandout:
        return got.ch > 126 && (got.attr & (kAttrInverse | kAttrField)) == kAttrInverse;
      case Look::Cookie:
        return got.ch == ' ' && (got.attr & kAttrField) != 0;
    }
    return false;
  }

  std::vector<Placed> cells_ = std::vector<Placed>(static_cast<size_t>(kPageRows) * kColumns);
  CellPosition cursor_;
};

// A program on a pty of its own (24 x 80), relayed both ways onto the terminal's line.
class HostProgram {
 public:
  HostProgram(LineTerminal& terminal, const std::vector<std::string>& argv, const std::vector<std::string>& env)
      : terminal_(terminal) {
    winsize size{24, 80, 0, 0};
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
    (void)fcntl(master_, F_SETFD, FD_CLOEXEC);
    (void)fcntl(slave, F_SETFD, FD_CLOEXEC);
    pid_ = spawn(argv, environment_with(env), slave, slave, slave);
    close(slave);
    output_ = std::thread([this] { relay_output(); });
    input_ = std::thread([this] { relay_input(); });
  }
  ~HostProgram() {
    stop_ = true;
    if (output_.joinable()) output_.join();
    if (input_.joinable()) input_.join();
    if (pid_ > 0) status_ = wait_for_exit(pid_);
    if (master_ >= 0) close(master_);
  }
  HostProgram(const HostProgram&) = delete;
  HostProgram& operator=(const HostProgram&) = delete;

  bool started() const { return pid_ > 0; }

 private:
  // The program's output is host output on the line, until the program has closed its pty.
  void relay_output() {
    while (!stop_) {
      pollfd in{master_, POLLIN, 0};
      if (poll(&in, 1, 100) <= 0) continue;
      uint8_t buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // EIO: the program has ended
      terminal_.host_writes(Bytes(buffer, buffer + n));
    }
  }
  // What the terminal sends on the line is the program's input.
  void relay_input() {
    while (!stop_) {
      pollfd in{terminal_.host_fd(), POLLIN, 0};
      if (poll(&in, 1, 100) <= 0) continue;
      uint8_t buffer[256];
      const ssize_t n = read(terminal_.host_fd(), buffer, sizeof buffer);
      if (n > 0) (void)!write(master_, buffer, static_cast<size_t>(n));
    }
  }

  LineTerminal& terminal_;
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::atomic<bool> stop_{false};
  std::thread output_;
  std::thread input_;
};

// Runs the window's turns until the page shows `screen`; the remaining difference when the
// program stops writing first (the guard of handle_next_post).
std::string await(LineTerminal& terminal, const IntendedScreen& screen) {
  for (;;) {
    std::string diff = screen.diff(terminal.context());
    if (diff.empty() || !terminal.handle_next_post()) return diff;
  }
}

void press(LineTerminal& terminal, int vk) { terminal.hooks().process_key(terminal.context(), vk, 0, false, false, false, false); }
void type(LineTerminal& terminal, std::string_view text) {
  for (char ch : text) terminal.hooks().process_key(terminal.context(), 0, static_cast<uint8_t>(ch), false, false, false, false);
}

struct Entry {
  const char* terminfo;
  uint32_t emulation_type;
  bool cookies;  // xmc#1: an attribute change takes a cell
  bool plain = false;  // neither line drawing nor reverse video: dialog draws plain characters
};

const Entry kEntries[] = {
    {"tvi925", 10, true},
    {"tvi950", 11, true},
    {"tvi955", 12, false},
    {"wy50", 14, false},
    {"hp2392", 4, false, true},
};

void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.terminfo; }

// The programs' folder: their files, their HOME, and a shell command run in it.
class ProgramFolder : public ScratchFolder {
 public:
  ProgramFolder() : ScratchFolder("kivra-programs") {}
  std::vector<std::string> in_folder(const std::string& command) const {
    return {"/bin/sh", "-c", "cd \"$0\" && exec " + command, path()};
  }
  std::vector<std::string> env(const Entry& entry) const {
    return {std::string("TERM=") + entry.terminfo, "LANG=C", "LC_ALL=C", "HOME=" + path(), "LESSHISTFILE=-", "LESS=",
            "LESSOPEN=", "LESSCLOSE="};
  }
};

class PagerEditorTest : public ::testing::TestWithParam<Entry> {};

// A page of "line NN" from `first`, and what stands on row 24.
IntendedScreen page_of_lines(int first) {
  IntendedScreen screen;
  for (int r = 1; r <= 23; ++r) {
    const int n = first + r - 1;
    screen.put(r, 1, std::string("line ") + (n < 10 ? "0" : "") + std::to_string(n));
  }
  return screen;
}

// less pages forward and back through a 60-line file. Going back it scrolls the page down a
// line at a time (reverse line feed at home); the Wyse 50 reaches the prompt row as "home,
// then cursor up", and pages with its own Page Down and Page Up keys.
TEST_P(PagerEditorTest, LessPagesForwardAndBack) {
  const Entry& entry = GetParam();
  ProgramFolder folder;
  std::string text;
  for (int n = 1; n <= 60; ++n) text += std::string("line ") + (n < 10 ? "0" : "") + std::to_string(n) + "\n";
  folder.file("lines.txt", text);
  LineTerminal terminal({entry.emulation_type, kFeatures, 0});
  ASSERT_TRUE(terminal.open());
  HostProgram less(terminal, folder.in_folder("less lines.txt"), folder.env(entry));
  ASSERT_TRUE(less.started());

  // The first page with the file name standing out on the prompt row.
  IntendedScreen first = page_of_lines(1);
  if (entry.cookies) {
    first.cookie(24, 1).put(24, 2, "lines.txt", Look::Standout).cookie(24, 11).cursor(24, 12);
  } else {
    first.put(24, 1, "lines.txt", Look::Standout).cursor(24, 10);
  }
  EXPECT_EQ(await(terminal, first), "") << "the first page";

  const bool wyse = entry.emulation_type == 14;
  wyse ? press(terminal, kVkNext) : type(terminal, " ");
  EXPECT_EQ(await(terminal, page_of_lines(24).put(24, 1, ":").cursor(24, 2)), "") << "a page forward";

  wyse ? press(terminal, kVkPrior) : type(terminal, "b");
  EXPECT_EQ(await(terminal, page_of_lines(1).put(24, 1, ":").cursor(24, 2)), "") << "a page back";

  type(terminal, "kkk");  // three lines back: already at the top, nothing moves
  type(terminal, "jjjj");
  EXPECT_EQ(await(terminal, page_of_lines(5).put(24, 1, ":").cursor(24, 2)), "") << "four lines forward";
  type(terminal, "kk");
  EXPECT_EQ(await(terminal, page_of_lines(3).put(24, 1, ":").cursor(24, 2)), "") << "two lines back";
  type(terminal, "q");
}

// nano opens a file: the title bar, the text, the status message and the two help rows, each
// shortcut standing out. Only where standout takes no cell: under the 925 and 950 entries
// (xmc#1) ncurses leaves the cookies to the terminal, and nano's help row runs past column 80.
class EditorTest : public PagerEditorTest {};

// An editor started on note.txt (alpha, beta, gamma) in a folder of its own, on the line of a
// terminal of the entry.
struct EditorOnNote {
  EditorOnNote(const Entry& entry, const std::string& command) : terminal({entry.emulation_type, kFeatures, 0}) {
    folder.file("note.txt", "alpha\nbeta\ngamma\n");
    if (terminal.open()) program.emplace(terminal, folder.in_folder(command), folder.env(entry));
  }
  bool started() const { return program && program->started(); }

  ProgramFolder folder;
  LineTerminal terminal;
  std::optional<HostProgram> program;
};

TEST_P(EditorTest, NanoOpensAFile) {
  EditorOnNote nano(GetParam(), "nano --ignorercfiles note.txt");
  ASSERT_TRUE(nano.started());
  LineTerminal& terminal = nano.terminal;

  IntendedScreen screen;
  screen.put(1, 1, "  GNU nano 7.2" + std::string(24, ' ') + "note.txt" + std::string(34, ' '), Look::Standout);
  screen.put(2, 1, "alpha").put(3, 1, "beta").put(4, 1, "gamma");
  screen.put(22, 33, "[ Read 3 lines ]", Look::Standout);
  const char* shortcuts[2][6][2] = {
      {{"^G", " Help"}, {"^O", " Write Out"}, {"^W", " Where Is"}, {"^K", " Cut"}, {"^T", " Execute"}, {"^C", " Location"}},
      {{"^X", " Exit"}, {"^R", " Read File"}, {"^\\", " Replace"}, {"^U", " Paste"}, {"^J", " Justify"},
       {"^/", " Go To Line"}}};
  for (int row = 0; row < 2; ++row) {
    for (int item = 0; item < 6; ++item) {
      const int col = 1 + 13 * item;
      screen.put(23 + row, col, shortcuts[row][item][0], Look::Standout).put(23 + row, col + 2, shortcuts[row][item][1]);
    }
  }
  EXPECT_EQ(await(terminal, screen.cursor(2, 1)), "");
  type(terminal, "\x18");  // ^X: exit
}

// dialog --msgbox: a box of line drawing standing out, the message in it and the OK button in
// normal video. Under the 925 and 950 entries the box is drawn in plain characters, and each
// attribute change dialog makes takes the cell it lands on; the hp2392 entry has neither line
// drawing nor reverse video, so there all of it is plain.
TEST_P(PagerEditorTest, DialogMessageBox) {
  const Entry& entry = GetParam();
  ProgramFolder folder;
  LineTerminal terminal({entry.emulation_type, kFeatures, 0});
  ASSERT_TRUE(terminal.open());
  HostProgram dialog(terminal, {"dialog", "--msgbox", "Backup finished", "7", "30"}, folder.env(entry));
  ASSERT_TRUE(dialog.started());

  IntendedScreen screen;
  constexpr int kLeft = 26, kRight = 55;
  if (entry.plain) {
    const std::string edge = "+" + std::string(28, '-') + "+";
    const std::string side = "|" + std::string(28, ' ') + "|";
    screen.put(9, kLeft, edge).put(13, kLeft, edge).put(15, kLeft, edge);
    for (int row : {10, 11, 12, 14}) screen.put(row, kLeft, side);
    screen.put(14, 36, "<  OK  >").put(10, 28, "Backup finished").cursor(14, 39);
  } else if (!entry.cookies) {
    for (int row : {9, 13, 15}) screen.put(row, kLeft, std::string(30, '-'), Look::GraphicStandout);
    for (int row : {10, 11, 12, 14}) {
      screen.put(row, kLeft, "|", Look::GraphicStandout).put(row, kLeft + 1, std::string(28, ' '), Look::Standout);
      screen.put(row, kRight, "|", Look::GraphicStandout);
    }
    screen.put(14, 36, "<  OK  >");
    // The 955 underlines the button's hot key.
    if (entry.emulation_type == 12) screen.put(14, 39, "O", Look::Underline);
    screen.put(10, 28, "Backup finished", Look::Standout).cursor(14, 39);
  } else {
    const std::string edge = "+" + std::string(28, '-') + "+";
    const std::string side = "|" + std::string(28, ' ') + "|";
    screen.put(9, kLeft, edge).put(13, kLeft, edge).put(15, kLeft, edge);
    for (int row : {10, 11, 12}) screen.put(row, kLeft, side);
    // The button row: the button's attribute changes push the rest of the row right.
    screen.put(14, kLeft, "|").cookie(14, 36).put(14, 37, "<").cookie(14, 38).cookie(14, 39).put(14, 41, "O");
    screen.cookie(14, 42).put(14, 43, "K  >").cookie(14, 47).put(14, 59, "|");
    screen.put(10, 28, "Backup finished").cursor(14, 40);
    // The 925 also ends every line it draws with an attribute reset.
    if (entry.emulation_type == 10) {
      for (int row : {9, 10, 11, 12, 13, 15}) screen.cookie(row, kRight + 1);
      screen.cookie(14, 60).cookie(10, 43);
    }
  }
  EXPECT_EQ(await(terminal, screen), "");
  press(terminal, kVkReturn);
}

// vim under the hp2392 entry: a character deleted, a line opened above the cursor (insert line
// in display memory, below which the rest moves down) and the mode message cleared again.
TEST(PtyVimTest, VimEditsAFileUnderHp2392) {
  EditorOnNote vim(kEntries[4], "vim -u NONE -i NONE -N note.txt");
  ASSERT_TRUE(vim.started());
  LineTerminal& terminal = vim.terminal;

  IntendedScreen first;
  first.put(1, 1, "alpha").put(2, 1, "beta").put(3, 1, "gamma");
  for (int row = 4; row <= 23; ++row) first.put(row, 1, "~");
  EXPECT_EQ(await(terminal, first.put(24, 1, "\"note.txt\" 3L, 17B").cursor(1, 1)), "") << "the file";

  type(terminal, "jjx");
  type(terminal, "Oinserted line\x1b");
  IntendedScreen edited;
  edited.put(1, 1, "alpha").put(2, 1, "beta").put(3, 1, "inserted line").put(4, 1, "amma");
  for (int row = 5; row <= 23; ++row) edited.put(row, 1, "~");
  EXPECT_EQ(await(terminal, edited.cursor(3, 13)), "") << "after the edit";
  type(terminal, ":q!\r");
}

std::string entry_name(const ::testing::TestParamInfo<Entry>& param) { return param.param.terminfo; }

INSTANTIATE_TEST_SUITE_P(Programs, PagerEditorTest, ::testing::ValuesIn(kEntries), entry_name);
INSTANTIATE_TEST_SUITE_P(Programs, EditorTest, ::testing::Values(kEntries[2], kEntries[3]), entry_name);

}  // namespace
}  // namespace kivra::integration
