/*
 * Wraps private messages in events for Qt's queue, which takes ownership of each one, and
 * recognises them again on arrival.
 */
#include "platform/qt/qt_poster.h"

#include <QCoreApplication>

namespace kivra::qt {

const UserMessageEvent* as_user_message(const QEvent* event) {
  if (event == nullptr || event->type() < QEvent::User) return nullptr;
  // Other code may use types from QEvent::User up as well, so the class decides.
  return dynamic_cast<const UserMessageEvent*>(event);
}

void QtPoster::post(UserMessage message, intptr_t wparam, intptr_t lparam) {
  QObject* target = message == UserMessage::ShowError ? frame_ : terminal_;
  // Without a target the message is dropped.
  if (target == nullptr) return;
  QCoreApplication::postEvent(target, new UserMessageEvent(message, wparam, lparam));
}

void QtPoster::post_error_text(std::u16string text) {
  if (frame_ == nullptr) return;
  QString copy = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  QCoreApplication::postEvent(frame_, new UserMessageEvent(UserMessage::ShowError, 0, 0, std::move(copy)));
}

}  // namespace kivra::qt
