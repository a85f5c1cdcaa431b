#include "platform/ui.h"

namespace kivra {

void warning_box(Ui& ui, const std::u16string& text, const std::u16string& second) {
  std::u16string message = text;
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
