// The modeless dialog shown while a modem call is placed: the caption "Connecting to " and the
// session's name, the status text ("Status: Initializing", "Status: Dialing '5550100'",
// "Disconnected: No Answer"...), and Cancel, which ends the program as closing the window does.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;

namespace kivra::app {

class DialingDialog final : public QDialog {
 public:
  DialingDialog(const QString& session_name, std::function<void()> cancel, QWidget* parent);

  void set_status(const QString& text);
  QString status() const;

 private:
  QLabel* status_;
};

}  // namespace kivra::app
