// The sixteen emulation types and what each selects: family, sub-model, terminal-type name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivra {

enum class EmulationFamily : uint8_t {
  Viewpoint = 0,
  Televideo = 1,
  Wyse = 2,
  Hazeltine = 3,  // Hazeltine 1500 or Zentec
  Adm = 4,
  PcTerm = 5,
  Hp = 6,
  DataGeneral = 7,
};

inline constexpr size_t kTerminalTypeNameMax = 31;

struct EmulationType {
  std::u16string_view manager_name;  // as the session manager lists it
  EmulationFamily family;
  uint8_t televideo_model;    // 0 = 910, 1 = 920, 2 = 925, 3 = 950, 4 = 955
  uint8_t hazeltine_variant;  // 0 = Hazeltine 1500, 1 = Zentec
  uint8_t dg_model;           // 2, 7 or 9 for the Data General family
  std::string_view terminal_type_name;
};

inline constexpr size_t kEmulationTypeCount = 16;
const EmulationType* emulation_type(uint32_t type);  // nullptr outside 0..15

struct EmulationSelection {
  EmulationFamily family = EmulationFamily::Viewpoint;
  uint8_t televideo_model = 0;
  uint8_t hazeltine_variant = 0;
  uint8_t dg_model = 0;
  std::string terminal_type_name;  // at most 31 bytes
};

// Fills `selection` from EmulationType and TermID. A type outside the table leaves the family
// and name as they were; a non-empty TermID (low byte of each unit, cut to 31) replaces the name.
void select_emulation(EmulationSelection& selection, uint32_t type, std::u16string_view term_id);

// The Televideo group: families 1, 2, 3 and 5 share one hook set.
constexpr bool is_televideo_group(EmulationFamily f) {
  return f == EmulationFamily::Televideo || f == EmulationFamily::Wyse || f == EmulationFamily::Hazeltine ||
         f == EmulationFamily::PcTerm;
}

}  // namespace kivra
