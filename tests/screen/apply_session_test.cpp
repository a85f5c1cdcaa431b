// apply_session: the session record copied into the context.
#include <gtest/gtest.h>

#include "terminal/screen/apply_session.h"
#include "tests/screen/screen_fixture.h"

namespace kivra::testing {
namespace {

// Checks how values of a session record arrive in a new terminal context. Each test fills in a
// SessionSettings, passes it to applied(), which creates a context without a canvas, and compares
// the resulting fields. Many inputs lie outside the expected range on purpose, to fix the fallback
// or the narrowing. The context keeps a pointer to the record, so the record has to live as long
// as the context is used.
std::unique_ptr<TerminalContext> applied(const SessionSettings& settings) {
  return create_terminal_context(settings, nullptr);
}

TEST(ApplySession, ProtectAttributeMapping) {
  // Paired by index with values: 1 gives low (0x04), 2 blink (0x01), 3 inverse (0x02) and 4
  // underline (0x08). Zero and numbers above 4 give no attribute.
  const uint8_t expected[] = {0x00, 0x04, 0x01, 0x02, 0x08, 0x00, 0x00};
  const uint32_t values[] = {0, 1, 2, 3, 4, 5, 0xFFFFFFFF};
  for (size_t i = 0; i < std::size(values); ++i) {
    SessionSettings s;
    s.ProtectModeAttr = values[i];
    EXPECT_EQ(applied(s)->protect_attribute, expected[i]) << values[i];
  }
}

TEST(ApplySession, EachUserFeatureBitReachesItsFields) {
  struct Case {
    uint32_t bit;
    // Pointers to members, so that one loop can read different fields of the context.
    std::vector<uint8_t TerminalContext::*> fields;
  };
  const Case cases[] = {
      {kFeatureAutoWrap, {&TerminalContext::auto_wrap, &TerminalContext::auto_wrap_default}},
      {kFeatureScroll, {&TerminalContext::scroll_mode, &TerminalContext::scroll_mode_default}},
      {kFeatureAckMode, {&TerminalContext::ack_mode}},
      {kFeatureAutoLf, {&TerminalContext::auto_lf}},
      {kFeatureWyse60Attr, {&TerminalContext::wyse60_attributes, &TerminalContext::wyse60_attributes_default}},
      {kFeatureCrToCrLf, {&TerminalContext::cr_to_crlf}},
      {kFeatureHazeltineEsc, {&TerminalContext::hazeltine_tilde_off}},
      {kFeatureLocalEcho, {&TerminalContext::local_echo}},
  };
  // The fields of all the cases together, so that each case can also check the fields its bit must
  // leave alone.
  std::vector<uint8_t TerminalContext::*> all;
  for (const Case& c : cases) all.insert(all.end(), c.fields.begin(), c.fields.end());
  for (const Case& c : cases) {
    SessionSettings s;
    // Just one bit is set at a time. A field that reads 1 without being listed for that bit shows
    // a mixed-up mapping.
    s.UserFeatures = c.bit;
    auto context = applied(s);
    for (auto field : all) {
      bool expected = std::find(c.fields.begin(), c.fields.end(), field) != c.fields.end();
      EXPECT_EQ((*context).*field, expected ? 1 : 0) << "bit " << c.bit;
    }
  }
}

TEST(ApplySession, CommTypeGivesTheConnectionKind) {
  struct Case {
    uint32_t comm_type;
    ConnectionKind kind;
  };
  // 0, 1 and 2 have their own kinds; numbers without one, here 3 and 7, fall back to the direct
  // serial line.
  for (Case c : {Case{0, ConnectionKind::DirectSerial}, Case{1, ConnectionKind::Modem},
                 Case{2, ConnectionKind::Telnet}, Case{3, ConnectionKind::DirectSerial},
                 Case{7, ConnectionKind::DirectSerial}}) {
    SessionSettings s;
    s.CommType = c.comm_type;
    EXPECT_EQ(applied(s)->connection_kind, c.kind) << c.comm_type;
  }
}

TEST(ApplySession, ColumnsSelectsTheColumnModeAndStride) {
  // Columns acts as a flag rather than a width: 1 gives 132 columns just as 132 does.
  for (uint32_t columns : {0u, 1u, 132u}) {
    SessionSettings s;
    s.Columns = columns;
    auto context = applied(s);
    bool wide = columns != 0;
    EXPECT_EQ(context->wide_mode, wide ? 1 : 0);
    // The previous mode starts equal to the current one, so a new context does not look as if its
    // width had just changed.
    EXPECT_EQ(context->wide_mode_previous, wide ? 1 : 0);
    EXPECT_EQ(context->columns, wide ? 132 : 80);
    // A cell takes two bytes, a character and an attribute, so 132 columns make 264 and 80 make
    // 160.
    EXPECT_EQ(context->row_bytes, wide ? 264 : 160);
    EXPECT_EQ(context->rows, 25);
  }
}

TEST(ApplySession, EmulationSelectsFamilyNameAndBlankCell) {
  struct Case {
    uint32_t type;
    const char16_t* term_id;
    EmulationFamily family;
    uint8_t televideo_model;
    uint8_t hazeltine_variant;
    uint8_t blank_attr;
    const char* name;
  };
  // Type 4 appears twice to show that a TermID replaces the terminal name but not the family. Type
  // 99 has no entry of its own and ends up as Viewpoint with an empty name.
  for (Case c : {Case{0, u"", EmulationFamily::DataGeneral, 0, 0, 0x00, "UNKNOWN"},
                 Case{4, u"", EmulationFamily::Hp, 0, 0, 0x00, "HP2392"},
                 Case{4, u"vt100", EmulationFamily::Hp, 0, 0, 0x00, "vt100"},
                 Case{7, u"", EmulationFamily::Televideo, 4, 0, 0x04, "TELEVIDEO-955"},
                 Case{14, u"", EmulationFamily::Wyse, 0, 0, 0x04, "WYSE-50"},
                 Case{15, u"", EmulationFamily::Hazeltine, 0, 1, 0x04, "HAZELTINE-1500"},
                 Case{99, u"", EmulationFamily::Viewpoint, 0, 0, 0x04, ""}}) {
    SessionSettings s;
    s.EmulationType = c.type;
    s.TermID = c.term_id;
    auto context = applied(s);
    SCOPED_TRACE(c.type);
    EXPECT_EQ(context->emulation_family, c.family);
    EXPECT_EQ(context->televideo_model, c.televideo_model);
    EXPECT_EQ(context->hazeltine_variant, c.hazeltine_variant);
    // The blank cell is a space carrying the family's attribute: 0x00 for Data General and HP,
    // 0x04 (low) for the others listed.
    EXPECT_EQ(context->blank_cell, (Cell{' ', c.blank_attr}));
    EXPECT_EQ(context->emulation.terminal_type_name, c.name);
  }
}

TEST(ApplySession, ColourSlotsTakeOutOfRangeIndexesAsBlack) {
  SessionSettings s = new_session_settings();
  // The palette has the indexes 0 to 15, so 16 is the first one past its end.
  s.ColorStatus = 16;
  s.ColorUnderline = 0xFFFFFFFF;
  auto context = applied(s);
  const ColourSlots& slots = context->draw.colour_slots;
  EXPECT_EQ(slot(slots, ColourSlot::Status), kBlack);
  EXPECT_EQ(slot(slots, ColourSlot::Underline), kBlack);
  // The slots left at their defaults must not be affected by the two bad indexes.
  EXPECT_EQ(slot(slots, ColourSlot::Back), kWhite);
  EXPECT_EQ(slot(slots, ColourSlot::High), kNavy);
  EXPECT_EQ(slot(slots, ColourSlot::HighInverse), kTeal);
  EXPECT_EQ(slot(slots, ColourSlot::LowInverse), kMaroon);
  EXPECT_TRUE(context->draw.remap_blink);
  EXPECT_FALSE(context->draw.remap_underline);
}

TEST(ApplySession, HandsOnTerminatorsTelnetTextSendPrintAndScrollback) {
  SessionSettings s;
  // Several values here are too large for their fields: 5 ends up as 1 in block_term, and 0x103 as
  // 3 in line_term.
  s.BlockTerm = 5;
  s.LineTerm = 0x103;
  s.HostAddress = u"host.example\u0141";  // narrowed to the low byte
  s.SendNUL = 1;
  // Any nonzero number would do for a flag; 2 must read as true.
  s.Wireless = 2;
  s.TransferCharDelay = 15;
  s.TransferLineDelay = 60;
  s.TransferPaceFlag = 1;
  // Only the low byte is kept: 0x10D becomes 0x0D, which is 13, the carriage return.
  s.TransferPaceChar = 0x10D;
  s.PrintPassThru = 1;
  s.ScrollbackLimit = 100;
  s.FontSize = 14;
  auto context = applied(s);
  EXPECT_EQ(context->block_term, 1);
  EXPECT_EQ(context->line_term, 3);
  // U+0141 loses its high byte and becomes 0x41, the letter A.
  EXPECT_EQ(context->telnet.host_address, "host.example\x41");
  EXPECT_TRUE(context->telnet.send_nul);
  EXPECT_TRUE(context->telnet.wireless);
  // Not set in the record, so it shows that the neighbouring Telnet flags are not copied into it.
  EXPECT_FALSE(context->telnet.private_network);
  EXPECT_EQ(context->text_send.char_delay_ms, 15u);
  EXPECT_EQ(context->text_send.line_delay_ms, 60u);
  EXPECT_TRUE(context->text_send.pace_flag);
  EXPECT_EQ(context->text_send.pace_char, 13);
  EXPECT_EQ(context->print_pass_through, 1);
  EXPECT_EQ(context->scrollback_limit, 100u);
  EXPECT_EQ(context->draw.font_size, 14);
  // Both sizes start equal; they part when the font size is changed for the first time.
  EXPECT_EQ(context->draw.font_size_previous, 14);
}

}  // namespace
}  // namespace kivra::testing
