/*
 * Builds a small status window whose Cancel button runs the caller's callback; the window neither
 * closes itself nor tracks the call.
 */
#include "terminal/app/dialing_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kivra::app {

DialingDialog::DialingDialog(const QString& session_name, std::function<void()> cancel, QWidget* parent)
    : QDialog(parent), status_(new QLabel(QStringLiteral("Status:"), this)) {
  setWindowTitle(QStringLiteral("Connecting to ") + session_name);
  // Non-modal, so the rest of the program still takes input while the dialog is up.
  setModal(false);
  status_->setObjectName(QStringLiteral("status"));
  auto* button = new QPushButton(QStringLiteral("Cancel"), this);
  button->setObjectName(QStringLiteral("cancel"));
  auto* row = new QHBoxLayout;
  row->addWidget(button);
  row->addWidget(new QLabel(QStringLiteral("Cancel connection"), this));
  row->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addLayout(row);
  // The callback must not be empty: calling an empty std::function throws.
  connect(button, &QPushButton::clicked, this, [cancel = std::move(cancel)] { cancel(); });
}

// Replaces the whole label, so the caller supplies any "Status: " prefix itself.
void DialingDialog::set_status(const QString& text) { status_->setText(text); }

QString DialingDialog::status() const { return status_->text(); }

}  // namespace kivra::app
