// The real window in a real X server: start-up boxes, the caret after host output, and the
// keyboard after a menu, driven with xdotool against kivra on a pty whose far end is the test.
#include <QImage>

#include <gtest/gtest.h>

#include <optional>

#include "app_test_support.h"
#include "tests/app/x11_session.h"

namespace kivra::app {
namespace {

using testing::X11Session;

constexpr QRgb kYellow = 0xFFFFFF00u;
constexpr QRgb kCaretOnYellow = 0xFF0000FFu;  // the caret inverts the cell: Yellow becomes Blue

// The smallest rectangle holding every pixel for which `take` holds.
QRect bounds_of(const QImage& image, const std::function<bool(QRgb)>& take, QRect within = {}) {
  if (within.isNull()) within = image.rect();
  QRect found;
  for (int y = within.top(); y <= within.bottom(); ++y) {
    for (int x = within.left(); x <= within.right(); ++x) {
      if (take(image.pixel(x, y))) found |= QRect(x, y, 1, 1);
    }
  }
  return found;
}

bool solid(const QImage& image, const QRect& rect, QRgb colour) {
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (image.pixel(x, y) != colour) return false;
    }
  }
  return true;
}

// The caret drawn as a solid block on the blank cell just right of the host's text: the block
// is the only blue, it covers the text's rows and starts within one cell of the text's end.
bool caret_after_text(const QImage& image) {
  const QRect screen = bounds_of(image, [](QRgb p) { return p == kYellow; });
  if (screen.width() < 10) return false;
  const QRect inner = screen.adjusted(1, 1, -1, -1);
  const QRect caret = bounds_of(image, [](QRgb p) { return p == kCaretOnYellow; }, inner);
  const QRect text = bounds_of(image, [](QRgb p) { return p != kYellow && p != kCaretOnYellow; }, inner);
  if (caret.isEmpty() || text.isEmpty() || caret.width() < 3 || caret.height() < 8) return false;
  return solid(image, caret, kCaretOnYellow) && caret.top() <= text.top() && caret.bottom() >= text.bottom() &&
         caret.left() > text.right() && caret.left() - text.right() <= caret.width();
}

class X11WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x.ready()) << x.problem(); }

  // Starts the session and waits until its line is open and the window has the keyboard.
  void start(const SessionSettings& settings) {
    ASSERT_TRUE(x.provision(settings));
    ASSERT_TRUE(x.start_kivra(settings.name));
    ASSERT_TRUE(x.wait_line_opened());
    x.focus(x.kivra_window());
  }
  std::string host_reads(const std::string& wanted) {
    return x.host_read_until([&wanted](const std::string& got) { return got.size() >= wanted.size(); });
  }
  void click_at(int dx, int dy) {
    x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(x.kivra_window()),
               QString::number(dx), QString::number(dy), QStringLiteral("click"), QStringLiteral("1")});
  }

  X11Session x;
};

TEST_F(X11WindowTest, SessionWithoutFontSizeOpensWithoutABox) {
  SessionSettings settings = x.line_session(u"NoFontSize");
  settings.FontSize = 0;  // as a restored file without the value gives it
  start(settings);
  EXPECT_FALSE(x.window_exists(QStringLiteral("Warning")));
  x.keys({QStringLiteral("o"), QStringLiteral("k")});
  EXPECT_EQ(host_reads("ok"), "ok");
}

TEST_F(X11WindowTest, AStartUpBoxDoesNotCostTheLineItsOpen) {
  SessionSettings settings = x.line_session(u"BadFont");
  settings.FontSize = 0xFFFFFFFFu;  // a font that cannot be made: "Norhaven font invalid"
  ASSERT_TRUE(x.provision(settings));
  ASSERT_TRUE(x.start_kivra(settings.name));
  const unsigned long box = x.find_window(QStringLiteral("Warning"));
  ASSERT_NE(box, 0u);
  x.focus(box);
  x.keys({QStringLiteral("Return")});
  ASSERT_TRUE(x.wait_line_opened());
  x.focus(x.kivra_window());
  x.keys({QStringLiteral("z")});
  EXPECT_EQ(host_reads("z"), "z");
}

TEST_F(X11WindowTest, CaretComesBackAfterAShortEchoedReply) {
  start(x.line_session(u"Caret"));
  x.keys({QStringLiteral("a"), QStringLiteral("b")});
  ASSERT_EQ(host_reads("ab"), "ab");
  x.host_write("ab");  // the host echoes, and stops
  // The caret blinks: look until one frame shows it (bounded).
  EXPECT_TRUE(testing::pump_until([this] { return caret_after_text(x.capture(x.kivra_window())); }, 10000));
}

TEST_F(X11WindowTest, KeysAfterAMenuGoToTheHost) {
  start(x.line_session(u"Menus"));
  // "&File" is the first title of the menu bar at the window's top left.
  click_at(15, 10);
  x.keys({QStringLiteral("Escape"), QStringLiteral("h"), QStringLiteral("z")});
  EXPECT_EQ(host_reads("hz"), "hz");
  // A command chosen from a menu ("&Horiz Auto Scroll", the last item of "&Edit") does the same.
  click_at(15, 10);
  x.keys({QStringLiteral("Right"), QStringLiteral("Up"), QStringLiteral("Return"), QStringLiteral("h"), QStringLiteral("q")});
  EXPECT_EQ(host_reads("hzhq"), "hzhq");
}

}  // namespace
}  // namespace kivra::app
