// The real kivra program in a real X server: a private Xvfb, a private store holding the
// session, and the session's line on a pty whose far end (the host) the test holds. xdotool
// drives the keyboard and the pointer, xclip reads and sets the clipboard, and xwd reads the
// window's pixels. Every wait is bounded so that nothing hangs; none is a timing assertion.
#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "common/session_settings.h"

namespace kivra::app::testing {

class X11Session {
 public:
  X11Session();
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  // The X server is up and the pty exists. Tests assert this first.
  bool ready() const { return server_ready_ && master_ >= 0; }
  // Why ready() is false.
  const std::string& problem() const { return problem_; }

  // A session on this session's pty: a Televideo 925 on a direct line with Yellow as the
  // background and Navy for all text, so the caret over a blank cell (the cell's colour
  // inverted) is pure blue and nothing else on the screen is.
  SessionSettings line_session(const std::u16string& name) const;
  bool provision(const SessionSettings& settings);

  // Starts kivra with the session name and waits for its window to be shown.
  bool start_kivra(const std::u16string& name);
  // The environment kivra runs with; tests may add to it before start_kivra.
  QProcessEnvironment& environment() { return environment_; }
  // A folder of this test's own (the scratch root).
  QString path(const QString& relative) const;

  // The top-level window titled `title` exactly, once it is shown (0 when it never is).
  unsigned long find_window(const QString& title, int bound_ms = 30000);
  // Whether such a window exists now.
  bool window_exists(const QString& title);
  unsigned long kivra_window() const { return window_; }
  // How many windows of kivra are shown now: its window, and one more while a menu is open.
  int shown_windows();
  // The left edge of the open pop-up, in the coordinates of kivra's window (-1 without one).
  int popup_left();

  // Runs a helper program to its end; its standard output (empty when it failed).
  QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input = {});
  QByteArray xdotool(const QStringList& arguments) { return run(QStringLiteral("xdotool"), arguments); }
  // Gives `window` the keyboard focus and presses the keys (xdotool key names).
  void focus(unsigned long window);
  void keys(const QStringList& names);

  // The window's pixels now.
  QImage capture(unsigned long window);

  // The far end of the line: whether kivra has opened it yet, and its bytes.
  bool line_opened();
  bool wait_line_opened(int bound_ms = 30000);
  void host_write(const std::string& bytes);
  // What the host has read so far, after waiting until `done` holds for it (bounded).
  std::string host_read_until(const std::function<bool(const std::string&)>& done, int bound_ms = 30000);

 private:
  bool start_server();

  QTemporaryDir root_;
  QProcess server_;
  QProcess kivra_;
  QProcessEnvironment environment_;
  QString display_;
  bool server_ready_ = false;
  std::string problem_;
  int master_ = -1;
  std::string slave_name_;
  std::string host_received_;
  unsigned long window_ = 0;
};

// The screen of line_session() is Yellow; the caret inverts the blank cell under it to Blue.
inline constexpr QRgb kScreenYellow = 0xFFFFFF00u;
inline constexpr QRgb kCaretOnYellow = 0xFF0000FFu;

// The smallest rectangle holding every pixel of `within` (all of the image when null) for
// which `take` holds.
QRect bounds_of(const QImage& image, const std::function<bool(QRgb)>& take, QRect within = {});
// The caret as a solid block on a blank cell; null when this frame does not show it.
QRect caret_block(const QImage& image);
// The host's text on the screen: what is neither the screen's Yellow nor the caret.
QRect ink_bounds(const QImage& image);
// The caret on the blank cell just right of the host's text: the block covers the text's
// rows and starts within one cell of the text's end.
bool caret_after_text(const QImage& image);

// The cells of the screen as the window shows them, read from the caret block at row 1,
// column 1: the pixel centre of any cell.
struct CellGeometry {
  QRect first;  // the cell of row 1, column 1, in window pixels
  QPoint centre(int row, int col) const {
    return {first.left() + (col - 1) * first.width() + first.width() / 2,
            first.top() + (row - 1) * first.height() + first.height() / 2};
  }
};

class X11WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x.ready()) << x.problem(); }

  // Starts the session and waits until its line is open and the window has the keyboard.
  void start(const SessionSettings& settings);
  std::string host_reads(const std::string& wanted);
  // A click (or `clicks` clicks) at a pixel of the window.
  void click_at(QPoint at, int clicks = 1);
  // Drags with the left button from one pixel of the window to another.
  void drag(QPoint from, QPoint to);
  // Opens the menu whose title is at this pixel of the window with a click; false when no
  // pop-up shows (a click that arrives while the window is still busy is given again).
  bool open_menu_at(QPoint title);
  // Picks an item of "&Edit" by its mnemonic letter: a click on its title opens the pop-up
  // (a key would remove the selection), and the letter goes once it is shown.
  void edit_menu(const QString& letter);
  // Homes the host's cursor (a Televideo cursor address) and reads the cell size from the caret.
  CellGeometry cell_geometry();

  X11Session x;
  int edit_title_x_ = -1;  // where "&Edit" sits on the menu bar, learnt at the start
};

}  // namespace kivra::app::testing
