/*
 * Builds the modal protocol chooser and the window that shows a running transfer. The chooser runs
 * its own event loop and returns a protocol number or nothing. The progress window is driven from
 * outside through its setters, and the kind given at construction decides which widgets it has: a
 * bar with a file name, or a status box. A setter whose widget is absent does nothing, so callers
 * need not check the kind.
 */
#include "terminal/app/transfer_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kivra::app {
namespace {

constexpr int kWideWidth = 280;
constexpr int kNarrowWidth = 200;

}  // namespace

std::optional<int> choose_protocol(QWidget* parent, bool send, int current) {
  QDialog dialog(parent);
  dialog.setWindowTitle(send ? QStringLiteral("Send File") : QStringLiteral("Receive File"));
  auto* list = new QComboBox(&dialog);
  list->setObjectName(QStringLiteral("protocol_list"));  // control 1002
  // Added in id order from 0, so the list index returned below is the protocol number itself.
  for (int id = 0; id < kListedProtocols; ++id) list->addItem(QString::fromLatin1(protocol_name(id)));
  // A number outside the list selects the nearest end, so -1 gives the first entry.
  list->setCurrentIndex(std::clamp(current, 0, kListedProtocols - 1));

  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* start = buttons->addButton(send ? QStringLiteral("Send") : QStringLiteral("Receive"),
                                          QDialogButtonBox::AcceptRole);
  start->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Protocol:"), &dialog));
  row->addWidget(list, 1);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(row);
  layout->addWidget(buttons);

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return list->currentIndex();
}

TransferDialog::TransferDialog(TransferDialogKind kind, bool narrow, QWidget* parent) : QDialog(parent), kind_(kind) {
  setWindowTitle(kind == TransferDialogKind::Transfer ? QStringLiteral("Transfer") : QStringLiteral("Receiving"));
  setMinimumWidth(narrow ? kNarrowWidth : kWideWidth);
  auto* layout = new QVBoxLayout(this);
  if (kind == TransferDialogKind::Transfer) {
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progress"));  // control 3
    // Qt shows a range of 0 to 0 as a busy bar, which stands until set_range() is called.
    bar_->setRange(0, 0);
    bar_->setTextVisible(false);
    layout->addWidget(bar_);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("file_name"));  // text 4
    name_->setAlignment(Qt::AlignCenter);
    layout->addWidget(name_);
  } else {
    status_ = new QLineEdit(this);
    status_->setObjectName(QStringLiteral("status"));  // control 3
    status_->setReadOnly(true);
    layout->addWidget(status_);
  }
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  connect(cancel, &QPushButton::clicked, this, [this] { request_cancel(); });
  layout->addWidget(cancel, 0, Qt::AlignHCenter);
}

void TransferDialog::set_title(const TransferTitle& title) {
  setWindowTitle(QString::fromStdString(title.caption));
  // A title without text changes the caption only and leaves the last file name standing.
  if (title.text && name_) {
    name_->setText(QString::fromStdString(*title.text));
    name_->repaint();  // shown at once, even while the protocol keeps the window thread busy
  }
}

void TransferDialog::set_range(int range) {
  if (!bar_) return;
  // At least 1, because a range of 0 would turn the bar back into the busy display.
  bar_->setRange(0, std::max(range, 1));
  bar_->setValue(0);
}

void TransferDialog::set_position(int position) {
  // Many byte counts scale to the same position; only a real change reaches the bar.
  if (bar_ && bar_->value() != position) bar_->setValue(position);
}

void TransferDialog::set_status(const QString& text) {
  if (status_) status_->setText(text);
}

}  // namespace kivra::app
