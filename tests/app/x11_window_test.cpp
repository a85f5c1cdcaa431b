// The real window in a real X server: start-up boxes, the caret after host output, and the
// keyboard after a menu, driven with xdotool against kivra on a pty whose far end is the test.
#include <gtest/gtest.h>

#include "tests/support/app_test_support.h"
#include "tests/app/x11_session.h"

namespace kivra::app {
namespace {

using testing::X11WindowTest;
using testing::caret_after_text;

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
  // "&File" is the first title of the menu bar at the window's top left; Escape closes it.
  ASSERT_TRUE(open_menu_at(QPoint(15, 10)));
  x.keys({QStringLiteral("Escape")});
  ASSERT_TRUE(testing::pump_until([this] { return x.shown_windows() == 1; }));
  x.keys({QStringLiteral("h"), QStringLiteral("z")});
  EXPECT_EQ(host_reads("hz"), "hz");
  // A command chosen from a menu ("&Horiz Auto Scroll" of "&Edit") leaves the keys to the host too.
  edit_menu(QStringLiteral("h"));
  x.keys({QStringLiteral("h"), QStringLiteral("q")});
  EXPECT_EQ(host_reads("hzhq"), "hzhq");
}

// An HP host's message comes up in the "Warning" box, and the host's bytes after it wait until
// the box is closed: the enquiry behind the message is answered only then.
TEST_F(X11WindowTest, HpHostMessageHoldsTheHostUntilItsBoxIsClosed) {
  SessionSettings settings = x.line_session(u"HpMessage");
  settings.EmulationType = 4;  // Hewlett-Packard
  settings.UserFeatures |= kFeatureAckMode;
  start(settings);
  x.host_write("\033&j5LHello\005");
  const unsigned long box = x.find_window(QStringLiteral("Warning"));
  ASSERT_NE(box, 0u);
  EXPECT_EQ(x.host_read_until([](const std::string&) { return true; }, 0), "");
  x.focus(box);
  x.keys({QStringLiteral("Return")});
  EXPECT_EQ(host_reads("\006"), "\006");
  x.focus(x.kivra_window());
  x.keys({QStringLiteral("z")});
  EXPECT_EQ(host_reads("\006z"), "\006z");
}

}  // namespace
}  // namespace kivra::app
