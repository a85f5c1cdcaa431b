// The text capture and scrollback commands of the window: "Capt&ure Text..." (111) with its
// save dialog and question, and "View &Scrollback..." (207), which writes the scrollback file
// and starts the session's viewer (ViewerName) on it.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <string>
#include <string_view>

#include "common/session_settings.h"
#include "platform/ui.h"
#include "terminal/app/terminal_widget.h"
#include "terminal/capture/scrollback_file.h"

namespace kivra::app {

inline constexpr char16_t kCancelCaptureQuestion[] = u"Cancel text capture?";
inline constexpr char16_t kCaptureFileTitle[] = u"Enter Capture Text File";
inline constexpr char16_t kNoViewerText[] = u"No scrollback viewer selected";

// How ViewerName opens the file: empty names none; "xdg-open" and any name ending in ".exe"
// (the handheld's "Pword.exe" and "notetake.exe") mean the desktop's application for text;
// anything else is a program started with the file as its one argument.
enum class ViewerKind { None, Desktop, Program };
ViewerKind viewer_kind(std::u16string_view viewer_name);

class CaptureCommands {
 public:
  // Where the desktop opens a file and how a viewer program starts; replaceable by tests.
  using DesktopOpener = std::function<bool(const QUrl& file)>;
  using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments)>;

  // The terminal's context must exist; all three outlive this object.
  CaptureCommands(TerminalWidget& terminal, const SessionSettings& settings, Ui& ui);

  // Commands 111 and 207; false for any other.
  bool run_command(int command);
  // toggle_text_capture: the question while capture is on, else the save dialog.
  void toggle_text_capture();
  void view_scrollback();

  bool capture_on() const { return terminal_.capture().on(); }
  bool scrollback_has_lines() const;
  const std::string& scrollback_path() const { return file_.path(); }
  void set_desktop_opener(DesktopOpener opener) { open_desktop_ = std::move(opener); }
  void set_program_starter(ProgramStarter starter) { start_program_ = std::move(starter); }

 private:
  void start_viewer(const std::string& path);

  TerminalWidget& terminal_;
  const SessionSettings& settings_;
  Ui& ui_;
  ScrollbackFile file_;
  DesktopOpener open_desktop_;
  ProgramStarter start_program_;
};

}  // namespace kivra::app
