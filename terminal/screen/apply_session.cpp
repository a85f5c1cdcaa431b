/*
 * Turns the session record into the terminal context's starting state. apply_session runs the
 * steps, with helpers for the feature bits, the emulation, the Telnet settings and the codes that
 * map to an attribute or a connection kind. Some steps read what earlier ones stored in the
 * context: the column count needs wide_mode, and the two current colours need the finished colour
 * slots. The record is only read.
 */
#include "terminal/screen/apply_session.h"

#include <array>
#include <string_view>

#include "terminal/screen/font_rings.h"
#include "common/emulation_types.h"
#include "terminal/screen/palette.h"
#include "terminal/screen/screen_ops.h"

namespace kivra {
namespace {

// Yields exactly 0 or 1. Storing the masked value itself in a uint8_t would lose masks above bit
// 7: 0x100 would become 0.
uint8_t flag(uint32_t bits, uint32_t mask) { return (bits & mask) != 0 ? 1 : 0; }

void apply_features(TerminalContext& context, uint32_t features) {
  // Where a setting has a `_default` twin, both start with the session's value, so the twin still
  // holds it after the current one changes.
  context.auto_wrap = context.auto_wrap_default = flag(features, kFeatureAutoWrap);
  context.scroll_mode = context.scroll_mode_default = flag(features, kFeatureScroll);
  context.ack_mode = flag(features, kFeatureAckMode);
  context.auto_lf = flag(features, kFeatureAutoLf);
  // "Strip bit 8" is read from the record by the receive side.
  context.wyse60_attributes = context.wyse60_attributes_default = flag(features, kFeatureWyse60Attr);
  context.cr_to_crlf = flag(features, kFeatureCrToCrLf);
  context.hazeltine_tilde_off = flag(features, kFeatureHazeltineEsc);
  context.local_echo = flag(features, kFeatureLocalEcho);
}

void apply_emulation(TerminalContext& context, const SessionSettings& settings) {
  // Has to come first: the lines below copy the family, model and variant out of
  // context.emulation, and the blank cell depends on the family.
  select_emulation(context.emulation, settings.EmulationType, settings.TermID);
  context.emulation_family = context.emulation.family;
  context.televideo_model = context.emulation.televideo_model;
  context.hazeltine_variant = context.emulation.hazeltine_variant;
  // Blank cells carry attribute 0 in these two families and kAttrLow in the others.
  bool zero_blank = context.emulation_family == EmulationFamily::Hp ||
                    context.emulation_family == EmulationFamily::DataGeneral;
  context.blank_cell = Cell{' ', zero_blank ? uint8_t{0} : kAttrLow};
}

void apply_telnet(TerminalContext& context, const SessionSettings& settings) {
  // Cleared first, since the loop appends. At most kSessionStringMax units are taken, each reduced
  // to its low byte, which leaves ASCII unchanged.
  context.telnet.host_address.clear();
  for (char16_t unit : std::u16string_view(settings.HostAddress).substr(0, kSessionStringMax)) {
    context.telnet.host_address.push_back(static_cast<char>(unit & 0xFF));
  }
  context.telnet.send_nul = settings.SendNUL != 0;
  context.telnet.wireless = settings.Wireless != 0;
  context.telnet.private_network = settings.PrivateNetwork != 0;
}

}  // namespace

uint8_t protect_attribute_for(uint32_t protect_mode_attr) {
  constexpr std::array<uint8_t, 5> kProtectAttributes = {0x00, kAttrLow, kAttrBlink, kAttrInverse, kAttrUnderline};
  // The value is unsigned, so the upper bound alone protects the index: 3 picks kAttrInverse,
  // while 5 is past the end and gives 0, the same as mode 0.
  return protect_mode_attr < kProtectAttributes.size() ? kProtectAttributes[protect_mode_attr] : 0;
}

ConnectionKind connection_kind_for(uint32_t comm_type) {
  switch (comm_type) {
    case 1:
      return ConnectionKind::Modem;
    case 2:
      return ConnectionKind::Telnet;
    default:
      return ConnectionKind::DirectSerial;
  }
}

void apply_session(TerminalContext& context, const SessionSettings& settings) {
  // A Columns value other than 0 means wide. Current and previous mode start equal, so no change
  // of mode is recorded at the start.
  context.wide_mode = context.wide_mode_previous = settings.Columns != 0 ? 1 : 0;
  apply_features(context, settings.UserFeatures);
  context.block_term = settings.BlockTerm != 0 ? 1 : 0;
  // Only the low byte counts: 0x010D is stored as 0x0D.
  context.line_term = static_cast<uint8_t>(settings.LineTerm & 0xFF);
  context.protect_attribute = protect_attribute_for(settings.ProtectModeAttr);
  context.draw.remap_blink = (settings.ColorRemap & kRemapBlink) != 0;
  context.draw.remap_underline = (settings.ColorRemap & kRemapUnderline) != 0;
  apply_emulation(context, settings);
  context.rows = kScreenRows;
  // Reads the wide_mode set above: kRowCells columns when wide, otherwise 80.
  context.set_columns(context.wide_mode != 0 ? kRowCells : 80);
  // A stored size of 0 stands for no choice and takes the default; the previous size then starts
  // out the same.
  context.draw.font_size = settings.FontSize == 0 ? kDefaultFontSize : static_cast<int>(settings.FontSize);
  context.draw.font_size_previous = context.draw.font_size;
  apply_telnet(context, settings);
  context.connection_kind = connection_kind_for(settings.CommType);
  context.draw.colour_slots = build_colour_slots(settings);
  // Both colours are looked up in the slots built just above, so that line must stay first. Text
  // starts in the High colour on the Back colour.
  context.draw.text_colour = slot(context.draw.colour_slots, ColourSlot::High);
  context.draw.back_colour = slot(context.draw.colour_slots, ColourSlot::Back);
  context.text_send.char_delay_ms = settings.TransferCharDelay;
  context.text_send.line_delay_ms = settings.TransferLineDelay;
  context.text_send.pace_flag = settings.TransferPaceFlag != 0;
  context.text_send.pace_char = static_cast<uint8_t>(settings.TransferPaceChar & 0xFF);
  context.print_pass_through = settings.PrintPassThru != 0 ? 1 : 0;
  context.scrollback_limit = settings.ScrollbackLimit;
}

}  // namespace kivra
