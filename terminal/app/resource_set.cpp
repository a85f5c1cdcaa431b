/*
 * Picks the frame's resources from its client width and emulation type. Menu and button choices
 * both go through family_of, so an unknown type is treated alike in each.
 */
#include "terminal/app/resource_set.h"

#include "common/emulation_types.h"

namespace kivra::app {
namespace {

constexpr int kMenuAdm = 101;
constexpr int kMenuViewpoint = 102;
constexpr int kMenuTelevideo = 103;
constexpr int kMenuHp = 104;
constexpr int kMenuDataGeneral = 105;
// Added to a wide menu's number to get its narrow twin: HP is 104 wide and 204 narrow.
constexpr int kNarrowOffset = 100;

// The family of an EmulationType; a type outside the table counts as the Televideo group.
EmulationFamily family_of(uint32_t emulation_type) {
  const EmulationType* row = kivra::emulation_type(emulation_type);
  return row != nullptr ? row->family : EmulationFamily::Televideo;
}

}  // namespace

ResourceSet resource_set_for_width(int client_width) {
  // The limit itself is narrow: 299 gives the narrow set, 300 the wide one.
  return client_width <= kNarrowMaxWidth ? ResourceSet::Narrow : ResourceSet::Wide;
}

// Data General, HP, ADM and Viewpoint have a menu of their own; the Televideo group shares one.
int menu_resource(uint32_t emulation_type, ResourceSet set) {
  int menu = kMenuTelevideo;
  switch (family_of(emulation_type)) {
    case EmulationFamily::DataGeneral: menu = kMenuDataGeneral; break;
    case EmulationFamily::Hp: menu = kMenuHp; break;
    case EmulationFamily::Adm: menu = kMenuAdm; break;
    case EmulationFamily::Viewpoint: menu = kMenuViewpoint; break;
    default: break;
  }
  return set == ResourceSet::Narrow ? menu + kNarrowOffset : menu;
}

// With four labels at width 400, a Televideo session gets 3 buttons and an HP session 4; at 374
// both get none.
int user_button_count(std::span<const std::u16string> labels, int client_width, uint32_t emulation_type) {
  if (client_width < kUserButtonsMinWidth) return 0;
  const EmulationFamily family = family_of(emulation_type);
  const bool fourth_allowed = client_width >= kFourthButtonMinWidth || family == EmulationFamily::Hp ||
                              family == EmulationFamily::Adm || family == EmulationFamily::Viewpoint;
  const int limit = fourth_allowed ? kMaxUserButtons : kMaxUserButtons - 1;
  int count = 0;
  // The size test must precede the indexing, as fewer than four labels may be given. The first
  // empty label ends the count, so "A", "", "C" gives 1.
  while (count < limit && static_cast<size_t>(count) < labels.size() && !labels[static_cast<size_t>(count)].empty()) {
    ++count;
  }
  return count;
}

}  // namespace kivra::app
