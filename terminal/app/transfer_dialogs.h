// The transfer dialogs: the protocol choice of Send File and Receive File (102, 103), and the
// modeless dialog a transfer shows while it runs: "Transfer" (104, 204) with its progress bar,
// or "Receiving" (105, 205) with the edit box the XMODEM and Kermit receives write into.
#pragma once

#include <QDialog>
#include <QPointer>

#include <optional>

#include "terminal/transfer/frame/transfer_view.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace kivra::app {

// Dialog 102 ("Send File") or 103 ("Receive File"): the "Protocol:" list of the seven names,
// opened on `current`. The chosen protocol, or nullopt for Cancel.
std::optional<int> choose_protocol(QWidget* parent, bool send, int current);

enum class TransferDialogKind { Transfer, Receiving };

class TransferDialog final : public QDialog {
  Q_OBJECT

 public:
  // `narrow` gives the narrow screens' layout (204, 205).
  TransferDialog(TransferDialogKind kind, bool narrow, QWidget* parent);

  TransferDialogKind kind() const { return kind_; }
  void set_title(const TransferTitle& title);
  void set_range(int range);
  void set_position(int position);
  // The "Receiving" dialog's edit box.
  void set_status(const QString& text);
  bool cancel_requested() const { return cancel_requested_; }
  void request_cancel() { cancel_requested_ = true; }

 protected:
  // Escape and the title bar's close button mean Cancel too; the dialog stays until the
  // protocol has ended in its own way.
  void reject() override { request_cancel(); }

 private:
  TransferDialogKind kind_;
  QPointer<QProgressBar> bar_;
  QPointer<QLineEdit> status_;
  QPointer<QLabel> name_;
  bool cancel_requested_ = false;
};

}  // namespace kivra::app
