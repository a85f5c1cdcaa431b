/*
 * Turns a numeric emulation type into family, sub-models and terminal-type name by using the
 * number as a position in a fixed table, with a non-empty terminal id overriding the name.
 */
#include "common/emulation_types.h"

#include <array>

namespace kivra {
namespace {

using F = EmulationFamily;
// A row's position is the stored type number, so rows must not be reordered or inserted in the
// middle: type 14, the new-session default, is Wyse50 and 15 is Zentec.
constexpr std::array<EmulationType, kEmulationTypeCount> kTypes = {{
    {u"DataGeneral210", F::DataGeneral, 0, 0, 2, "UNKNOWN"},
    {u"DataGeneral410", F::DataGeneral, 0, 0, 7, "UNKNOWN"},
    {u"DataGeneral450", F::DataGeneral, 0, 0, 9, "UNKNOWN"},
    {u"Hazeltine", F::Hazeltine, 0, 0, 0, "HAZELTINE-1500"},
    {u"Hewlett-Packard", F::Hp, 0, 0, 0, "HP2392"},
    {u"Lear", F::Adm, 0, 0, 0, "LSI-ADM-5"},
    {u"PcTerm", F::PcTerm, 0, 0, 0, "UNKNOWN"},
    {u"StratusV102", F::Televideo, 4, 0, 0, "TELEVIDEO-955"},
    {u"Televideo910", F::Televideo, 0, 0, 0, "TELEVIDEO-910"},
    {u"Televideo920", F::Televideo, 1, 0, 0, "TELEVIDEO-920"},
    {u"Televideo925", F::Televideo, 2, 0, 0, "TELEVIDEO-925"},
    {u"Televideo950", F::Televideo, 3, 0, 0, "TELEVIDEO-950"},
    {u"Televideo955", F::Televideo, 4, 0, 0, "TELEVIDEO-955"},
    {u"Viewpoint", F::Viewpoint, 0, 0, 0, "ADDS-VIEWPOINT-60"},
    {u"Wyse50", F::Wyse, 0, 0, 0, "WYSE-50"},
    {u"Zentec", F::Hazeltine, 0, 1, 0, "HAZELTINE-1500"},
}};

}  // namespace

const EmulationType* emulation_type(uint32_t type) {
  return type < kTypes.size() ? &kTypes[type] : nullptr;
}

void select_emulation(EmulationSelection& selection, uint32_t type, std::u16string_view term_id) {
  if (const EmulationType* row = emulation_type(type)) {
    selection.family = row->family;
    selection.televideo_model = row->televideo_model;
    selection.hazeltine_variant = row->hazeltine_variant;
    selection.dg_model = row->dg_model;
    selection.terminal_type_name = std::string(row->terminal_type_name);
  }
  if (!term_id.empty()) {
    std::string name;
    // substr stops at the end of a shorter id, so 31 is only an upper limit. Keeping the low byte
    // turns U+0141 into 0x41, 'A'.
    for (char16_t unit : term_id.substr(0, kTerminalTypeNameMax)) {
      name.push_back(static_cast<char>(unit & 0xFF));
    }
    selection.terminal_type_name = name;
  }
}

}  // namespace kivra
