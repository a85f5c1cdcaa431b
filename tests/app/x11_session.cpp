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

#include "app_test_support.h"
#include "common/session_io.h"
#include "common/text.h"
#include "platform/store_sqlite.h"

namespace kivra::app::testing {
namespace {

constexpr int kProgramBoundMs = 30000;
constexpr uint32_t kTelevideo925 = 10;
constexpr uint32_t kYellow = 14;
constexpr uint32_t kNavy = 1;

uint32_t big_endian_at(const QByteArray& data, qsizetype offset) {
  return qFromBigEndian<uint32_t>(reinterpret_cast<const uchar*>(data.constData()) + offset);
}

// An xwd dump of a 24-bit window (32 bits per pixel, as Xvfb's TrueColor visual gives) as an
// image; null for anything else.
QImage image_from_xwd(const QByteArray& dump) {
  constexpr qsizetype kHeaderFields = 25;
  constexpr qsizetype kColourSize = 12;
  if (dump.size() < kHeaderFields * 4) return {};
  const uint32_t header_size = big_endian_at(dump, 0);
  const int width = static_cast<int>(big_endian_at(dump, 4 * 4));
  const int height = static_cast<int>(big_endian_at(dump, 5 * 4));
  const uint32_t byte_order = big_endian_at(dump, 7 * 4);
  const uint32_t bits_per_pixel = big_endian_at(dump, 11 * 4);
  const qsizetype line = big_endian_at(dump, 12 * 4);
  const qsizetype colours = big_endian_at(dump, 19 * 4);
  const qsizetype pixels = header_size + colours * kColourSize;
  if (bits_per_pixel != 32 || width <= 0 || height <= 0 || dump.size() < pixels + line * height) return {};
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    const auto* from = reinterpret_cast<const uchar*>(dump.constData() + pixels + line * y);
    auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const uint32_t value = byte_order == 0 ? qFromLittleEndian<uint32_t>(from + 4 * x) : qFromBigEndian<uint32_t>(from + 4 * x);
      to[x] = 0xFF000000u | (value & 0xFFFFFFu);
    }
  }
  return image;
}

}  // namespace

X11Session::X11Session() : environment_(QProcessEnvironment::systemEnvironment()) {
  if (!root_.isValid()) {
    problem_ = "no scratch folder";
    return;
  }
  for (const char* dir : {"home", "config", "cache", "data", "runtime"}) QDir(root_.path()).mkpath(QString::fromLatin1(dir));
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
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  // Only kivra holds the line's end: the master reports a hang-up until kivra opens it.
  close(slave);
  slave_name_ = name;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  server_ready_ = start_server();
}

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
  // Xvfb picks a free display itself and writes its number once it accepts clients.
  server_.setProgram(QStringLiteral("Xvfb"));
  server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  server_.start();
  if (!server_.waitForStarted(kProgramBoundMs)) {
    problem_ = "Xvfb does not start (scripts/setup.sh installs it)";
    return false;
  }
  QByteArray number;
  QElapsedTimer timer;
  timer.start();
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
  for (uint32_t* text : {&settings.ColorHigh, &settings.ColorLow, &settings.ColorBlink, &settings.ColorUnderline,
                         &settings.ColorStatus}) {
    *text = kNavy;
  }
  settings.UserFeatures &= ~kFeatureLocalEcho;
  return settings;
}

bool X11Session::provision(const SessionSettings& settings) {
  std::string error;
  auto store = open_sqlite_store(path(QStringLiteral("config/kivra/store.sqlite")).toStdString(), error);
  return store && write_session(*store, settings);
}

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

bool X11Session::window_exists(const QString& title) {
  return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                   QStringLiteral("^%1$").arg(QRegularExpression::escape(title))})
              .trimmed()
              .isEmpty();
}

WindowGeometry X11Session::geometry(unsigned long window) {
  WindowGeometry g;
  for (const QByteArray& line : xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)}).split('\n')) {
    const QList<QByteArray> pair = line.split('=');
    if (pair.size() != 2) continue;
    const int value = pair[1].trimmed().toInt();
    if (pair[0] == "X") g.x = value;
    if (pair[0] == "Y") g.y = value;
    if (pair[0] == "WIDTH") g.width = value;
    if (pair[0] == "HEIGHT") g.height = value;
  }
  return g;
}

QByteArray X11Session::run(const QString& program, const QStringList& arguments, const QByteArray& input) {
  QProcess process;
  process.setProcessEnvironment(environment_);
  process.start(program, arguments);
  if (!process.waitForStarted(kProgramBoundMs)) return {};
  if (!input.isEmpty()) process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(kProgramBoundMs)) {
    process.kill();
    process.waitForFinished(kProgramBoundMs);
    return {};
  }
  return process.readAllStandardOutput();
}

void X11Session::focus(unsigned long window) {
  xdotool({QStringLiteral("windowfocus"), QString::number(window)});
  // The focus change reaches the window through the server; give kivra its turn.
  pump_until([] { return false; }, 300);
}

void X11Session::keys(const QStringList& names) {
  QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
  xdotool(arguments + names);
}

QImage X11Session::capture(unsigned long window) {
  return image_from_xwd(run(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-id"), QString::number(window)}));
}

bool X11Session::line_opened() {
  pollfd watch{master_, POLLIN, 0};
  return poll(&watch, 1, 0) >= 0 && (watch.revents & POLLHUP) == 0;
}

bool X11Session::wait_line_opened(int bound_ms) {
  return pump_until([this] { return line_opened(); }, bound_ms);
}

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

}  // namespace kivra::app::testing
