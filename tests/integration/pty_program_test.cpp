// The Televideo-group parser against real programs on a real serial line: tput, with the
// terminfo entries of the terminals Kivra emulates, writes host output into a pty whose slave
// is the session's device; the real Connection receives it and the test thread runs the
// window's UM_DATA_ARRIVED turns. The screen is then compared cell by cell.
//
// Every run ends with an enquiry the terminal answers with ACK (Ack mode, empty answerback):
// once the ACK is sent, every byte before it has been through the parser, and reading it back
// at the host end shows the reply path works too.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/integration/line_terminal.h"
#include "tests/integration/process_support.h"
#include "tests/integration/screen_expect.h"

namespace kivra::integration {
namespace {

constexpr uint8_t kAck = 6;
constexpr uint8_t kSpace = ' ';

// Which character a clear or erase command leaves: a space, or the terminal's clear_char.
enum class Fill { Space, ClearChar };
// How the entry's standout mode reaches the screen.
enum class Standout {
  Embedded,      // ESC G 4 ... ESC G 0: a field-start cell each, the field's cells inverse
  NoCell,        // ESC G 4 ... ESC G 0 taking no cell: the characters between them inverse
  WriteProtect,  // ESC ` 6 ESC ) ... ESC (: written protected with the inverse protect attribute
  Background,    // ~US foreground ... ~EM background: what follows rmso is protected, dim
};

struct Kind {
  const char* terminfo;
  uint32_t emulation_type;
  Fill clear, erase_line, erase_page;
  Standout standout;
  const char* enquiry;  // answered with ACK in Ack mode
};

const Kind kKinds[] = {
    {"tvi910", 8, Fill::Space, Fill::Space, Fill::Space, Standout::Embedded, "\x05"},
    {"tvi925", 10, Fill::Space, Fill::Space, Fill::Space, Standout::Embedded, "\x05"},
    {"tvi950", 11, Fill::ClearChar, Fill::ClearChar, Fill::ClearChar, Standout::Embedded, "\x05"},
    {"tvi955", 12, Fill::ClearChar, Fill::ClearChar, Fill::ClearChar, Standout::NoCell, "\x05"},
    {"wy50", 14, Fill::Space, Fill::Space, Fill::Space, Standout::WriteProtect, "\x05"},
    {"hz1500", 3, Fill::ClearChar, Fill::Space, Fill::Space, Standout::Background, "~\x05"},
};

// ProtectModeAttr "Low": what is written protected shows dim.
constexpr uint32_t kProtectLow = 1;

uint8_t fill_char(Fill fill, const TerminalContext& context) { return fill == Fill::Space ? kSpace : context.clear_char; }

struct Scenario {
  const char* name;
  const char* script;  // `t` is tput for the terminal under test
  std::function<ExpectedScreen(const Kind&, const TerminalContext&)> expect;
};

ExpectedScreen expect_clear_and_address(const Kind& kind, const TerminalContext& context) {
  return ExpectedScreen(fill_char(kind.clear, context)).put(24, 6, "Y").put(6, 11, "X").cursor(6, 12);
}

ExpectedScreen expect_erase_line(const Kind& kind, const TerminalContext& context) {
  return ExpectedScreen(fill_char(kind.clear, context))
      .put(4, 1, "ABCD")
      .erase_line(4, 5, fill_char(kind.erase_line, context))
      .put(5, 1, "below")
      .cursor(5, 6);
}

ExpectedScreen expect_erase_page(const Kind& kind, const TerminalContext& context) {
  ExpectedScreen screen(fill_char(kind.clear, context));
  for (int r = 1; r <= 5; ++r) screen.put(r, 1, "line " + std::to_string(r - 1));
  return screen.erase_page(3, 4, fill_char(kind.erase_page, context)).cursor(3, 4);
}

ExpectedScreen expect_standout(const Kind& kind, const TerminalContext& context) {
  ExpectedScreen screen(fill_char(kind.clear, context));
  switch (kind.standout) {
    case Standout::Embedded:
      return screen.put(8, 3, "a").put(8, 4, " ", kAttrField).put(8, 5, "SO", kAttrInverse).put(8, 7, " ", kAttrField)
          .put(8, 8, "z").cursor(8, 9);
    case Standout::NoCell:
    case Standout::WriteProtect:
      return screen.put(8, 3, "a").put(8, 4, "SO", kAttrInverse).put(8, 6, "z").cursor(8, 7);
    case Standout::Background:
      return screen.put(8, 3, "aSO").put(8, 6, "z", kAttrLow).cursor(8, 7);
  }
  return screen;
}

const Scenario kScenarios[] = {
    {"clear_and_cup", "printf 'junk one\\r\\njunk two'; t clear; t cup 23 5; printf Y; t cup 5 10; printf X",
     expect_clear_and_address},
    {"el", "t clear; t cup 3 0; printf ABCDEFGHIJ; t cup 3 4; t el; t cup 4 0; printf below", expect_erase_line},
    {"ed", "t clear; for r in 0 1 2 3 4; do t cup $r 0; printf \"line $r\"; done; t cup 2 3; t ed",
     expect_erase_page},
    {"smso", "t clear; t cup 7 2; printf a; t smso; printf SO; t rmso; printf z", expect_standout},
};

// Runs `script` against the terminal as the host and serves the line until the enquiry after
// it is answered.
void run_host_script(LineTerminal& terminal, const Kind& kind, const std::string& script) {
  const std::string program = "t() { tput -T \"$TERM\" \"$@\" || exit 3; }; " + script;
  const int status = run_script_into(program, {std::string("TERM=") + kind.terminfo}, terminal.host_fd());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "host script failed: " << script;
  ASSERT_TRUE(terminal.host_writes(to_bytes(kind.enquiry)));
  ASSERT_TRUE(terminal.serve_until_sent(1)) << "the enquiry after the output was never answered";
  EXPECT_EQ(terminal.sent(), Bytes{kAck});
  EXPECT_EQ(terminal.host_reads(1), Bytes{kAck}) << "the ACK did not come back over the line";
}

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.terminfo; }
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class PtyProgramTest : public ::testing::TestWithParam<std::tuple<Kind, Scenario>> {};

TEST_P(PtyProgramTest, TputOutputGivesTheScreen) {
  const auto& [kind, scenario] = GetParam();
  LineTerminal terminal({kind.emulation_type, 7, kProtectLow});
  ASSERT_TRUE(terminal.open());
  run_host_script(terminal, kind, scenario.script);
  EXPECT_EQ(scenario.expect(kind, terminal.context()).diff(terminal.context()), "");
}

INSTANTIATE_TEST_SUITE_P(PtyProgram, PtyProgramTest, ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kScenarios)),
                         [](const ::testing::TestParamInfo<std::tuple<Kind, Scenario>>& param) {
                           return std::string(std::get<0>(param.param).terminfo) + "_" + std::get<1>(param.param).name;
                         });

// The Hazeltine entry's standout leaves what follows rmso written protected.
TEST(PtyProgramHazeltineTest, BackgroundTextIsWrittenProtected) {
  const Kind& hz1500 = kKinds[5];
  LineTerminal terminal({hz1500.emulation_type, 7, kProtectLow});
  ASSERT_TRUE(terminal.open());
  run_host_script(terminal, hz1500, "t clear; t cup 7 2; printf a; t smso; printf SO; t rmso; printf z");
  const auto protected_at = [&](int row, int col) {
    return terminal.context().protected_map[static_cast<size_t>((row - 1) * kRowCells + col - 1)] != 0;
  };
  EXPECT_FALSE(protected_at(8, 3));
  EXPECT_FALSE(protected_at(8, 4));
  EXPECT_TRUE(protected_at(8, 6));
}

}  // namespace
}  // namespace kivra::integration
