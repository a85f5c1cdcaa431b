// The monotonic clock and the shared message boxes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "platform/ui.h"

namespace kivra {
namespace {

// Checks that successive monotonic clock readings do not decrease, and that the shared box helpers
// hand the right title, text, icon and buttons to Ui::message_box. A recording Ui stands in for a
// real one: it keeps each call in a vector, so no window opens and the test compares the calls in
// order.
TEST(Clock, NeverGoesBackwards) {
  int64_t previous = monotonic_ms();
  for (int i = 0; i < 10000; ++i) {
    const int64_t now = monotonic_ms();
    // Equal readings are fine, since many turns of the loop fall within one millisecond.
    ASSERT_GE(now, previous);
    previous = now;
  }
}

// Records every box instead of showing it.
class RecordingUi : public Ui {
 public:
  struct Box {
    std::u16string title;
    std::u16string text;
    BoxIcon icon;
    BoxButtons buttons;
  };
  BoxAnswer message_box(const std::u16string& title, const std::u16string& text, BoxIcon icon,
                        BoxButtons buttons) override {
    boxes.push_back({title, text, icon, buttons});
    // Answers at once, so a helper that asks for a box returns without waiting for a user.
    return BoxAnswer::Ok;
  }
  std::optional<std::u16string> choose_file(const FileDialogRequest&) override { return std::nullopt; }
  bool clipboard_has_text() override { return false; }
  std::u16string clipboard_text() override { return {}; }
  void set_clipboard_text(const std::u16string&) override {}

  std::vector<Box> boxes;
};

TEST(UiBoxes, WarningAndErrorBoxesHaveTheirTitlesAndTexts) {
  RecordingUi ui;
  warning_box(ui, u"Error opening file");
  warning_box(ui, u"Hello", u"Message from Host System");
  warning_box(ui, u"Loop too deep", u" ");  // a detail of one blank still adds the separator
  error_box(ui, u"Cannot connect to host");
  // Has to hold before the loop, which uses the same index for the four expected rows.
  ASSERT_EQ(ui.boxes.size(), 4u);
  const std::u16string expected[][2] = {{u"Warning", u"Error opening file"},
                                        {u"Warning", u"Hello Message from Host System"},
                                        {u"Warning", u"Loop too deep  "},
                                        {u"Error", u"Cannot connect to host"}};
  for (size_t i = 0; i < ui.boxes.size(); ++i) {
    EXPECT_EQ(ui.boxes[i].title, expected[i][0]);
    EXPECT_EQ(ui.boxes[i].text, expected[i][1]);
    // The error box carries this icon as well; only its title sets it apart from a warning.
    EXPECT_EQ(ui.boxes[i].icon, BoxIcon::Warning);  // the exclamation icon
    EXPECT_EQ(ui.boxes[i].buttons, BoxButtons::Ok);
  }
}

}  // namespace
}  // namespace kivra
