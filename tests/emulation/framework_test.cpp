// The framework: hook installation per family, the lead-in, the reset, the answerback, the
// status-line indications and the seams to the rest of the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "terminal/emulation/framework.h"
#include "terminal/screen/renderer.h"
#include "tests/support/emulation_harness.h"
#include "tests/support/recording_canvas.h"

namespace kivra::testing {
namespace {

// Builds terminals of different emulation types and checks how each one starts, resets, answers
// the host and reaches the services around it. Most tests construct a Harness from a type number
// and feature bits, feed it host bytes, then compare the replies, rows, status cells or service
// calls it recorded. Feature bits and the answerback text go in at construction, so a different
// setting needs a new Harness. Session-wide fields are read through context, and fields of the
// TeleVideo group through group->state(); a host command may change both.
std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(EmulationFramework, HooksAndLeadInPerType) {
  for (uint32_t type = 0; type < kEmulationTypeCount; ++type) {
    // Each type is built with and without the Hazeltine escape feature, because that bit changes
    // the expected lead-in for the Hazeltine family and must leave the others at ESC.
    for (bool hazeltine_esc : {false, true}) {
      SCOPED_TRACE("type " + std::to_string(type) + (hazeltine_esc ? " with Hzltn esc" : ""));
      Harness h(type, kDefaultFeatures | (hazeltine_esc ? kFeatureHazeltineEsc : 0u));
      bool group = is_televideo_group(h.context->emulation_family);
      EXPECT_NE(h.hooks, nullptr);
      EXPECT_EQ(h.context->hooks, h.hooks);
      // The lead-in is tilde (126) only for the Hazeltine family with the feature off; every other
      // type in the group expects ESC (27).
      bool tilde = h.context->emulation_family == EmulationFamily::Hazeltine && !hazeltine_esc;
      // The lead-in is kept in the group's state, so types outside the group are checked only for
      // having hooks that the context also points to.
      if (group) {
        EXPECT_EQ(h.group->state().lead_in, tilde ? 126 : 27);
      }
    }
  }
}

// Each field is set to the opposite of what installation must leave, so a field the reset misses
// keeps its wrong value and fails. Expected values come from the settings where there is one: the
// Wyse 60 feature bit gives wyse60_attributes 1, and column setting 1 gives 132 columns although
// the context was changed to 80.
TEST(EmulationFramework, InstallResetsTheGroupState) {
  SessionSettings settings;
  settings.EmulationType = kTypeWyse;
  settings.UserFeatures = kFeatureWyse60Attr;
  settings.Columns = 1;
  auto context = create_terminal_context(settings, nullptr);
  context->block_mode = 1;
  context->wyse60_attributes = 0;
  context->current_attribute = kAttrInverse;
  context->tab_stops[1] = 0;
  context->columns = 80;
  auto hooks = install_hooks(*context);
  EXPECT_EQ(context->block_mode, 0);
  EXPECT_EQ(context->wyse60_attributes, 1);
  EXPECT_EQ(context->current_attribute, 0);
  EXPECT_EQ(context->tab_stops[1], 1);
  EXPECT_EQ(context->columns, 132);  // the column mode is applied again
}

// The group starts with its text areas full of spaces and nothing programmed, and the 955's
// reset command brings its own fields back to that.
TEST(EmulationFramework, TheGroupsOwnFieldsStartAndResetTogether) {
  auto spaces_then_nul = [](const auto& line, size_t spaces) {
    return line.size() == spaces + 1 && line.back() == 0 &&
           std::all_of(line.begin(), line.end() - 1, [](uint8_t b) { return b == ' '; });
  };
  Harness h(kType955);
  TelevideoState& state = h.group->state();
  EXPECT_TRUE(spaces_then_nul(state.host_status_text, 132));
  EXPECT_TRUE(spaces_then_nul(state.label_line_unshifted, 132));
  EXPECT_TRUE(spaces_then_nul(state.label_line_shifted, 132));
  EXPECT_TRUE(spaces_then_nul(state.message_text, 84));
  // The key table has 33 entries of 64 bytes each, and the reset must clear their contents, as the
  // check of entry 5 shows further down.
  EXPECT_EQ(state.program_keys.size(), 33u);
  EXPECT_EQ(state.program_keys[0].size(), 64u);
  EXPECT_EQ(state.fill_char, ' ');
  EXPECT_TRUE(state.attribute_to_page_end);

  state.mark_start = {3, 4};
  state.function_key_offset = 16;
  state.fill_char = '*';
  state.attribute_to_page_end = false;
  state.print_mode = 2;
  state.newline_on_cr = true;
  state.program_keys[5][0] = 'x';
  // These two belong to the shared context and not to the group's state; the same reset command
  // has to restore both places.
  h.context->block_mode = 1;
  h.context->current_attribute = kAttrInverse;
  state.print_mode = 0;  // print-only would take the reset command itself
  h.feed("\033~0");
  EXPECT_EQ(state.mark_start.row, 0);
  EXPECT_EQ(state.function_key_offset, 0);
  EXPECT_EQ(state.fill_char, ' ');
  EXPECT_TRUE(state.attribute_to_page_end);
  EXPECT_FALSE(state.newline_on_cr);
  EXPECT_EQ(state.program_keys[5][0], 0);
  EXPECT_EQ(h.context->block_mode, 0);
  EXPECT_EQ(h.context->current_attribute, 0);
}

// Leaving block mode must bring back the session's own echo setting. Running with the feature on
// and off tells a real restore from code that merely clears the flag: with echo on, the value
// after ESC C has to be 1.
TEST(EmulationFramework, ConversationModeRestoresTheSessionsLocalEcho) {
  for (bool echo : {false, true}) {
    Harness h(kTypeWyse, kDefaultFeatures | (echo ? kFeatureLocalEcho : 0u));
    h.feed("\033B");
    EXPECT_EQ(h.context->local_echo, 1);  // block mode echoes
    h.feed("\033C");
    EXPECT_EQ(h.context->local_echo, echo ? 1 : 0);
  }
}

// The switch to 132 columns records the mode it came from: wide_mode becomes 1 and
// wide_mode_previous keeps the earlier 0.
TEST(EmulationFramework, ColumnSwitchKeepsThePreviousMode) {
  Harness h(kType955);
  h.feed("\033[3h");
  EXPECT_EQ(h.context->columns, 132);
  EXPECT_EQ(h.context->wide_mode, 1);
  EXPECT_EQ(h.context->wide_mode_previous, 0);
}

TEST(EmulationFramework, StratusV102BehavesAsTelevideo955) {
  // An octal escape takes at most three digits, so \0332 is ESC followed by the character 2, and
  // \2332J is the single byte 0x9B, the 8-bit form of CSI, followed by 2J. The stream mixes plain
  // text, ESC commands and both CSI forms.
  const std::string stream = "AB\033[5;10HX\0332\033e*\033[J\033[3A\033G4Y\2332J\033]" + std::string(61, 'z') + "Q";
  Harness stratus(kTypeStratus);
  Harness t955(kType955);
  stratus.feed(stream);
  t955.feed(stream);
  // The two terminals are compared with each other and not with a fixed picture, so a deliberate
  // change to the 955 does not break this test as long as Stratus follows it.
  EXPECT_EQ(screen_rows(stratus), screen_rows(t955));
  EXPECT_EQ(stratus.context->cursor_row, t955.context->cursor_row);
  EXPECT_EQ(stratus.context->cursor_col, t955.context->cursor_col);
  EXPECT_EQ(stratus.context->emulation.terminal_type_name, "TELEVIDEO-955");
  EXPECT_EQ(t955.context->emulation.terminal_type_name, "TELEVIDEO-955");
}

TEST(EmulationFramework, TheLineDrawingSetFollowsTheModel) {
  // The temporary Harness lives until the end of the full expression that reads it, so its context
  // can be used here without naming it.
  EXPECT_EQ(Harness(kType950).context->draw.glyph_set, GlyphSet::Televideo955);
  EXPECT_EQ(Harness(kTypeStratus).context->draw.glyph_set, GlyphSet::Televideo955);
  EXPECT_EQ(Harness(kType925).context->draw.glyph_set, GlyphSet::Terminal);
  EXPECT_EQ(Harness(kTypeWyse).context->draw.glyph_set, GlyphSet::Terminal);
}

TEST(EmulationFramework, ZentecAndHazeltineAnnounceHazeltine1500) {
  EXPECT_EQ(Harness(kTypeZentec).context->emulation.terminal_type_name, "HAZELTINE-1500");
  EXPECT_EQ(Harness(kTypeHazeltine).context->emulation.terminal_type_name, "HAZELTINE-1500");
}

TEST(EmulationFramework, CharactersAreDrawnOnTheCanvas) {
  // The canvas is declared before the harness that receives its address, so it is destroyed after
  // it.
  RecordingCanvas canvas;
  Harness h(kType925, kDefaultFeatures, 0, u"", &canvas);
  // The address bytes carry an offset of 32: the quote is 34, giving 2 and so row 3, and the
  // dollar sign is 36, giving 4 and so column 5.
  h.feed("Hi\r\n\033=\"$ok");
  EXPECT_EQ(canvas.picture_text(1, 1, 2), u"Hi");
  EXPECT_EQ(canvas.picture_text(3, 5, 2), u"ok");
  h.feed("\033=\"$\033T");  // erased cells are painted again, not left showing old glyphs
  EXPECT_EQ(canvas.picture_text(3, 5, 2), u"  ");
}

// ---- Answerback ----------------------------------------------------------------------------

struct AnswerbackCase {
  // This becomes the test's name suffix, so it must be unique and hold only letters, digits and
  // underscores.
  std::string name;
  std::u16string enquiry;
  // Matters only when the enquiry text is empty: the reply is then one ACK byte (6) instead of
  // nothing.
  bool ack_mode;
  std::vector<uint8_t> expected;
};

class AnswerbackBytes : public ::testing::TestWithParam<AnswerbackCase> {};

// A caret takes 64 from the character after it, in one byte: M is 77 and gives 13, while a space
// is 32 and wraps to 0xE0. A doubled caret stands for itself, and a caret with nothing after it is
// dropped. Units above 255 keep their low byte, so U+0141 is sent as 0x41.
TEST_P(AnswerbackBytes, FollowTheCaretRules) {
  const AnswerbackCase& c = GetParam();
  EXPECT_EQ(answerback_bytes(c.enquiry, c.ack_mode), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Answerback, AnswerbackBytes,
                         ::testing::Values(AnswerbackCase{"caret_m_is_cr", u"AB^M", false, {65, 66, 13}},
                                           AnswerbackCase{"caret_caret_is_caret", u"^^x", false, {'^', 'x'}},
                                           AnswerbackCase{"trailing_caret_sends_nothing", u"A^", false, {'A'}},
                                           AnswerbackCase{"caret_low_character_wraps", u"^ ", false, {0xE0}},
                                           AnswerbackCase{"wide_units_keep_low_byte", u"\u0141", false, {0x41}},
                                           AnswerbackCase{"empty_with_ack_mode", u"", true, {6}},
                                           AnswerbackCase{"empty_without_ack_mode", u"", false, {}},
                                           AnswerbackCase{"text_wins_over_ack_mode", u"Z", true, {'Z'}}),
                         [](const ::testing::TestParamInfo<AnswerbackCase>& p) { return p.param.name; });

TEST(AnswerbackOnEnq, SentByTelevideoWyseAndPcTermNotHazeltine) {
  for (const GroupType& type : group_types()) {
    SCOPED_TRACE(type.name);
    Harness h(type.type, kDefaultFeatures, 0, u"AB^M");
    h.feed("\005");
    // The member bits decide which reply is expected, so a type added to the group is covered
    // without a change here. The Hazeltine reply ignores the answerback text and counts from zero,
    // so the home position is 0, 0 and then CR.
    if ((type.member & kHazeltine) != 0) {
      // ENQ asks the Hazeltine for its cursor position instead: column 1, row 1.
      EXPECT_EQ(h.sent, (std::vector<uint8_t>{0, 0, 13}));
    } else {
      EXPECT_EQ(h.sent, bytes_of("AB\r"));
    }
  }
  // With no answerback text, Ack mode alone decides between one ACK byte and silence.
  Harness ack(kType925, kDefaultFeatures | kFeatureAckMode);
  ack.feed("\005");
  EXPECT_EQ(ack.sent, std::vector<uint8_t>{6});
  Harness silent(kType925, kDefaultFeatures);
  silent.feed("\005");
  EXPECT_TRUE(silent.sent.empty());
}

// ---- Status line ---------------------------------------------------------------------------

TEST(EmulationStatusLine, IndicationsAtTheirColumns) {
  Harness h(kTypeWyse);
  h.feed("\033B");
  // Each indication has a fixed column and width. Conv is padded to six cells so that it
  // overwrites all of Block, and switching insert mode off fills its seven cells with spaces.
  EXPECT_EQ(h.status_text(2, 6), "Block ");
  EXPECT_EQ(h.status_cell_attr(2), kAttrStatus);
  EXPECT_EQ(h.context->block_mode, 1);
  h.feed("\033C");
  EXPECT_EQ(h.status_text(2, 6), "Conv  ");
  h.feed("\033q");
  EXPECT_EQ(h.status_text(21, 7), "Insert ");
  h.feed("\033r");
  EXPECT_EQ(h.status_text(21, 7), "       ");
  h.feed("\017");  // SI locks the Wyse keyboard
  EXPECT_EQ(h.status_text(31, 13), "keyboard lock");
  EXPECT_EQ(h.context->keyboard_locked, 1);
  h.feed("\016");
  EXPECT_EQ(h.status_text(31, 13), "             ");
  EXPECT_EQ(h.context->keyboard_locked, 0);
}

TEST(EmulationStatusLine, InsertOffWritesNothingWhenNotOn) {
  Harness h(kType925);
  // A marker in the insert indication's first column shows whether ESC r touched the line; blank
  // cells could not tell a rewrite with spaces from no write at all.
  h.context->status_cell(21) = Cell{'?', 0};
  h.feed("\033r");
  EXPECT_EQ(h.status_text(21, 1), "?");
}

TEST(EmulationStatusLine, NothingWrittenWhileDisabled) {
  Harness h(kType925);
  h.context->status_line_enabled = 0;
  // The lock itself must still take effect: only the text is held back while the status line is
  // disabled.
  h.feed("\033#");
  EXPECT_EQ(h.status_text(31, 13), std::string(13, ' '));
  EXPECT_EQ(h.context->keyboard_locked, 1);
}

// ---- Seams ---------------------------------------------------------------------------------

TEST(EmulationServicesSeam, BeepPrintAndLog) {
  Harness h(kType925, kDefaultFeatures | kFeatureAckMode);
  h.feed("\007\022\024\033P\033@\033A");
  EXPECT_EQ(h.beeps, 1);
  // True marks the print log opening and false its closing. The order is compared as well as the
  // count, so two openings in a row would fail.
  EXPECT_EQ(h.print_log_events, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(h.pages_printed, 1);
  EXPECT_EQ(h.sent, std::vector<uint8_t>{6});  // the print page is acknowledged in Ack mode
}

TEST(EmulationServicesSeam, ShownBytesAndLineEndsAreCopiedOut) {
  Harness h(kType925);
  // Eighty characters fill the row exactly, and the line end is expected although nothing follows
  // the last x, so the wrap happens as the row fills and does not wait for the next character.
  h.feed("AB\r\n" + std::string(80, 'x'));
  std::string copied(h.copied.begin(), h.copied.end());
  EXPECT_EQ(copied, "AB\r\n" + std::string(80, 'x') + "\r\n");  // the wrap copies CR LF
}

TEST(EmulationServicesSeam, ZmodemStartsAfterCanB00) {
  Harness h(kType925);
  // \030 is CAN. The three characters after it belong to the start sequence, so row 1 must stay
  // empty.
  h.feed("\030B00");
  EXPECT_EQ(h.zmodem_starts, 1);
  EXPECT_EQ(h.row(1), "");
  Harness wyse(kTypeWyse);  // on the Wyse CAN is print-only mode, not the auto-start
  wyse.feed("\030B00");
  EXPECT_EQ(wyse.zmodem_starts, 0);
}

TEST(EmulationServicesSeam, RepliesToTheHost) {
  Harness pc(kTypePcTerm);
  pc.feed("\033[");
  EXPECT_EQ(pc.sent, (std::vector<uint8_t>{0, 'a'}));
  Harness t955(kType955);
  // The cursor is placed first so both reports carry known numbers. The private form answers with
  // an extra leading 0 before row 3 and column 5.
  t955.feed("\033[3;5H\033[6n\033[?6n");
  EXPECT_EQ(t955.sent_text(), "\033[3;5R\033[0;3;5R");
}

TEST(EmulationServicesSeam, FunctionKeyModeByCsiV) {
  Harness h(kType955);
  // The second parameter selects the offset: 1 gives 16 and 0 takes it back to 0.
  h.feed("\033[7;1v");
  EXPECT_EQ(h.group->state().function_key_offset, 16);
  h.feed("\033[7;0v");
  EXPECT_EQ(h.group->state().function_key_offset, 0);
}

}  // namespace
}  // namespace kivra::testing
