// Shared pieces of the GUI tests: a Ui that records its boxes instead of showing them, and an
// event pump with a generous bound that only guards against hangs.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace kivra::app::testing {

struct ShownBox {
  std::u16string title;
  std::u16string text;
  BoxIcon icon;
};

class RecordingUi final : public Ui {
 public:
  std::vector<ShownBox> boxes;
  std::u16string clipboard;  // the clipboard's text, empty when it holds none
  // What the file dialogs answer (cancelled when empty) and what they were asked.
  std::optional<std::u16string> chosen_file;
  std::vector<FileDialogRequest> file_requests;
  BoxAnswer question_answer = BoxAnswer::No;  // the answer to every yes/no box

  BoxAnswer message_box(const std::u16string& title, const std::u16string& text, BoxIcon icon,
                        BoxButtons buttons) override {
    boxes.push_back({title, text, icon});
    return buttons == BoxButtons::YesNo ? question_answer : BoxAnswer::Ok;
  }
  std::optional<std::u16string> choose_file(const FileDialogRequest& request) override {
    file_requests.push_back(request);
    return chosen_file;
  }
  bool clipboard_has_text() override { return !clipboard.empty(); }
  std::u16string clipboard_text() override { return clipboard; }
  void set_clipboard_text(const std::u16string& text) override { clipboard = text; }
};

// Runs the event loop until `done` holds; false if it never does within the safety bound.
inline bool pump_until(const std::function<bool()>& done, int bound_ms = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > bound_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::sendPostedEvents();
  }
  return true;
}

}  // namespace kivra::app::testing
