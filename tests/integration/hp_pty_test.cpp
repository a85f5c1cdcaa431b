// The HP parser against real programs on a real serial line: tput with the hp2392 terminfo
// entry writes host output into a pty whose slave is the session's device; the real
// Connection receives it and the window's data turns run here. The screen is then compared
// cell by cell. Each run ends with an enquiry that Ack mode answers: once the ACK is back at
// the host end, every byte before it has been through the parser.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <functional>
#include <ostream>
#include <string>

#include "terminal/emulation/hp_family.h"
#include "terminal/emulation/key_table.h"
#include "tests/integration/line_terminal.h"
#include "tests/integration/process_support.h"
#include "tests/integration/screen_expect.h"

namespace kivra::integration {
namespace {

constexpr uint8_t kAck = 6;
constexpr uint32_t kTypeHp = 4;
constexpr uint32_t kAutoWrapScrollAck = 7;

struct HpScenario {
  const char* name;
  const char* script;  // `t` is tput for hp2392
  std::function<ExpectedScreen()> expect;
};

const HpScenario kScenarios[] = {
    {"clear_and_cup", "printf 'junk one\\r\\njunk two'; t clear; t cup 23 5; printf Y; t cup 5 10; printf X",
     [] { return ExpectedScreen(' ').put(24, 6, "Y").put(6, 11, "X").cursor(6, 12); }},
    {"el", "t clear; t cup 3 0; printf ABCDEFGHIJ; t cup 3 4; t el; t cup 4 0; printf below",
     [] { return ExpectedScreen(' ').put(4, 1, "ABCD").put(5, 1, "below").cursor(5, 6); }},
    {"ed", "t clear; for r in 0 1 2 3 4; do t cup $r 0; printf \"line $r\"; done; t cup 2 3; t ed",
     [] { return ExpectedScreen(' ').put(1, 1, "line 0").put(2, 1, "line 1").put(3, 1, "lin").cursor(3, 4); }},
    {"smso", "t clear; t cup 7 2; printf a; t smso; printf SO; t rmso; printf z",
     [] { return ExpectedScreen(' ').put(8, 3, "a").put(8, 4, "SO", kAttrInverse).put(8, 6, "z").cursor(8, 7); }},
    {"il_dl", "t clear; for r in 0 1 2 3; do t cup $r 0; printf row$r; done; t cup 1 0; t il1; t cup 3 0; t dl1",
     [] { return ExpectedScreen(' ').put(1, 1, "row0").put(3, 1, "row1").put(4, 1, "row3").cursor(4, 1); }},
    {"dch_and_insert_mode", "t clear; printf ABCDEF; t cup 0 1; t dch1; t smir; printf XY; t rmir",
     [] { return ExpectedScreen(' ').put(1, 1, "AXYCDEF").cursor(1, 4); }},
    {"hpa_vpa", "t clear; t vpa 9; t hpa 30; printf here",
     [] { return ExpectedScreen(' ').put(10, 31, "here").cursor(10, 35); }},
    {"init_string", "t is2; t clear; printf ok",
     [] { return ExpectedScreen(' ').put(1, 1, "ok").cursor(1, 3); }},
};

void PrintTo(const HpScenario& scenario, std::ostream* out) { *out << scenario.name; }

class HpPtyTest : public ::testing::TestWithParam<HpScenario> {};

TEST_P(HpPtyTest, TputOutputGivesTheScreen) {
  const HpScenario& scenario = GetParam();
  LineTerminal terminal({kTypeHp, kAutoWrapScrollAck, 0});
  ASSERT_TRUE(terminal.open());
  const std::string program = std::string("t() { tput -T hp2392 \"$@\" || exit 3; }; ") + scenario.script;
  const int status = run_script_into(program, {"TERM=hp2392"}, terminal.host_fd());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "host script failed: " << scenario.script;
  ASSERT_TRUE(terminal.host_writes(Bytes{5}));
  ASSERT_TRUE(terminal.serve_until_sent(1)) << "the enquiry after the output was never answered";
  EXPECT_EQ(terminal.sent(), Bytes{kAck});
  EXPECT_EQ(terminal.host_reads(1), Bytes{kAck}) << "the ACK did not come back over the line";
  EXPECT_EQ(scenario.expect().diff(terminal.context()), "");
}

INSTANTIATE_TEST_SUITE_P(HpPty, HpPtyTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<HpScenario>& param) { return std::string(param.param.name); });

// Host output, then the enquiry that shows it has all been handled.
void host_sends(LineTerminal& terminal, const std::string& printf_text) {
  const int status = run_script_into("printf '" + printf_text + "'", {"TERM=hp2392"}, terminal.host_fd());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(terminal.host_writes(Bytes{5}));
  ASSERT_TRUE(terminal.serve_until_sent(1));
  ASSERT_EQ(terminal.host_reads(1), Bytes{kAck});
}

std::string as_text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// A form from the host: two fields on row 3, format mode and block mode. The fields are typed
// locally (nothing goes to the host) and Enter sends them over the line.
TEST(HpPtyForms, FieldsTypedLocallyThenEnterSendsThem) {
  LineTerminal terminal({kTypeHp, kFeatureAutoWrap | kFeatureAckMode, 0});
  ASSERT_TRUE(terminal.open());
  host_sends(terminal, "\\033H\\033J\\033&a2y9C\\033[\\033&a14C\\033]\\033&a29C\\033[\\033&a34C\\033]"
                       "\\033W\\033&k1B");
  for (char ch : std::string("1111122222")) terminal.hooks().keyboard_char(terminal.context(), ch);
  EXPECT_EQ(terminal.sent(), Bytes{kAck});
  EXPECT_EQ(terminal.context().cell_at(3, 30).ch, '2');
  terminal.hooks().process_key(terminal.context(), kVkReturn, 13, false, false, false, false);
  EXPECT_EQ(as_text(terminal.host_reads(12)), "11111\x1f" "22222\x1e");
}

// Soft keys the host programs send their strings over the line; their labels become the
// menu items once the host asks for them.
TEST(HpPtyForms, ProgrammedSoftKeysSendTheirStrings) {
  LineTerminal terminal({kTypeHp, kAutoWrapScrollAck, 0});
  ASSERT_TRUE(terminal.open());
  host_sends(terminal, "\\033&f1k4d3LSendabc\\033&f8k2d0LNo\\033&jB");
  terminal.hooks().process_key(terminal.context(), kVkF1, 0, false, false, false, false);
  terminal.hooks().process_key(terminal.context(), kVkF1 + 7, 0, true, false, false, false);
  EXPECT_EQ(as_text(terminal.host_reads(5)), "abc\033w");
  const HpState& state = dynamic_cast<HpFamily&>(terminal.hooks()).state();
  EXPECT_EQ(hp_softkey_item_text(state, 0), "Send");
  EXPECT_EQ(hp_softkey_item_text(state, 7), "No");
  EXPECT_EQ(hp_softkey_item_text(state, 1), "F&2");
}

}  // namespace
}  // namespace kivra::integration
