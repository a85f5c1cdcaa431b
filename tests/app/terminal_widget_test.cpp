// The terminal widget: received-data messages, the scroll bars of the view, resizing and focus.
#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "tests/support/app_test_support.h"
#include "common/session_io.h"
#include "platform/qt/qt_poster.h"
#include "terminal/app/terminal_widget.h"
#include "terminal/receive/receive_path.h"
#include "terminal/screen/emulation_hooks.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"

namespace kivra::app {
namespace {

using testing::pump_until;

// A family whose parser takes one received byte per turn and asks for another turn while
// bytes remain.
class CountingHooks final : public EmulationHooks {
 public:
  int calls = 0;
  // Returns true while bytes remain, so the count shows how many turns the widget really gave:
  // with 4 bytes, calls 1 to 3 return true and the fourth returns false.
  bool process_host_input(TerminalContext& context) override {
    ++calls;
    uint8_t byte = 0;
    // Takes exactly one byte and drops its value; without it the input would never run out and
    // each call would ask for another turn.
    rx_next_byte(context, byte);
    return rx_available(context) > 0;
  }
  void process_key(TerminalContext&, int, int, bool, bool, bool, bool) override {}
  void display_char(TerminalContext&, uint8_t) override {}
  void keyboard_char(TerminalContext&, int) override {}
  void set_script_match(ScriptMatch) override {}
};

class AppTerminalWidgetTest : public ::testing::Test {
 protected:
  AppTerminalWidgetTest() : widget(settings, ui), poster(&widget, nullptr) {
    settings.name = u"Widget";
    widget.resize(900, 700);
    widget.show();
  }

  // Dereferences the widget's context without a check, so each test first asserts that
  // create_context succeeded.
  TerminalContext& context() { return *widget.context(); }
  // Received bytes waiting in the host input buffer, as the receive path leaves them.
  void waiting_bytes(int count) {
    // Sets only the counters, not the bytes in the buffer, because CountingHooks never looks at a
    // value.
    context().input_pos = 0;
    context().input_size = count;
  }
  // Resizes the widget so that `rows` full rows and 40 columns fit into its drawing area.
  void fit(int rows) {
    // What the frame and scroll bars take from the widget's size. Adding it back makes the
    // viewport itself get the wanted size.
    const QSize chrome = widget.size() - widget.viewport()->size();
    // The width is 41 cells plus 2 pixels for 40 visible columns, while the height needs no extra
    // cell: 10 rows take 10 cell heights plus 2 pixels. The cell sizes come from the context, so
    // it must exist first.
    widget.resize(chrome + QSize(context().draw.cell_width * 41 + 2, context().draw.cell_height * rows + 2));
  }

  SessionSettings settings = new_session_defaults();
  testing::RecordingUi ui;
  // Declared after settings and ui, which its constructor takes, and before poster, which takes
  // its address; members are built in this order and destroyed in reverse.
  TerminalWidget widget;
  qt::QtPoster poster;
  CountingHooks hooks;
};

TEST_F(AppTerminalWidgetTest, DataArrivedDrainsInBatchesUntilNothingWaits) {
  ASSERT_TRUE(widget.create_context(poster));
  context().hooks = &hooks;
  waiting_bytes(4);
  // A single post for four bytes: the other three turns must come from the widget itself.
  poster.post(UserMessage::DataArrived, 0, 1);
  ASSERT_TRUE(pump_until([this] { return hooks.calls == 4; }));
  // Delivers whatever is still queued, so a surplus fifth turn would show in the count below.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(hooks.calls, 4);  // one per message; the fourth found nothing more
}

TEST_F(AppTerminalWidgetTest, DataArrivedWaitsWhileATransferRunsOrWithoutTheDataFlag) {
  ASSERT_TRUE(widget.create_context(poster));
  context().hooks = &hooks;
  waiting_bytes(2);
  context().transfer_running = 1;
  // sendEvent delivers at once, so the event can live on the stack and the count can be checked
  // without running the loop.
  qt::UserMessageEvent during_transfer(UserMessage::DataArrived, 0, 1);
  QCoreApplication::sendEvent(&widget, &during_transfer);
  // Cleared before the next event, so that only the missing flag can hold that one back.
  context().transfer_running = 0;
  qt::UserMessageEvent without_flag(UserMessage::DataArrived, 0, 0);
  QCoreApplication::sendEvent(&widget, &without_flag);
  EXPECT_EQ(hooks.calls, 0);
  qt::UserMessageEvent with_flag(UserMessage::DataArrived, 0, 1);
  QCoreApplication::sendEvent(&widget, &with_flag);
  // Two bytes were waiting and one is left, yet the count is 1: the follow-up turn is not run
  // inside the same event.
  EXPECT_EQ(hooks.calls, 1);
}

TEST_F(AppTerminalWidgetTest, VerticalBarStepsByLinePageAndThumb) {
  ASSERT_TRUE(widget.create_context(poster));
  fit(10);
  ASSERT_EQ(context().draw.view_rows, 10);
  QScrollBar& bar = *widget.verticalScrollBar();
  EXPECT_EQ(bar.maximum(), 15);  // 25 rows, 10 visible
  EXPECT_EQ(bar.pageStep(), 10);

  const struct {
    QAbstractSlider::SliderAction action;
    int top;
  } steps[] = {
      {QAbstractSlider::SliderSingleStepAdd, 1},  {QAbstractSlider::SliderPageStepAdd, 10},
      {QAbstractSlider::SliderPageStepAdd, 15},   {QAbstractSlider::SliderSingleStepSub, 14},
      {QAbstractSlider::SliderPageStepSub, 5},    {QAbstractSlider::SliderToMinimum, 0},
      {QAbstractSlider::SliderToMaximum, 15},
  };
  // Each step starts where the last one ended. A page moves 9 rows, one less than the 10 visible:
  // 1 + 9 = 10, then 19 is cut to 15, and 14 - 9 = 5.
  for (const auto& step : steps) {
    bar.triggerAction(step.action);
    EXPECT_EQ(context().draw.view_top, step.top) << "action " << step.action;
    EXPECT_EQ(bar.value(), step.top) << "action " << step.action;
  }
  bar.setSliderPosition(7);  // dragging the thumb
  EXPECT_EQ(context().draw.view_top, 7);
}

TEST_F(AppTerminalWidgetTest, ScrolledViewShowsTheLowerRowsAtTheTop) {
  ASSERT_TRUE(widget.create_context(poster));
  fit(10);
  // An inverse space has no glyph pixels, so a pixel sampled anywhere in the cell shows the plain
  // fill colour.
  for (int column = 1; column <= 10; ++column) context().cell_at(3, column) = Cell{' ', kAttrInverse};
  // The cells were written straight into the screen, so they must be drawn explicitly. All rows
  // are drawn, not just the 10 in view.
  draw_cells(context(), 1, 1, context().columns, kScreenRows);
  widget.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  widget.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  const QImage& image = widget.canvas().image();
  // Three cells in, well inside the ten inverse columns.
  const int x = context().draw.cell_width * 3;
  // The first row starts one pixel below the font's descent; the strip above it stays blank.
  const int top = context().draw.descent + 1;
  EXPECT_EQ(image.pixel(x, top - 1), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(x, top), qRgb(0, 128, 128));  // row 3 (Teal) is now the first row
  EXPECT_EQ(image.pixel(x, top + context().draw.cell_height - 1), qRgb(0, 128, 128));
  EXPECT_EQ(image.pixel(x, top + context().draw.cell_height), qRgb(255, 255, 255));
}

TEST_F(AppTerminalWidgetTest, HorizontalBarFollowsTheColumns) {
  ASSERT_TRUE(widget.create_context(poster));
  fit(25);
  ASSERT_EQ(context().draw.view_columns, 40);
  QScrollBar& bar = *widget.horizontalScrollBar();
  EXPECT_EQ(bar.maximum(), 40);  // 80 columns, 40 visible
  bar.triggerAction(QAbstractSlider::SliderPageStepAdd);
  // A page is one column less than the visible width here too: 40 - 1 = 39.
  EXPECT_EQ(context().draw.view_left, 39);
  bar.triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(context().draw.view_left, 40);
  EXPECT_EQ(bar.value(), 40);
}

TEST_F(AppTerminalWidgetTest, GrowingToAllRowsResetsTheTop) {
  ASSERT_TRUE(widget.create_context(poster));
  fit(10);
  widget.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  ASSERT_EQ(context().draw.view_top, 15);
  // One row more than the screen's 25, so nothing is left to scroll and the old top of 15 must
  // fall back to 0.
  fit(26);
  EXPECT_EQ(context().draw.view_rows, 26);
  EXPECT_EQ(context().draw.view_top, 0);
  EXPECT_EQ(widget.verticalScrollBar()->value(), 0);
  EXPECT_EQ(widget.canvas().image().size(), widget.viewport()->size());
}

TEST_F(AppTerminalWidgetTest, CaretShownOnlyWhileFocused) {
  ASSERT_TRUE(widget.create_context(poster));
  widget.activateWindow();
  // A widget only reports focus while its window is the active one, so the window is made active
  // before waiting for hasFocus.
  QApplication::setActiveWindow(&widget);
  widget.setFocus();
  ASSERT_TRUE(pump_until([this] { return widget.hasFocus(); }));
  EXPECT_TRUE(context().draw.has_focus);
  EXPECT_TRUE(widget.canvas().caret().visible);
  EXPECT_EQ(widget.canvas().caret().rect.width(), context().draw.cell_width);  // the block caret

  widget.clearFocus();
  ASSERT_TRUE(pump_until([this] { return !widget.hasFocus(); }));
  EXPECT_FALSE(context().draw.has_focus);
  EXPECT_FALSE(widget.canvas().caret().visible);
}

TEST_F(AppTerminalWidgetTest, FontChangeRefitsTheView) {
  ASSERT_TRUE(widget.create_context(poster));
  const int rows_before = context().draw.view_rows;
  // Passing false enlarges the font. The widget keeps its size, so taller cells leave fewer rows,
  // and the bar's page step must follow.
  widget.change_font_size(false);
  widget.change_font_size(false);
  widget.change_font_size(false);
  EXPECT_EQ(context().draw.font_size, 12);
  EXPECT_LT(context().draw.view_rows, rows_before);
  EXPECT_EQ(widget.verticalScrollBar()->pageStep(), context().draw.view_rows);
  EXPECT_TRUE(ui.boxes.empty());
}

}  // namespace
}  // namespace kivra::app
