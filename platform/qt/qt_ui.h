// Message boxes, file dialogs and the clipboard on Qt Widgets.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

#include "platform/ui.h"

namespace kivra::qt {

QString to_qstring(std::u16string_view text);
std::u16string to_u16(const QString& text);

// Turns a filter such as "All Files (*.*)" into Qt's form: "*.*" means every file in Kivra's
// filters, while Qt's "*.*" would match only names holding a dot.
QString file_dialog_filter(const std::u16string& filter);

class QtUi final : public Ui {
 public:
  // Boxes and dialogs are owned by `parent` (the terminal widget); it may be null.
  explicit QtUi(QWidget* parent = nullptr) : parent_(parent) {}
  void set_parent(QWidget* parent) { parent_ = parent; }

  BoxAnswer message_box(const std::u16string& title, const std::u16string& text, BoxIcon icon,
                        BoxButtons buttons = BoxButtons::Ok) override;
  std::optional<std::u16string> choose_file(const FileDialogRequest& request) override;
  bool clipboard_has_text() override;
  std::u16string clipboard_text() override;
  void set_clipboard_text(const std::u16string& text) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace kivra::qt
