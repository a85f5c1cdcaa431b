// kvConfig's two telephony dialogs, which the Comm page of the property sheet opens:
//
// - ModemDialog ("Configure..." of a modem session): the modem's serial device, its line
//   settings and its initialisation string. OK keeps the dialog open and says why while the
//   values cannot be stored.
// - DialingLocationDialog ("Dialing Properties..."): where calls are dialed from: the
//   location's name, country and area codes, and the outside-line, long-distance and
//   international prefixes. The codes and prefixes take only what a dial string may hold.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "common/modem_store.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace kivra::manager {

class ModemDialog final : public QDialog {
 public:
  // `devices` fills the device list (the text stays editable).
  ModemDialog(const ModemConfig& modem, const std::vector<std::string>& devices, QWidget* parent = nullptr);

  // The values as they stand in the dialog.
  ModemConfig modem() const;
  void accept() override;

 private:
  std::u16string name_;
  QComboBox* device_;
  QComboBox* baud_;
  QComboBox* data_bits_;
  QComboBox* parity_;
  QComboBox* stop_bits_;
  QComboBox* flow_;
  QLineEdit* init_;
  QLabel* problem_;
};

class DialingLocationDialog final : public QDialog {
 public:
  explicit DialingLocationDialog(const DialingLocation& location, QWidget* parent = nullptr);

  DialingLocation location() const;

 private:
  QLineEdit* name_;
  QLineEdit* country_;
  QLineEdit* area_;
  QLineEdit* outside_;
  QLineEdit* long_distance_;
  QLineEdit* international_;
};

// The Comm page's label for the current location.
QString dialing_from_text(const DialingLocation& location);

}  // namespace kivra::manager
