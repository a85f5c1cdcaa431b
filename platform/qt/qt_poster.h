// Posting the terminal's private messages on Qt: each UserMessage becomes a custom event of type
// QEvent::User + (number - 1024) posted with QCoreApplication::postEvent, which any thread may call.
// UM_SHOW_ERROR goes to the frame window and carries its own copy of the text.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>

#include "platform/messages.h"

namespace kivra::qt {

inline constexpr int kWmUser = 1024;

constexpr QEvent::Type event_type(UserMessage message) {
  return static_cast<QEvent::Type>(QEvent::User + (static_cast<int>(message) - kWmUser));
}

class UserMessageEvent final : public QEvent {
 public:
  UserMessageEvent(UserMessage message, intptr_t wparam, intptr_t lparam, QString text = {})
      : QEvent(event_type(message)), message_(message), wparam_(wparam), lparam_(lparam), text_(std::move(text)) {}

  UserMessage message() const { return message_; }
  intptr_t wparam() const { return wparam_; }
  intptr_t lparam() const { return lparam_; }
  const QString& text() const { return text_; }

 private:
  UserMessage message_;
  intptr_t wparam_;
  intptr_t lparam_;
  QString text_;
};

// The event as a private message, or nullptr for any other event.
const UserMessageEvent* as_user_message(const QEvent* event);

class QtPoster final : public Poster {
 public:
  // Both targets must outlive every thread that may still post (the connection is closed first).
  QtPoster(QObject* terminal, QObject* frame) : terminal_(terminal), frame_(frame) {}

  void post(UserMessage message, intptr_t wparam = 0, intptr_t lparam = 0) override;
  void post_error_text(std::u16string text) override;

 private:
  QObject* terminal_;
  QObject* frame_;
};

}  // namespace kivra::qt
