// Selection, clipboard and addresses in the real window under Xvfb: the mouse marks host
// text, "&Copy" reaches the X clipboard (read with xclip), "&Paste" of clipboard text reaches
// the host on the far end of the pty, and a double-clicked address reaches the desktop's URL
// handler, registered by the test in its own XDG_DATA_HOME.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "tests/support/app_test_support.h"
#include "tests/app/x11_session.h"

namespace kivra::app {
namespace {

using testing::CellGeometry;
using testing::X11WindowTest;

// Televideo cursor address: ESC = row col, each offset by a space.
std::string at(int row, int col) { return std::string("\x1b=") + char(31 + row) + char(31 + col); }

class X11SelectionTest : public X11WindowTest {
 protected:
  // The session with host text on rows 2 and 3 and the cell size read off the caret.
  void start_with_text() {
    start(x.line_session(u"Select"));
    x.host_write(at(2, 1) + "alpha beta gamma" + at(3, 1) + "delta epsilon");
    cells = cell_geometry();
    ASSERT_FALSE(cells.first.isNull());
  }
  QByteArray clipboard() {
    return x.run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
  }
  // xclip serves the clipboard from a process of its own, which takes it over a moment after
  // the command returns: done once the clipboard reads back as given.
  void set_clipboard(const QByteArray& text) {
    x.run(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, text);
    EXPECT_TRUE(testing::pump_until([&] { return clipboard() == text; }));
  }
  // Everything the host received up to a closing "z" typed now.
  std::string host_reads_until_marker() {
    x.keys({QStringLiteral("z")});
    std::string got = x.host_read_until([](const std::string& bytes) { return !bytes.empty() && bytes.back() == 'z'; });
    const std::string fresh = got.substr(consumed_);
    consumed_ = got.size();
    return fresh.empty() ? fresh : fresh.substr(0, fresh.size() - 1);
  }

  CellGeometry cells;
  size_t consumed_ = 0;
};

TEST_F(X11SelectionTest, DragAndCopyPutsExactlyTheMarkedTextOnTheClipboard) {
  start_with_text();
  // Stream: from "beta" on row 2 to just before the sixth cell of row 3.
  drag(cells.centre(2, 7), cells.centre(3, 6));
  // Shown inverted over the cells: a marked blank cell turns from Yellow to Blue, the cells
  // around the marked stream stay as they are.
  const QImage marked = x.capture(x.kivra_window());
  EXPECT_EQ(marked.pixel(cells.centre(2, 40)), testing::kCaretOnYellow);
  EXPECT_EQ(marked.pixel(cells.centre(3, 1).x() + 1, cells.centre(3, 1).y()), testing::kCaretOnYellow);
  EXPECT_EQ(marked.pixel(cells.centre(3, 20)), testing::kScreenYellow);
  EXPECT_EQ(marked.pixel(cells.centre(4, 1)), testing::kScreenYellow);
  edit_menu(QStringLiteral("c"));
  EXPECT_EQ(clipboard(), QByteArray("beta gamma") + QByteArray(64, ' ') + "delta");
  // Block: "&Block Selection", a click to remove the stream, then a rectangle.
  edit_menu(QStringLiteral("b"));
  click_at(cells.centre(5, 1));
  drag(cells.centre(2, 1), cells.centre(3, 6));
  edit_menu(QStringLiteral("c"));
  EXPECT_EQ(clipboard(), QByteArray("alpha\r\ndelta\r\n"));
}

TEST_F(X11SelectionTest, PasteTypesTheClipboardThroughTheKeyboard) {
  start(x.line_session(u"Paste"));
  const struct {
    QByteArray clipboard;  // UTF-8, as xclip hands it over
    std::string host;
  } cases[] = {
      {"plain ASCII 123", "plain ASCII 123"},
      {"one\rtwo", "one\rtwo"},       // CR is the Return key
      {"one\ntwo", "onetwo"},         // LF is skipped
      {"one\r\ntwo", "one\rtwo"},     // so CR LF line ends give one Return each
      {QByteArray("a\0b", 3), "ab"},  // NUL is skipped
      {"\xc4\x8d", " "},              // U+010D (low byte 13) types a space, never Return
      {"x\xf0\x9f\x98\x80y", "x y"},  // an emoji is one code point: one space
  };
  for (const auto& c : cases) {
    set_clipboard(c.clipboard);
    edit_menu(QStringLiteral("p"));
    EXPECT_EQ(host_reads_until_marker(), c.host) << c.clipboard.toStdString();
  }
}

TEST_F(X11SelectionTest, DoubleClickedAddressReachesTheDesktopsUrlHandlerUnchanged) {
  // A handler of our own for http: a desktop entry and mimeapps.list in the scratch
  // XDG_DATA_HOME, recording the address it was given. A fake `id` first on PATH records
  // whether anything ran it.
  const QString bin = x.path(QStringLiteral("bin"));
  QDir().mkpath(bin);
  QDir().mkpath(x.path(QStringLiteral("data/applications")));
  const QString recorded = x.path(QStringLiteral("urls.txt"));
  const QString ran_id = x.path(QStringLiteral("id-ran"));
  auto write_file = [](const QString& path, const QByteArray& text, bool executable) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    if (executable) file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  };
  write_file(bin + "/recorder", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + recorded.toUtf8() + "'\n", true);
  write_file(bin + "/id", "#!/bin/sh\necho ran >> '" + ran_id.toUtf8() + "'\n", true);
  write_file(x.path(QStringLiteral("data/applications/kivra-test-recorder.desktop")),
             "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + bin.toUtf8() +
                 "/recorder %u\nMimeType=x-scheme-handler/http;\n",
             false);
  write_file(x.path(QStringLiteral("data/applications/mimeapps.list")),
             "[Default Applications]\nx-scheme-handler/http=kivra-test-recorder.desktop\n", false);
  x.environment().insert(QStringLiteral("PATH"), bin + ":" + x.environment().value(QStringLiteral("PATH")));

  start(x.line_session(u"Address"));
  x.host_write(at(2, 1) + "bad http://x/<y> good http://x/$(id) end");
  cells = cell_geometry();
  ASSERT_FALSE(cells.first.isNull());
  click_at(cells.centre(2, 10), 2);  // fails the strict parse: nothing opens
  click_at(cells.centre(2, 24), 2);
  QByteArray urls;
  EXPECT_TRUE(testing::pump_until([&] {
    QFile file(recorded);
    if (file.open(QIODevice::ReadOnly)) urls = file.readAll();
    return !urls.isEmpty();
  }));
  EXPECT_EQ(urls, QByteArray("http://x/$(id)\n"));
  EXPECT_FALSE(QFile::exists(ran_id));
}

}  // namespace
}  // namespace kivra::app
