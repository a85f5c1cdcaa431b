// The resource set, the menu of each emulation and the user-button rules of the command bar.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "terminal/app/resource_set.h"

namespace kivra::app {
namespace {

TEST(FrameResourceSet, NarrowAtOrBelow299Pixels) {
  EXPECT_EQ(resource_set_for_width(240), ResourceSet::Narrow);
  EXPECT_EQ(resource_set_for_width(299), ResourceSet::Narrow);
  EXPECT_EQ(resource_set_for_width(300), ResourceSet::Wide);
  EXPECT_EQ(resource_set_for_width(800), ResourceSet::Wide);
}

TEST(FrameResourceSet, MenuOfEveryEmulationType) {
  // Types 0..15: DG 210, 410, 450, Hazeltine, HP, Lear, PC-Term, Stratus, Televideo 910..955,
  // Viewpoint, Wyse 50, Zentec. Out-of-table types take the Televideo group's menu.
  const std::array<int, 17> wide = {105, 105, 105, 103, 104, 101, 103, 103, 103,
                                    103, 103, 103, 103, 102, 103, 103, 103};
  for (uint32_t type = 0; type < wide.size(); ++type) {
    EXPECT_EQ(menu_resource(type, ResourceSet::Wide), wide[type]) << "type " << type;
    EXPECT_EQ(menu_resource(type, ResourceSet::Narrow), wide[type] + 100) << "type " << type;
  }
}

struct ButtonCase {
  int width;
  uint32_t type;
  int labels;  // how many leading labels are set
  int expected;
};

TEST(FrameUserButtons, WidthAndEmulationRules) {
  const ButtonCase cases[] = {
      {240, 14, 4, 0},  // narrow screens get none
      {374, 4, 4, 0},   // below 375 none, even for HP
      {375, 14, 4, 3},  // the fourth needs 520 ...
      {480, 14, 4, 3},
      {519, 14, 4, 3},
      {520, 14, 4, 4},
      {480, 4, 4, 4},   // ... or an HP, Lear or Viewpoint session
      {480, 5, 4, 4},
      {480, 13, 4, 4},
      {480, 0, 4, 3},   // Data General is not among them
      {800, 14, 2, 2},
      {800, 14, 0, 0},
  };
  for (const ButtonCase& c : cases) {
    std::array<std::u16string, 4> labels;
    for (int i = 0; i < c.labels; ++i) labels[static_cast<size_t>(i)] = u"Key";
    EXPECT_EQ(user_button_count(labels, c.width, c.type), c.expected)
        << "width " << c.width << " type " << c.type << " labels " << c.labels;
  }
}

TEST(FrameUserButtons, AnEmptyLabelEndsTheRow) {
  const std::array<std::u16string, 4> labels = {u"Logon", u"", u"Menu", u"Exit"};
  EXPECT_EQ(user_button_count(labels, 800, 14), 1);
}

}  // namespace
}  // namespace kivra::app
