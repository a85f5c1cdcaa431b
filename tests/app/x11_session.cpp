/*
 * Runs kivra on an X server of its own, with a pty as its serial line, so that a test can be both
 * the user and the host. Construction prepares scratch folders and the environment, then the pty,
 * then Xvfb, which adds DISPLAY to the environment that kivra and the tools share. A test stores a
 * session, starts kivra by its name and waits until the line is open. Keys and clicks go out
 * through xdotool, host bytes pass through the pty master, and xwd dumps come back as images whose
 * pixels show the caret and text.
 */
#include "tests/app/x11_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <cstring>

#include "tests/support/app_test_support.h"
#include "common/session_io.h"
#include "common/text.h"
#include "platform/store_sqlite.h"

namespace kivra::app::testing {
namespace {

// Longest single wait, in milliseconds, for a program to start or a tool to finish, and for Xvfb
// to name its display.
constexpr int kProgramBoundMs = 30000;
constexpr uint32_t kTelevideo925 = 10;
constexpr uint32_t kYellow = 14;
constexpr uint32_t kNavy = 1;

// Makes no bounds check: the caller must know that four bytes exist at the offset. The offset need
// not be aligned.
uint32_t big_endian_at(const QByteArray& data, qsizetype offset) {
  return qFromBigEndian<uint32_t>(reinterpret_cast<const uchar*>(data.constData()) + offset);
}

// An xwd dump of a 24-bit window (32 bits per pixel, as Xvfb's TrueColor visual gives) as an
// image; null for anything else.
QImage image_from_xwd(const QByteArray& dump) {
  constexpr qsizetype kHeaderFields = 25;
  constexpr qsizetype kColourSize = 12;
  // Covers the fixed-offset reads below, the last of which starts at byte 19 * 4 = 76 of 100.
  if (dump.size() < kHeaderFields * 4) return {};
  const uint32_t header_size = big_endian_at(dump, 0);
  const int width = static_cast<int>(big_endian_at(dump, 4 * 4));
  const int height = static_cast<int>(big_endian_at(dump, 5 * 4));
  const uint32_t byte_order = big_endian_at(dump, 7 * 4);
  const uint32_t bits_per_pixel = big_endian_at(dump, 11 * 4);
  const qsizetype line = big_endian_at(dump, 12 * 4);
  const qsizetype colours = big_endian_at(dump, 19 * 4);
  // Pixels follow the header, whose own size varies, and the colour table: a 107-byte header with
  // 256 colours puts them at 107 + 256 * 12 = 3179.
  const qsizetype pixels = header_size + colours * kColourSize;
  if (bits_per_pixel != 32 || width <= 0 || height <= 0 || dump.size() < pixels + line * height) return {};
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    const auto* from = reinterpret_cast<const uchar*>(dump.constData() + pixels + line * y);
    auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // Byte order 0 is least significant byte first: bytes 00 FF FF 00 give 0x00FFFF00, stored as
      // 0xFFFFFF00. The top byte carries no colour, and Format_RGB32 wants it to be FF.
      const uint32_t value = byte_order == 0 ? qFromLittleEndian<uint32_t>(from + 4 * x) : qFromBigEndian<uint32_t>(from + 4 * x);
      to[x] = 0xFF000000u | (value & 0xFFFFFFu);
    }
  }
  return image;
}

}  // namespace

// A failing step leaves its reason in problem_ and ends the setup there, so the later steps do not
// run.
X11Session::X11Session() : environment_(QProcessEnvironment::systemEnvironment()) {
  if (!root_.isValid()) {
    problem_ = "no scratch folder";
    return;
  }
  for (const char* dir : {"home", "config", "cache", "data", "runtime"}) QDir(root_.path()).mkpath(QString::fromLatin1(dir));
  // The XDG convention asks for a runtime folder that only its owner can enter.
  QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  environment_.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
  environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
  environment_.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
  environment_.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
  environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
  environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // No desktop of the caller's may decide how kivra opens addresses or shows its windows.
  for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                           "WAYLAND_DISPLAY", "BROWSER", "DEFAULT_BROWSER", "SESSION_MANAGER"}) {
    environment_.remove(QString::fromLatin1(name));
  }

  char name[128] = {};
  int slave = -1;
  if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
    problem_ = "no pty";
    return;
  }
  // Raw mode keeps bytes unchanged both ways. The default settings would echo host output back to
  // the master, turn its CR into LF, and act on control characters.
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  // Only kivra holds the line's end: the master reports a hang-up until kivra opens it.
  close(slave);
  slave_name_ = name;
  // Reads must return once nothing is waiting, because host_read_until drains the master inside a
  // polled condition.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  server_ready_ = start_server();
}

// Stops kivra before the server it is a client of. Each gets ten seconds to end by itself before
// it is killed, and the last wait collects the killed process.
X11Session::~X11Session() {
  if (kivra_.state() != QProcess::NotRunning) {
    kivra_.terminate();
    if (!kivra_.waitForFinished(10000)) kivra_.kill();
    kivra_.waitForFinished(10000);
  }
  if (server_.state() != QProcess::NotRunning) {
    server_.terminate();
    if (!server_.waitForFinished(10000)) server_.kill();
    server_.waitForFinished(10000);
  }
  if (master_ >= 0) close(master_);
}

QString X11Session::path(const QString& relative) const { return QDir(root_.path()).filePath(relative); }

bool X11Session::start_server() {
  // Xvfb picks a free display itself and writes its number once it accepts clients. Without
  // -noreset it would reset whenever its last client (each xdotool run) goes, and refuse
  // connections meanwhile.
  server_.setProgram(QStringLiteral("Xvfb"));
  // "-displayfd 1" sends the display number to standard output, where the loop below collects it.
  server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  server_.start();
  if (!server_.waitForStarted(kProgramBoundMs)) {
    problem_ = "Xvfb does not start (scripts/setup.sh installs it)";
    return false;
  }
  QByteArray number;
  QElapsedTimer timer;
  timer.start();
  // The number may arrive in pieces, so only the newline marks it complete. The loop also ends
  // when Xvfb exits or the time is up.
  while (!number.contains('\n') && timer.elapsed() < kProgramBoundMs && server_.state() == QProcess::Running) {
    server_.waitForReadyRead(1000);
    number += server_.readAllStandardOutput();
  }
  if (!number.contains('\n')) {
    problem_ = "Xvfb gave no display";
    return false;
  }
  display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
  environment_.insert(QStringLiteral("DISPLAY"), display_);
  // Checked up front because run() gives an empty result for a tool that cannot start, which would
  // look like "no window" or "empty clipboard" later.
  for (const char* tool : {"xdotool", "xwd", "xclip"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      problem_ = std::string(tool) + " is missing (scripts/setup.sh installs it)";
      return false;
    }
  }
  return true;
}

SessionSettings X11Session::line_session(const std::u16string& name) const {
  SessionSettings settings = new_session_defaults();
  settings.name = name;
  settings.CommType = 0;  // a direct serial line
  settings.CommDevName = utf8_to_utf16(slave_name_);
  settings.EmulationType = kTelevideo925;
  settings.ColorBack = kYellow;
  // One colour for all text on one background lets the pixel helpers tell text, caret and empty
  // screen apart by exact colour.
  for (uint32_t* text : {&settings.ColorHigh, &settings.ColorLow, &settings.ColorBlink, &settings.ColorUnderline,
                         &settings.ColorStatus}) {
    *text = kNavy;
  }
  settings.UserFeatures &= ~kFeatureLocalEcho;
  return settings;
}

// Must come before start_kivra: it writes the store under the folder that XDG_CONFIG_HOME names
// for kivra. A store that does not open and a failed write both give false.
bool X11Session::provision(const SessionSettings& settings) {
  std::string error;
  auto store = open_sqlite_store(path(QStringLiteral("config/kivra/store.sqlite")).toStdString(), error);
  return store && write_session(*store, settings);
}

// The environment is copied to the process here, so a test that changes it, such as its PATH, must
// do so first. Also false when kivra runs but shows no window titled with the session name in
// time.
bool X11Session::start_kivra(const std::u16string& name) {
  kivra_.setProcessEnvironment(environment_);
  kivra_.setProgram(QStringLiteral(KIVRA_PROGRAM));
  kivra_.setArguments({QString::fromStdU16String(name)});
  kivra_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  kivra_.start();
  if (!kivra_.waitForStarted(kProgramBoundMs)) return false;
  window_ = find_window(QString::fromStdU16String(name));
  return window_ != 0;
}

// Returns the first match, or 0 when the time runs out. The title is escaped and anchored, so
// "Select" does not match a window called "Select 2".
unsigned long X11Session::find_window(const QString& title, int bound_ms) {
  unsigned long found = 0;
  pump_until(
      [&] {
        const QByteArray ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                        QStringLiteral("^%1$").arg(QRegularExpression::escape(title))});
        found = ids.split('\n').value(0).trimmed().toULong();
        return found != 0;
      },
      bound_ms);
  return found;
}

// Asks once without waiting; a caller expecting a change has to poll.
bool X11Session::window_exists(const QString& title) {
  return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                   QStringLiteral("^%1$").arg(QRegularExpression::escape(title))})
              .trimmed()
              .isEmpty();
}

// Open menus count too, being windows of the same process: 1 is the main window alone, 2 or more
// means a menu is up.
int X11Session::shown_windows() {
  const QByteArray ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                  QString::number(kivra_.processId())});
  // Splitting empty output still yields one empty piece, hence the 1 taken off: no ids give 1 - 1
  // = 0, two ids give 2.
  return static_cast<int>(ids.trimmed().split('\n').size() - (ids.trimmed().isEmpty() ? 1 : 0));
}

// Left edge of the first visible window that is not the main one, relative to the main window: a
// popup at 140 with the main window at 100 gives 40. Gives -1 when there is no other window.
int X11Session::popup_left() {
  const auto left_of = [this](const QString& window) {
    for (const QByteArray& line : xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).split('\n')) {
      if (line.startsWith("X=")) return line.mid(2).trimmed().toInt();
    }
    return 0;
  };
  const QString main = QString::number(kivra_window());
  for (const QByteArray& id : xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                       QString::number(kivra_.processId())})
                                  .trimmed()
                                  .split('\n')) {
    if (!id.isEmpty() && QString::fromLatin1(id) != main) return left_of(QString::fromLatin1(id)) - left_of(main);
  }
  return -1;
}

// Empty output can mean a failed start, a time-out or a program that printed nothing; the exit
// code is not looked at.
QByteArray X11Session::run(const QString& program, const QStringList& arguments, const QByteArray& input) {
  QProcess process;
  process.setProcessEnvironment(environment_);
  process.start(program, arguments);
  if (!process.waitForStarted(kProgramBoundMs)) return {};
  if (!input.isEmpty()) process.write(input);
  // A program that reads its input to the end, like "xclip -i", finishes only after this.
  process.closeWriteChannel();
  if (!process.waitForFinished(kProgramBoundMs)) {
    process.kill();
    process.waitForFinished(kProgramBoundMs);
    return {};
  }
  return process.readAllStandardOutput();
}

// The condition is never true, so the call below is a plain 300 ms wait.
void X11Session::focus(unsigned long window) {
  xdotool({QStringLiteral("windowfocus"), QString::number(window)});
  // The focus change reaches the window through the server; give kivra its turn.
  pump_until([] { return false; }, 300);
}

// No window is named, so the keys go to whichever has the focus; call focus() first.
void X11Session::keys(const QStringList& names) {
  QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
  xdotool(arguments + names);
}

// A failed xwd gives an empty dump and so a null image.
QImage X11Session::capture(unsigned long window) {
  return image_from_xwd(run(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-id"), QString::number(window)}));
}

// Looks without waiting. The master reports POLLHUP while no process holds the other end, so this
// turns false again if kivra closes the line.
bool X11Session::line_opened() {
  pollfd watch{master_, POLLIN, 0};
  return poll(&watch, 1, 0) >= 0 && (watch.revents & POLLHUP) == 0;
}

bool X11Session::wait_line_opened(int bound_ms) {
  return pump_until([this] { return line_opened(); }, bound_ms);
}

// The master does not block, so one write may take only part of the bytes, or none while the pty's
// buffer is full; each round continues where the last stopped.
void X11Session::host_write(const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else {
      QThread::msleep(5);
    }
  }
}

// host_received_ keeps growing across calls, so both the condition and the result cover everything
// since the session began. A caller that wants only new bytes must remember the earlier length. A
// time-out returns what has arrived so far.
std::string X11Session::host_read_until(const std::function<bool(const std::string&)>& done, int bound_ms) {
  pump_until(
      [&] {
        char buffer[256];
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) host_received_.append(buffer, static_cast<size_t>(n));
        return done(host_received_);
      },
      bound_ms);
  return host_received_;
}

// Smallest rectangle around all pixels that `take` accepts, null if there are none. Hits at (3,5)
// and (7,6) give left 3, top 5, width 5, height 2. A null `within` means the whole image.
QRect bounds_of(const QImage& image, const std::function<bool(QRgb)>& take, QRect within) {
  if (within.isNull()) within = image.rect();
  QRect found;
  for (int y = within.top(); y <= within.bottom(); ++y) {
    for (int x = within.left(); x <= within.right(); ++x) {
      if (take(image.pixel(x, y))) found |= QRect(x, y, 1, 1);
    }
  }
  return found;
}

namespace {

bool solid(const QImage& image, const QRect& rect, QRgb colour) {
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (image.pixel(x, y) != colour) return false;
    }
  }
  return true;
}

// Inside the Yellow screen, off its edges.
QRect screen_inside(const QImage& image) {
  return bounds_of(image, [](QRgb p) { return p == kScreenYellow; }).adjusted(1, 1, -1, -1);
}

}  // namespace

QRect caret_block(const QImage& image) {
  const QRect inner = screen_inside(image);
  // Also catches an image without Yellow: the inset turns the null rectangle's width into -2.
  if (inner.width() < 10) return {};
  const QRect caret = bounds_of(image, [](QRgb p) { return p == kCaretOnYellow; }, inner);
  // Marked cells and other pixels can share the caret's colour. They stretch the box over other
  // colours, so it is no longer solid and counts as no caret; the minimum size drops specks.
  if (caret.width() < 3 || caret.height() < 8 || !solid(image, caret, kCaretOnYellow)) return {};
  return caret;
}

QRect ink_bounds(const QImage& image) {
  const QRect inner = screen_inside(image);
  if (inner.width() < 10) return {};
  return bounds_of(image, [](QRgb p) { return p != kScreenYellow && p != kCaretOnYellow; }, inner);
}

bool caret_after_text(const QImage& image) {
  const QRect caret = caret_block(image);
  const QRect text = ink_bounds(image);
  if (caret.isNull() || text.isNull()) return false;
  // The text must lie within the caret's rows and end at most one caret width to its left. With
  // ink ending at x 58 and a caret 9 wide, a caret at 60 passes (gap 2) and one at 69 fails (gap
  // 11).
  return caret.top() <= text.top() && caret.bottom() >= text.bottom() && caret.left() > text.right() &&
         caret.left() - text.right() <= caret.width();
}

void X11WindowTest::start(const SessionSettings& settings) {
  ASSERT_TRUE(x.provision(settings));
  ASSERT_TRUE(x.start_kivra(settings.name));
  ASSERT_TRUE(x.wait_line_opened());
  x.focus(x.kivra_window());
  // "&Edit" opens below its title: Alt+E shows where that is.
  x.keys({QStringLiteral("alt+e")});
  ASSERT_TRUE(pump_until([this] { return x.shown_windows() >= 2; }));
  // Ten pixels in from the menu's left edge falls on the title above it; edit_menu clicks there
  // later.
  edit_title_x_ = x.popup_left() + 10;
  x.keys({QStringLiteral("Escape")});
  ASSERT_TRUE(pump_until([this] { return x.shown_windows() == 1; }));
}

// Waits for the length, not the content, so wrong bytes come back for the caller to compare
// instead of running into the time-out.
std::string X11WindowTest::host_reads(const std::string& wanted) {
  return x.host_read_until([&wanted](const std::string& got) { return got.size() >= wanted.size(); });
}

// The point is relative to kivra's window. Two clicks 80 ms apart make a double click.
void X11WindowTest::click_at(QPoint at, int clicks) {
  x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(x.kivra_window()),
             QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
             QString::number(clicks), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
  pump_until([] { return false; }, 200);
}

// The X server keeps the button down between the two xdotool runs, so the second move happens with
// it held.
void X11WindowTest::drag(QPoint from, QPoint to) {
  const QString window = QString::number(x.kivra_window());
  x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(from.x()),
             QString::number(from.y()), QStringLiteral("mousedown"), QStringLiteral("1")});
  x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(to.x()),
             QString::number(to.y()), QStringLiteral("mouseup"), QStringLiteral("1")});
  pump_until([] { return false; }, 200);
}

// Clicks only while no menu is up, since another click on the title could close one that opened
// late. Three attempts of ten seconds each.
bool X11WindowTest::open_menu_at(QPoint title) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (x.shown_windows() < 2) click_at(title);
    if (pump_until([this] { return x.shown_windows() >= 2; }, 10000)) return true;
  }
  return false;
}

// Needs start() to have found the title's position. The chosen item must not leave a window open,
// because the last check waits until only the main one remains.
void X11WindowTest::edit_menu(const QString& letter) {
  EXPECT_TRUE(open_menu_at(QPoint(edit_title_x_, 10)));
  x.keys({letter});
  EXPECT_TRUE(pump_until([this] { return x.shown_windows() == 1; }));
}

// The two spaces after "ESC =" address row 1, column 1, so the caret block found there is the
// first cell's rectangle. It stays null if no caret shows within ten seconds, which callers must
// check.
CellGeometry X11WindowTest::cell_geometry() {
  x.host_write("\x1b=  ");
  QRect first;
  pump_until([&] { return !(first = caret_block(x.capture(x.kivra_window()))).isNull(); }, 10000);
  return {first};
}

}  // namespace kivra::app::testing
