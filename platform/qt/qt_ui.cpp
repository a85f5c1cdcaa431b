/*
 * Carries out the terminal's requests for message boxes, file dialogs and clipboard access with
 * Qt's own widgets. Text arrives and leaves as UTF-16 and is converted to and from QString at this
 * border. Boxes and dialogs run modally, so their calls return only once the user has answered.
 */
#include "platform/qt/qt_ui.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>

namespace kivra::qt {

QString to_qstring(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string to_u16(const QString& text) { return text.toStdU16String(); }

QString file_dialog_filter(const std::u16string& filter) {
  QString result = to_qstring(filter);
  // Only a pattern standing alone in its parentheses is changed; "(*.txt *.*)" stays as it is.
  result.replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
  return result;
}

namespace {

QMessageBox::Icon qt_icon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Critical: return QMessageBox::Critical;
    case BoxIcon::Question: return QMessageBox::Question;
    case BoxIcon::Information: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

BoxAnswer QtUi::message_box(const std::u16string& title, const std::u16string& text, BoxIcon icon,
                            BoxButtons buttons) {
  const auto qt_buttons = buttons == BoxButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No)
                                                       : QMessageBox::StandardButtons(QMessageBox::Ok);
  QMessageBox box(qt_icon(icon), to_qstring(title), to_qstring(text), qt_buttons, parent_.data());
  const int answer = box.exec();
  // With a single button, closing the box in another way still counts as Ok.
  if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
  // Whatever is not an explicit Yes, closing the box included, is a No.
  return answer == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
}

std::optional<std::u16string> QtUi::choose_file(const FileDialogRequest& request) {
  QString start = to_qstring(request.initial_folder);
  // Joining folder and name makes the dialog open in that folder with the name filled in.
  if (!request.proposed_name.empty()) start = QDir(start).filePath(to_qstring(request.proposed_name));
  const QString title = to_qstring(request.title);
  const QString filter = file_dialog_filter(request.filter);
  // The open dialog accepts existing files only; the save dialog asks before replacing one.
  const QString chosen = request.save ? QFileDialog::getSaveFileName(parent_.data(), title, start, filter)
                                      : QFileDialog::getOpenFileName(parent_.data(), title, start, filter);
  // Qt returns an empty string when the user cancels.
  if (chosen.isEmpty()) return std::nullopt;
  return to_u16(QDir::toNativeSeparators(chosen));
}

bool QtUi::clipboard_has_text() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // The clipboard can offer a text format whose content is empty, so the text itself is checked
  // too.
  return data != nullptr && data->hasText() && !data->text().isEmpty();
}

std::u16string QtUi::clipboard_text() { return to_u16(QGuiApplication::clipboard()->text()); }

void QtUi::set_clipboard_text(const std::u16string& text) {
  QGuiApplication::clipboard()->setText(to_qstring(text));
}

}  // namespace kivra::qt
