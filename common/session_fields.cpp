/*
 * Describes the stored session values as rows of one table and answers questions about them:
 * lookup by name, which numbers a restore accepts, and the text a new session starts with. Small
 * constexpr builders set the parts a value type needs and leave the rest at the defaults; wrappers
 * then narrow a row's restore limits or change its query name. Rows refer to settings through
 * member pointers, so the table holds no session data. The lookup map is built from the table on
 * first use and points into it.
 */
#include "common/session_fields.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "common/casefold.h"
#include "common/serial_devices.h"
#include "common/text.h"

namespace kivra {

namespace {

using S = SessionSettings;

constexpr SessionField dword(std::u16string_view name, DwordMember m, uint32_t new_value,
                             uint32_t max_value = std::numeric_limits<uint32_t>::max()) {
  SessionField f;
  f.name = f.query_name = name;
  f.type = ValueType::Dword;
  f.member = m;
  f.new_number = new_value;
  f.max_number = max_value;
  return f;
}

constexpr SessionField text(std::u16string_view name, StringMember m, std::u16string_view new_value,
                            size_t max_chars = kSessionStringMax) {
  SessionField f;
  f.name = f.query_name = name;
  f.type = ValueType::String;
  f.member = m;
  f.max_chars = max_chars;
  f.new_text = new_value;
  return f;
}

// Stores the function and not its result, so the default is worked out when asked for and not when
// the table is built.
constexpr SessionField text_from(std::u16string_view name, StringMember m, std::u16string (*from)()) {
  SessionField f = text(name, m, u"");
  f.new_text_from = from;
  return f;
}

// size names the DWORD member that holds the block's length, so a binary row needs a matching
// number row: LineConfig pairs with LineConfigSz.
constexpr SessionField binary(std::u16string_view name, BinaryMember m, DwordMember size) {
  SessionField f;
  f.name = f.query_name = name;
  f.type = ValueType::Binary;
  f.member = m;
  f.size_member = size;
  return f;
}

// Sets range_max, not max_number: it narrows what a restore accepts and leaves the limit for
// reading a stored number alone.
constexpr SessionField in_range(SessionField f, uint32_t max_value) {
  f.range_max = max_value;
  return f;
}

// The row keeps a span, not a copy, so the values must outlive the table, as the namespace-scope
// arrays below do.
constexpr SessionField listed(SessionField f, std::span<const uint32_t> values) {
  f.listed = values;
  return f;
}

constexpr std::array<uint32_t, 15> kBaudRates{110,   300,   600,   1200,   2400,   4800,   9600,  14400,
                                              19200, 38400, 57600, 115200, 230400, 460800, 921600};
constexpr std::array<uint32_t, 5> kDataBits{4, 5, 6, 7, 8};
// Emulation types are table positions 0 to 15, so this has to move with kEmulationTypeCount.
constexpr uint32_t kLastEmulationType = 15;
constexpr uint32_t kLastParity = 4;
constexpr uint32_t kLastStopBits = 2;
constexpr uint32_t kLastFlowControl = 2;

// The terminal has always asked for "ScrollBackLimit"; the store ignores case, so both spellings
// reach the value kvconfig writes as "ScrollbackLimit".
constexpr SessionField terminal_spelling(SessionField f, std::u16string_view query_name) {
  f.query_name = query_name;
  return f;
}

// Scans the device folder on each call, so the answer can change as devices come and go; with none
// listed it is /dev/ttyS0.
std::u16string first_serial_device() { return utf8_to_utf16(default_serial_device()); }

// New defaults that came from the handheld's telephony service have no source here:
// CommDevName and AreaCode stay empty, Country is 1 and there is no LineConfig block.
const std::array<SessionField, kSessionFieldCount> kFields{{
    dword(u"CommType", &S::CommType, 1),
    text(u"CommDevName", &S::CommDevName, u""),
    text(u"AreaCode", &S::AreaCode, u""),
    text(u"Phone", &S::Phone, u""),
    dword(u"Country", &S::Country, 1),
    dword(u"ForceLong", &S::ForceLong, 0),
    dword(u"ForceLocal", &S::ForceLocal, 0),
    binary(u"LineConfig", &S::LineConfig, &S::LineConfigSz),
    dword(u"LineConfigSz", &S::LineConfigSz, 0, kLineConfigMax),
    text(u"HostAddress", &S::HostAddress, u""),
    text(u"TermID", &S::TermID, u"", kTermIdMax),
    dword(u"SendNUL", &S::SendNUL, 1),
    dword(u"Wireless", &S::Wireless, 0),
    dword(u"PrivateNetwork", &S::PrivateNetwork, 0),
    text(u"ScriptName", &S::ScriptName, u""),
    text(u"CommandKeyName", &S::CommandKeyName, u""),
    dword(u"FontSize", &S::FontSize, 9),
    text(u"Enquiry", &S::Enquiry, u""),
    dword(u"ColorBack", &S::ColorBack, 7),
    dword(u"ColorBlink", &S::ColorBlink, 4),
    dword(u"ColorHigh", &S::ColorHigh, 1),
    dword(u"ColorLow", &S::ColorLow, 0),
    dword(u"ColorUnderline", &S::ColorUnderline, 2),
    dword(u"ColorStatus", &S::ColorStatus, 7),
    dword(u"ColorHighInverse", &S::ColorHighInverse, 3),
    dword(u"ColorHighInverseText", &S::ColorHighInverseText, 7),
    dword(u"ColorLowInverse", &S::ColorLowInverse, 4),
    dword(u"ColorLowInverseText", &S::ColorLowInverseText, 7),
    dword(u"ColorRemap", &S::ColorRemap, 1),
    in_range(dword(u"EmulationType", &S::EmulationType, 14), kLastEmulationType),
    dword(u"ProtectModeAttr", &S::ProtectModeAttr, 0),
    dword(u"BlockTerm", &S::BlockTerm, 0),
    dword(u"LineTerm", &S::LineTerm, 0),
    dword(u"AutoScroll", &S::AutoScroll, 1),
    in_range(dword(u"Columns", &S::Columns, 0), 1),
    dword(u"UserFeatures", &S::UserFeatures, 7),
    listed(dword(u"BaudRate", &S::BaudRate, 9600), kBaudRates),
    listed(dword(u"DataBits", &S::DataBits, 8), kDataBits),
    in_range(dword(u"Parity", &S::Parity, 0), kLastParity),
    in_range(dword(u"StopBits", &S::StopBits, 0), kLastStopBits),
    in_range(dword(u"FlowControl", &S::FlowControl, 2), kLastFlowControl),
    dword(u"RawInfrared", &S::RawInfrared, 0),
    dword(u"TransferCharDelay", &S::TransferCharDelay, 15),
    dword(u"TransferLineDelay", &S::TransferLineDelay, 60),
    dword(u"TransferPaceFlag", &S::TransferPaceFlag, 0),
    dword(u"TransferPaceChar", &S::TransferPaceChar, 13),
    dword(u"KermitRcvSize", &S::KermitRcvSize, 94),
    dword(u"KermitSendSize", &S::KermitSendSize, 94),
    dword(u"KermitFeatures", &S::KermitFeatures, 3),
    terminal_spelling(dword(u"ScrollbackLimit", &S::ScrollbackLimit, 100), u"ScrollBackLimit"),
    text(u"ViewerName", &S::ViewerName, u"xdg-open"),
    dword(u"PrintFontSize", &S::PrintFontSize, 10),
    text(u"PrintFontName", &S::PrintFontName, u"Courier New"),
    dword(u"PrintPassThru", &S::PrintPassThru, 0),
    text_from(u"PrintDevName", &S::PrintDevName, &first_serial_device),
    listed(dword(u"PrintBaudRate", &S::PrintBaudRate, 9600), kBaudRates),
    listed(dword(u"PrintDataBits", &S::PrintDataBits, 8), kDataBits),
    in_range(dword(u"PrintParity", &S::PrintParity, 0), kLastParity),
    in_range(dword(u"PrintStopBits", &S::PrintStopBits, 0), kLastStopBits),
    in_range(dword(u"PrintFlowControl", &S::PrintFlowControl, 2), kLastFlowControl),
    dword(u"PrintRawInfrared", &S::PrintRawInfrared, 0),
}};

}  // namespace

std::span<const SessionField> session_fields() { return kFields; }

const SessionField* find_session_field(std::u16string_view name) {
  // Both names go in under their folded form. emplace ignores a key already present, so a row
  // whose two names fold alike gets one entry: ScrollbackLimit and ScrollBackLimit both become
  // scrollbacklimit. The row pointers stay valid because kFields has static storage and a fixed
  // size.
  static const std::unordered_map<std::u16string, const SessionField*> by_folded_name = [] {
    std::unordered_map<std::u16string, const SessionField*> map;
    for (const SessionField& f : kFields) {
      map.emplace(case_fold(f.name), &f);
      map.emplace(case_fold(f.query_name), &f);
    }
    return map;
  }();
  const auto found = by_folded_name.find(case_fold(name));
  return found == by_folded_name.end() ? nullptr : found->second;
}

bool restorable_number(const SessionField& field, uint32_t value) {
  // Both ceilings apply and the lower one decides: LineConfigSz is held to 65536 by max_number,
  // Columns to 1 by range_max. The row must be a DWORD one, as the type is not looked at and a
  // text row's open limits would let any number through.
  if (value > field.max_number || value > field.range_max) return false;
  // An empty list allows every number within the limits; for BaudRate, 9600 passes and 9601 does
  // not.
  return field.listed.empty() || std::find(field.listed.begin(), field.listed.end(), value) != field.listed.end();
}

std::u16string new_text_default(const SessionField& field) {
  // A row's function wins over its fixed text; PrintDevName is the row that has one.
  return field.new_text_from ? field.new_text_from() : std::u16string(field.new_text);
}

}  // namespace kivra
