/*
 * Helpers that turn a title or text into one modal request on the Ui passed in, converting to
 * UTF-16 on the way in and back to UTF-8 for the chosen path.
 */
#include "platform/ui.h"

#include "common/text.h"
#include "platform/paths.h"

namespace kivra {

std::optional<std::string> choose_file_in_base_folder(Ui& ui, const std::u16string& title, bool save) {
  FileDialogRequest request;
  request.title = title;
  request.filter = u"All Files (*.*)";
  request.initial_folder = utf8_to_utf16(paths::documents_dir());
  request.save = save;
  const std::optional<std::u16string> chosen = ui.choose_file(request);
  if (!chosen) return std::nullopt;
  return utf16_to_utf8(*chosen);
}

void warning_box(Ui& ui, const std::u16string& text, const std::u16string& second) {
  std::u16string message = text;
  // An empty second part adds no trailing space; "Failed." and "Retry." become "Failed. Retry."
  if (!second.empty()) {
    message += u' ';
    message += second;
  }
  ui.message_box(u"Warning", message, BoxIcon::Warning, BoxButtons::Ok);
}

void error_box(Ui& ui, const std::u16string& text) {
  ui.message_box(u"Error", text, BoxIcon::Warning, BoxButtons::Ok);
}

}  // namespace kivra
