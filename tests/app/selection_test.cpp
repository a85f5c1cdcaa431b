// The selection's cells and text, the pasted characters and the addresses a double click may
// open, on a context without a window; then the window's own handling of clicks, host output
// and double clicks, offscreen.
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/app_test_support.h"
#include "common/session_io.h"
#include "terminal/app/clipboard_text.h"
#include "terminal/app/selection.h"
#include "terminal/app/terminal_widget.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"

namespace kivra::app {
namespace {

std::u16string repeat(char16_t c, size_t n) { return std::u16string(n, c); }

class SelectionText : public ::testing::Test {
 protected:
  void SetUp() override {
    context = create_terminal_context(settings, nullptr);
    // Each row's cells show their row letter, so the text tells which cells it came from.
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int col = 1; col <= kRowCells; ++col) context->cell_at(row, col).ch = static_cast<uint8_t>('a' + row - 1);
    }
  }
  std::u16string drag(ViewCell from, ViewCell to, bool block) {
    selection.start(*context, from, block);
    selection.extend(*context, to);
    selection.end(*context, to);
    return selection.text(*context);
  }

  SessionSettings settings = new_session_defaults();
  std::unique_ptr<TerminalContext> context;
  Selection selection;
};

TEST_F(SelectionText, StreamRunsInReadingOrderWithoutLineBreaks) {
  // Row 3 column 70 to row 4 column 5 on 80 columns: columns 70..80 of row 3, 1..4 of row 4.
  EXPECT_EQ(drag({3, 70}, {4, 5}, false), repeat(u'c', 11) + repeat(u'd', 4));
  EXPECT_EQ(drag({4, 5}, {3, 70}, false), repeat(u'c', 11) + repeat(u'd', 4));  // dragged backwards
  EXPECT_EQ(drag({2, 3}, {2, 3}, false), u"");
  const std::vector<CellRect> marked = selection.marked(*context);
  EXPECT_TRUE(marked.empty());
  drag({3, 70}, {5, 2}, false);
  EXPECT_EQ(selection.marked(*context), (std::vector<CellRect>{{70, 3, 80, 3}, {1, 4, 80, 4}, {1, 5, 1, 5}}));
}

TEST_F(SelectionText, BlockGivesEachRowWithCrLf) {
  const std::u16string row = u"\r\n";
  EXPECT_EQ(drag({2, 10}, {4, 20}, true), repeat(u'b', 10) + row + repeat(u'c', 10) + row + repeat(u'd', 10) + row);
  EXPECT_EQ(selection.marked(*context), (std::vector<CellRect>{{10, 2, 19, 4}}));
  EXPECT_EQ(drag({2, 10}, {4, 10}, true), u"");  // no column marked
}

TEST_F(SelectionText, DragsPastTheScreenStayOnIt) {
  // Below row 25 a stream runs to the end of row 25; the copied text ends with row 24.
  selection.start(*context, {24, 80}, false);
  selection.extend(*context, {40, 3});
  EXPECT_EQ(selection.marked(*context).back(), (CellRect{1, 25, 80, 25}));
  EXPECT_EQ(selection.text(*context), u"x");
  // With the view moved, the offsets are added before the clamp: nothing past row 25 or
  // column 81 is read, in either mode.
  context->columns = 80;
  context->draw.view_top = 10;
  context->draw.view_left = 60;
  EXPECT_EQ(drag({10, 10}, {30, 200}, false),
            repeat(u't', 11) + repeat(u'u', 80) + repeat(u'v', 80) + repeat(u'w', 80) + repeat(u'x', 80));
  EXPECT_EQ(drag({14, 19}, {30, 200}, true), u"xx\r\nyy\r\n");  // rows 24 and 25 (the status row)
  EXPECT_EQ(drag({20, 10}, {30, 200}, false), u"");  // starts below the page: nothing of it is text
}

TEST_F(SelectionText, RunsAroundADoubleClick) {
  const char* row = "go http://x/$(id) or foo.bar now";
  for (int i = 0; row[i] != 0; ++i) context->cell_at(2, i + 1).ch = static_cast<uint8_t>(row[i]);
  for (int col = 34; col <= 80; ++col) context->cell_at(2, col).ch = ' ';
  EXPECT_EQ(row_text(*context, 2, non_space_run(*context, 2, 10)), "http://x/$(id)");
  EXPECT_EQ(row_text(*context, 2, word_run(*context, 2, 22)), "foo");  // only the half clicked
  EXPECT_EQ(row_text(*context, 2, word_run(*context, 2, 26)), "bar");
  const CellRun space = non_space_run(*context, 2, 3);
  EXPECT_EQ(space.first, space.after);
  EXPECT_EQ(word_run(*context, 2, 8).first, word_run(*context, 2, 8).after);  // ':' is no word
}

TEST(PasteSteps, EachCodePointIsClassifiedBeforeNarrowing) {
  using A = PasteAction;
  const struct {
    char32_t code;
    PasteStep step;
  } cases[] = {
      {U'a', {A::Type, 'a'}},  {U' ', {A::Type, ' '}},      {U'~', {A::Type, '~'}},     {U'\r', {A::Return, 0}},
      {U'\n', {A::Skip, 0}},   {U'\0', {A::Skip, 0}},       {U'\t', {A::Type, ' '}},    {0x7F, {A::Type, ' '}},
      {0xE9, {A::Type, ' '}},  {0x010D, {A::Type, ' '}},    {0x0141, {A::Type, ' '}},   {0x1F600, {A::Type, ' '}},
  };
  for (const auto& c : cases) EXPECT_EQ(paste_step(c.code), c.step) << static_cast<uint32_t>(c.code);
  EXPECT_EQ(code_points(u"a\U0001F600b"), (std::u32string{U'a', 0x1F600, U'b'}));  // one emoji, one space
  EXPECT_EQ(code_points(std::u16string{u'a', char16_t(0xD83D)}), (std::u32string{U'a', 0xD83D}));
}

TEST(Addresses, OnlyStrictHttpHttpsAndFtpAddressesOpen) {
  const struct {
    const char* run;
    const char* opened;  // nullptr: nothing opens
  } cases[] = {
      {"http://x/$(id)", "http://x/$(id)"},
      {"https://example.org/a?b=c#d", "https://example.org/a?b=c#d"},
      {"ftp://files.example.org/pub", "ftp://files.example.org/pub"},
      {"http://x/`id`", nullptr},
      {"http://x/\"y", nullptr},
      {"http://x/<y>", nullptr},
      {"http://", nullptr},
      {"http:///etc/passwd", nullptr},
      {"HTTP://x/", nullptr},  // the prefixes are lower case
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<QUrl> url = launchable_address(c.run);
    if (c.opened == nullptr) {
      EXPECT_FALSE(url.has_value()) << c.run;
    } else {
      ASSERT_TRUE(url.has_value()) << c.run;
      EXPECT_EQ(url->toEncoded().toStdString(), c.opened);
    }
  }
}

// ---- The window --------------------------------------------------------------------------

class SelectionWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    widget.resize(800, 500);
    widget.show();
    ASSERT_TRUE(widget.create_context(poster));
    widget.activateWindow();
    widget.setFocus();
    ASSERT_TRUE(testing::pump_until([this] { return widget.hasFocus(); }));
    widget.set_url_opener([this](const QUrl& url) {
      opened.push_back(url.toEncoded().toStdString());
      return true;
    });
  }
  TerminalContext& context() { return *widget.context(); }
  QPointF centre(int row, int col) {
    const PixelPoint at = cell_to_pixel(context(), col, row);
    return QPointF(at.x + context().draw.cell_width / 2, at.y + context().draw.cell_height / 2);
  }
  void mouse(QEvent::Type type, int row, int col, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at = centre(row, col);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.viewport()->mapToGlobal(at), Qt::LeftButton, held, modifiers);
    QCoreApplication::sendEvent(widget.viewport(), &event);
  }
  void write(int row, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) context().cell_at(row, static_cast<int>(i) + 1).ch = static_cast<uint8_t>(text[i]);
    draw_cells(context(), 1, row, context().columns, row);
  }

  SessionSettings settings = new_session_defaults();
  testing::RecordingUi ui;
  TerminalWidget widget{settings, ui};
  qt::QtPoster poster{&widget, &widget};
  std::vector<std::string> opened;
};

TEST_F(SelectionWindow, ClicksShiftAndHostOutput) {
  write(2, "hello world");
  mouse(QEvent::MouseButtonPress, 2, 1);
  mouse(QEvent::MouseMove, 2, 6);
  mouse(QEvent::MouseButtonRelease, 2, 6);
  widget.copy_selection();
  EXPECT_EQ(ui.clipboard, u"hello");
  // A click while the selection is shown only removes it.
  mouse(QEvent::MouseButtonPress, 2, 3);
  mouse(QEvent::MouseButtonRelease, 2, 3);
  EXPECT_FALSE(widget.selection().shown());
  // Shift takes the other mode.
  mouse(QEvent::MouseButtonPress, 2, 7, Qt::ShiftModifier);
  EXPECT_TRUE(widget.selection().block());
  mouse(QEvent::MouseMove, 3, 12);
  mouse(QEvent::MouseButtonRelease, 3, 12);
  EXPECT_TRUE(widget.selection().shown());
  // The host writes over a marked cell: the highlight would lie, so the selection goes.
  write(2, "hello WORLD");
  widget.finish_message();
  EXPECT_FALSE(widget.selection().shown());
}

TEST_F(SelectionWindow, DoubleClicksSelectWordsAndOpenOnlyStrictAddresses) {
  write(3, "see http://x/$(id) or http://x/<y> or foo.bar");
  mouse(QEvent::MouseButtonDblClick, 3, 10);
  mouse(QEvent::MouseButtonRelease, 3, 10);
  mouse(QEvent::MouseButtonDblClick, 3, 26);  // fails the strict parse: selected, not opened
  mouse(QEvent::MouseButtonRelease, 3, 26);
  EXPECT_EQ(opened, (std::vector<std::string>{"http://x/$(id)"}));
  widget.copy_selection();
  EXPECT_EQ(ui.clipboard, u"http://x/<y>");
  mouse(QEvent::MouseButtonDblClick, 3, 41);
  mouse(QEvent::MouseButtonRelease, 3, 41);
  widget.copy_selection();
  EXPECT_EQ(ui.clipboard, u"foo");
}

}  // namespace
}  // namespace kivra::app
