/*
 * Carries out two terminal commands, switching text capture on or off and showing the scrollback
 * in a viewer. run_command picks the action; the capture state lives in the terminal, so the same
 * command starts or ends it. Scrollback goes to a file first, and the viewer setting then decides
 * whether a box, the desktop or a named program follows. The desktop and program launches go
 * through stored callables, which the constructor fills with the Qt calls.
 */
#include "terminal/app/capture_commands.h"

#include <QDesktopServices>
#include <QProcess>

#include "common/text.h"
#include "platform/paths.h"
#include "terminal/app/commands.h"
#include "terminal/app/input/user_path.h"

namespace kivra::app {
namespace {

constexpr char16_t kCaptureQuestionTitle[] = u" ";
constexpr char16_t kErrorOpeningFile[] = u"Error opening file";
constexpr char16_t kCannotCreateTitle[] = u"Cannot create file";
constexpr char16_t kFileInUseText[] = u"Scrollback file in use";
constexpr char16_t kViewerBoxTitle[] = u"Kivra";
constexpr char16_t kDesktopViewer[] = u"xdg-open";
constexpr char16_t kHandheldProgramSuffix[] = u".exe";

char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c; }

bool ends_with_ignoring_case(std::u16string_view text, std::u16string_view suffix) {
  // Without this check the subtraction below would wrap around for a short text and substr would
  // throw.
  if (text.size() < suffix.size()) return false;
  const std::u16string_view tail = text.substr(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (ascii_lower(tail[i]) != ascii_lower(suffix[i])) return false;
  }
  return true;
}

// A ViewerName with a folder in it may be written the handheld's way; a bare name is a
// program found on PATH.
QString viewer_program(const std::u16string& name) {
  // Either slash counts as a folder, so "tools\view" is resolved as a user path while "less" is
  // left as it is.
  const bool has_folder = name.find_first_of(u"/\\") != std::u16string::npos;
  return has_folder ? QString::fromStdString(input::resolve_user_path(utf16_to_utf8(name)))
                    : QString::fromStdU16String(name);
}

}  // namespace

ViewerKind viewer_kind(std::u16string_view viewer_name) {
  if (viewer_name.empty()) return ViewerKind::None;
  // The desktop name must match exactly, but the suffix ignores ASCII case: "View.EXE" gives
  // Desktop, "less" gives Program.
  if (viewer_name == kDesktopViewer || ends_with_ignoring_case(viewer_name, kHandheldProgramSuffix)) {
    return ViewerKind::Desktop;
  }
  return ViewerKind::Program;
}

CaptureCommands::CaptureCommands(TerminalWidget& terminal, const SessionSettings& settings, Ui& ui)
    : terminal_(terminal),
      settings_(settings),
      ui_(ui),
      open_desktop_([](const QUrl& file) { return QDesktopServices::openUrl(file); }),
      // From an argument list, never a shell line; the working folder is home.
      start_program_([](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments, QString::fromStdString(paths::home_dir()));
      }) {}

// True means the command was recognised, even when the user cancelled or the action failed; false
// leaves it to the caller.
bool CaptureCommands::run_command(int command) {
  switch (command) {
    case command::kCaptureText:
      toggle_text_capture();
      return true;
    case command::kViewScrollback:
      view_scrollback();
      return true;
    default:
      return false;
  }
}

// A missing store counts as empty.
bool CaptureCommands::scrollback_has_lines() const {
  const ScrollbackStore* store = terminal_.scrollback();
  return store != nullptr && store->count() > 0;
}

void CaptureCommands::toggle_text_capture() {
  TextCapture& capture = terminal_.capture();
  // While a capture runs, the command only offers to end it: any answer but Yes keeps it going,
  // and neither answer leads on to the file dialog.
  if (capture.on()) {
    if (ui_.message_box(kCaptureQuestionTitle, kCancelCaptureQuestion, BoxIcon::Question, BoxButtons::YesNo) ==
        BoxAnswer::Yes) {
      capture.close();
    }
    return;
  }
  // The dialog asks before an existing file is replaced.
  const std::optional<std::string> chosen = choose_file_in_base_folder(ui_, kCaptureFileTitle, true);
  // A cancelled dialog stops at the first test, so the warning appears only when a chosen file
  // could not be started.
  if (chosen && !capture.start_replacing(*chosen)) warning_box(ui_, kErrorOpeningFile);
}

void CaptureCommands::view_scrollback() {
  const ScrollbackStore* store = terminal_.scrollback();
  const TerminalContext* context = terminal_.context();
  if (store == nullptr || context == nullptr) return;
  // The file must be written before the viewer gets its path; on failure no viewer is started.
  if (!file_.write(scrollback_text(*store, *context))) {
    ui_.message_box(kCannotCreateTitle, kFileInUseText, BoxIcon::Critical);
    return;
  }
  start_viewer(file_.path());
}

void CaptureCommands::start_viewer(const std::string& path) {
  switch (viewer_kind(settings_.ViewerName)) {
    case ViewerKind::None:
      ui_.message_box(kViewerBoxTitle, kNoViewerText, BoxIcon::Information);
      break;
    case ViewerKind::Desktop:
      open_desktop_(QUrl::fromLocalFile(QString::fromStdString(path)));
      break;
    case ViewerKind::Program:
      // The path is one list element, so spaces in it do not split it into several arguments.
      start_program_(viewer_program(settings_.ViewerName), {QString::fromStdString(path)});
      break;
  }
}

}  // namespace kivra::app
