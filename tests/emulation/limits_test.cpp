// Host-controlled lengths, each crossed once; the drop of an abandoned read-at-once sequence
// under a fake clock; the drain budget; and the one place unknown and handed-on sequences go.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/support/emulation_harness.h"

namespace kivra::testing {
namespace {

std::string rep(char c, size_t n) { return std::string(n, c); }
// A NUL-terminated text buffer of the group, up to its NUL.
template <size_t N>
std::string text_of(const std::array<uint8_t, N>& line) {
  return {line.begin(), std::find(line.begin(), line.end(), uint8_t{0})};
}

// ---- Named limits ---------------------------------------------------------------------------

TEST(TelevideoLimits, CsiKeepsAtMostSixteenParameters) {
  Harness h(kType955);
  std::string params;
  for (size_t i = 0; i < kCsiMaxParams + 4; ++i) params += "1;";
  h.feed("\033[" + params + "1B");
  // Sixteen kept parameters and the last each move down once; the four extra are dropped.
  EXPECT_EQ(h.context->cursor_row, 1 + static_cast<int>(kCsiMaxParams) + 1);
  EXPECT_EQ(h.log().clamped_count, 4u);
  EXPECT_TRUE(h.hooks->in_ground(*h.context));
}

TEST(TelevideoLimits, CsiValuesSaturateAndRepeatsClampToTheScreen) {
  Harness h(kType955);
  h.feed("\033[99999999999999999999B");
  EXPECT_EQ(h.context->cursor_row, kPageRows);
  h.feed("\033[99999999999999999999@X");
  EXPECT_EQ(h.row(24), "X");
  h.feed("\033[4294967296;4294967296H");
  EXPECT_EQ(h.context->cursor_row, kPageRows);
  EXPECT_EQ(h.context->cursor_col, 80);
  h.feed("\033[1;1H\033[99999C");  // with auto wrap: at most a screenful of moves, then stops
  EXPECT_GE(h.context->cursor_row, 1);
  EXPECT_LE(h.context->cursor_row, kPageRows);
  EXPECT_LE(h.context->cursor_col, 80);
}

TEST(TelevideoLimits, DecimalAddressEndsAtItsTwentySixthByte) {
  Harness h(kTypeWyse);
  // 25 bytes are read; the 26th ends the sequence without a move; the rest is shown.
  h.feed("\033a" + rep('0', kDecimalAddressMaxBytes + 1) + "05R10C");
  EXPECT_EQ(h.row(1), "05R10C");
  EXPECT_EQ(h.log().clamped_count, 1u);
  Harness exact(kTypeWyse);
  exact.feed("\033a" + rep('0', kDecimalAddressMaxBytes - 5) + "2R3C");  // 25 bytes: still taken
  EXPECT_EQ(exact.context->cursor_row, 2);
  EXPECT_EQ(exact.context->cursor_col, 3);
}

TEST(TelevideoLimits, DiscardUpToEmIsBounded) {
  Harness h(kType955);
  h.feed("\033^" + rep('d', kDiscardUntilMaxBytes) + "shown");
  EXPECT_EQ(h.row(1), "shown");
  EXPECT_EQ(h.log().clamped_count, 1u);
  Harness ended(kType955);
  ended.feed("\033^" + rep('d', kDiscardUntilMaxBytes - 1) + "\031shown");
  EXPECT_EQ(ended.row(1), "shown");
  EXPECT_EQ(ended.log().clamped_count, 0u);
}

TEST(TelevideoLimits, PcTermDiscardUpToCrIsBounded) {
  Harness h(kTypePcTerm);
  h.feed("\033]" + rep('d', kDiscardUntilMaxBytes) + "shown");
  EXPECT_EQ(h.row(1), "shown");
  EXPECT_EQ(h.log().clamped_count, 1u);
}

TEST(TelevideoLimits, MessageLineEndsAtItsWidth) {
  Harness h(kType925);
  h.feed("\033F" + rep('m', kMessageChars80 + 3));
  EXPECT_EQ(text_of(h.group->state().message_text), rep('m', kMessageChars80));
  EXPECT_EQ(h.row(1), "mmm");
  Harness wide(kType925, kDefaultFeatures, 1);
  wide.feed("\033F" + rep('m', kMessageChars132 + 1));
  EXPECT_EQ(text_of(wide.group->state().message_text), rep('m', kMessageChars132));
  EXPECT_EQ(wide.row(1), "m");
}

TEST(TelevideoLimits, HostStatusTextEndsAtTheColumns) {
  Harness h(kTypeWyse);
  h.feed("\033f" + rep('s', 82));
  EXPECT_EQ(text_of(h.group->state().host_status_text), rep('s', 80));
  EXPECT_EQ(h.row(1), "ss");
  Harness cr(kTypeWyse);
  cr.feed("\033fhello\rX");
  EXPECT_EQ(text_of(cr.group->state().host_status_text), "hello" + rep(' ', 75));
  EXPECT_EQ(cr.row(1), "X");
}

TEST(TelevideoLimits, ProgrammedKeyTextEndsAtSixtyThreeBytes) {
  Harness h(kType950);
  h.feed("\033|1x" + rep('k', kProgramKeyMaxChars + 2) + "\031");
  EXPECT_EQ(text_of(h.group->state().program_keys[1]), rep('k', kProgramKeyMaxChars));
  EXPECT_EQ(h.row(1), "kk");  // what follows an over-long text is ordinary input
  Harness all(kType950);
  all.feed("\033|2xkey\031\033| A");  // a space empties every key: nothing more is read
  EXPECT_EQ(text_of(all.group->state().program_keys[2]), "");
  EXPECT_EQ(all.row(1), "A");
}

TEST(TelevideoLimits, WyseKeyTextAndLabelSlotsAreBounded) {
  Harness key(kTypeWyse);
  key.feed("\033z@" + rep('k', kProgramKeyMaxChars + 1));
  EXPECT_EQ(text_of(key.group->state().program_keys[1]), rep('k', kProgramKeyMaxChars));
  EXPECT_EQ(key.row(1), "k");
  Harness label(kTypeWyse);
  label.feed("\033z0HELP\rX\033z1ABCDEFGHIJK");
  EXPECT_EQ(text_of(label.group->state().label_line_unshifted).substr(0, 20), "HELP      ABCDEFGHI ");  // 9-character slots
  EXPECT_EQ(label.row(1), "XJK");
  // Slots 13 to 15 end beyond the 132-cell line in 80 columns: they are not written.
  Harness far(kTypeWyse);
  far.feed("\033z=" + rep('x', 9) + "\033z?" + rep('y', 9) + "\033z]" + rep('z', 9));
  EXPECT_EQ(text_of(far.group->state().label_line_unshifted), rep(' ', 132));
  EXPECT_EQ(text_of(far.group->state().label_line_shifted), rep(' ', 132));
  EXPECT_FALSE(far.group->state().shifted_labels_present);
  EXPECT_EQ(far.row(1), "");
  Harness other(kTypeWyse);
  other.feed("\033z!Y");  // a selector without a target ends the sequence
  EXPECT_EQ(other.row(1), "Y");
}

// ---- Abandoned sequences --------------------------------------------------------------------

TEST(TelevideoTimeouts, ReadAtOnceSequenceDroppedAfterThreeSeconds) {
  Harness h(kType955);
  h.feed("\033[5");
  h.now += kWaitByteTimeoutMs + 1;
  h.feed("BX");
  EXPECT_EQ(h.row(1), "BX");  // the late byte is ordinary input
  EXPECT_EQ(h.log().abandoned_count, 1u);
}

TEST(TelevideoTimeouts, ByteJustInTimeContinuesTheSequence) {
  Harness h(kType955);
  h.feed("\033[5");
  h.now += kWaitByteTimeoutMs;
  h.feed(";");
  h.now += kWaitByteTimeoutMs;
  h.feed("3H");
  EXPECT_EQ(h.context->cursor_row, 5);
  EXPECT_EQ(h.context->cursor_col, 3);
  EXPECT_EQ(h.log().abandoned_count, 0u);
}

TEST(TelevideoTimeouts, DelDoesNotKeepASequenceAlive) {
  Harness h(kType955);
  h.feed("\033[5");
  h.now += kWaitByteTimeoutMs;
  h.feed("\177");  // skipped by the read, and not a sign of life
  h.now += 2;
  h.feed("B");
  EXPECT_EQ(h.row(1), "B");
}

TEST(TelevideoTimeouts, ExpireDropsWithoutNewData) {
  Harness h(kTypeWyse);
  h.feed("\033a5R");
  h.group->expire(*h.context);
  EXPECT_FALSE(h.hooks->in_ground(*h.context));
  h.now += kWaitByteTimeoutMs + 1;
  h.group->expire(*h.context);
  EXPECT_TRUE(h.hooks->in_ground(*h.context));
  h.feed("10C");
  EXPECT_EQ(h.row(1), "10C");
}

TEST(TelevideoTimeouts, SequencesTakenOneByteAtATimeWait) {
  Harness h(kType925);
  h.feed("\033=");
  h.now += 10 * kWaitByteTimeoutMs;
  h.feed("$");
  h.now += 10 * kWaitByteTimeoutMs;
  h.feed("$X");
  EXPECT_EQ(h.context->cursor_row, 5);
  EXPECT_EQ(h.row(5), "    X");
}

// ---- Drain budget ---------------------------------------------------------------------------

TEST(EmulationBudget, DrainsAtMostBudgetPlusOneBytesPerCall) {
  Harness h(kType925);
  for (int i = 0; i < 2500; ++i) h.source.pending.push_back('x');
  auto shown = [&] { return std::count(h.copied.begin(), h.copied.end(), 'x'); };
  EXPECT_TRUE(h.hooks->process_host_input(*h.context));
  EXPECT_EQ(shown(), kDefaultByteBudget + 1);
  EXPECT_TRUE(h.hooks->process_host_input(*h.context));
  EXPECT_FALSE(h.hooks->process_host_input(*h.context));
  EXPECT_EQ(shown(), 2500);
}

TEST(EmulationBudget, StopsWhenTheScriptMatches) {
  Harness h(kType925);
  h.group->state().services.script_match = [](uint8_t b) { return b == '!'; };
  for (char c : std::string("ab!cd")) h.source.pending.push_back(static_cast<uint8_t>(c));
  EXPECT_TRUE(h.hooks->process_host_input(*h.context));
  EXPECT_EQ(h.row(1), "ab!");
  EXPECT_FALSE(h.hooks->process_host_input(*h.context));
  EXPECT_EQ(h.row(1), "ab!cd");
}

// Every family offers the waiting script each byte it takes, ends its pass at the byte that
// completes the wait, and takes runs again once the matcher is gone.
TEST(EmulationBudget, EveryFamilyOffersEachByteToTheScriptMatcher) {
  const std::pair<uint32_t, const char*> families[] = {
      {kType925, "Televideo"}, {kTypeWyse, "Wyse"}, {13, "Viewpoint"}, {5, "ADM"}, {4, "HP"}, {0, "Data General"}};
  for (const auto& [type, name] : families) {
    SCOPED_TRACE(name);
    Harness h(type);
    std::string seen;
    h.hooks->set_script_match([&seen](uint8_t b) {
      seen.push_back(static_cast<char>(b));
      return b == '!';
    });
    for (char c : std::string("ab!cd")) h.source.pending.push_back(static_cast<uint8_t>(c));
    EXPECT_TRUE(h.hooks->process_host_input(*h.context));
    EXPECT_EQ(seen, "ab!");
    EXPECT_EQ(rx_waiting(*h.context).size(), 2u);
    h.hooks->set_script_match({});
    EXPECT_FALSE(h.hooks->process_host_input(*h.context));
    flush_damage(*h.context);
    EXPECT_EQ(seen, "ab!");
    EXPECT_EQ(h.row(1), "ab!cd");
  }
}

// ---- Unknown and handed-on sequences --------------------------------------------------------

TEST(TelevideoSink, UnknownPairsAreRecorded) {
  Harness h(kType950);
  h.feed("\033J\033V");  // "V" exists, but not for the 950
  EXPECT_EQ(h.log().unknown_count, 2u);
  EXPECT_EQ(h.log().last_unknown[1], 'V');
  Harness hz(kTypeHazeltine);
  hz.feed("~Q");
  EXPECT_EQ(hz.log().unknown_count, 1u);
  EXPECT_EQ(hz.log().last_unknown[0], '~');
}

TEST(TelevideoSink, ReportCommandsConsumeTheirBytes) {
  struct Consumed {
    uint32_t type;
    std::string input;
    std::string sent;
  };
  const std::vector<Consumed> cases = {
      {kType925, "\033?", "  \r"},
      {kType955, "\033H~\042\043", ""},
      {kType955, "\033H\045\043", ""},
      {kTypeZentec, "~\005", std::string("\0\0\r", 3)},
  };
  for (const Consumed& c : cases) {
    SCOPED_TRACE(c.input);
    Harness h(c.type);
    h.feed(c.input + "Z");
    EXPECT_EQ(h.sent_text(), c.sent);
    EXPECT_EQ(h.context->cell_at(1, 1).ch, 'Z');  // a box leaves the cursor where it was
    EXPECT_EQ(h.context->cursor_col, 2);
  }
}

}  // namespace
}  // namespace kivra::testing
