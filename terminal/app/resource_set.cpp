#include "terminal/app/resource_set.h"

namespace kivra::app {
namespace {

// EmulationType values that pick a menu of their own; every other type is the Televideo group.
constexpr uint32_t kTypeDataGeneralLast = 2;  // 0, 1, 2
constexpr uint32_t kTypeHp = 4;
constexpr uint32_t kTypeLear = 5;
constexpr uint32_t kTypeViewpoint = 13;

constexpr int kMenuAdm = 101;
constexpr int kMenuViewpoint = 102;
constexpr int kMenuTelevideo = 103;
constexpr int kMenuHp = 104;
constexpr int kMenuDataGeneral = 105;
constexpr int kNarrowOffset = 100;

}  // namespace

ResourceSet resource_set_for_width(int client_width) {
  return client_width <= kNarrowMaxWidth ? ResourceSet::Narrow : ResourceSet::Wide;
}

int menu_resource(uint32_t emulation_type, ResourceSet set) {
  int menu = kMenuTelevideo;
  if (emulation_type <= kTypeDataGeneralLast) {
    menu = kMenuDataGeneral;
  } else if (emulation_type == kTypeHp) {
    menu = kMenuHp;
  } else if (emulation_type == kTypeLear) {
    menu = kMenuAdm;
  } else if (emulation_type == kTypeViewpoint) {
    menu = kMenuViewpoint;
  }
  return set == ResourceSet::Narrow ? menu + kNarrowOffset : menu;
}

int user_button_count(std::span<const std::u16string> labels, int client_width, uint32_t emulation_type) {
  if (client_width < kUserButtonsMinWidth) return 0;
  const bool fourth_allowed = client_width >= kFourthButtonMinWidth || emulation_type == kTypeHp ||
                              emulation_type == kTypeLear || emulation_type == kTypeViewpoint;
  const int limit = fourth_allowed ? kMaxUserButtons : kMaxUserButtons - 1;
  int count = 0;
  while (count < limit && static_cast<size_t>(count) < labels.size() && !labels[static_cast<size_t>(count)].empty()) {
    ++count;
  }
  return count;
}

}  // namespace kivra::app
