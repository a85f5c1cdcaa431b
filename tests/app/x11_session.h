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

#include <functional>
#include <optional>
#include <string>

#include "common/session_settings.h"

namespace kivra::app::testing {

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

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
  WindowGeometry geometry(unsigned long window);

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

}  // namespace kivra::app::testing
