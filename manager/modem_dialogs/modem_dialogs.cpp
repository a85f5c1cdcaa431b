/*
 * Shows the properties of a modem or of a dialing location in a Qt dialog and gives back what was
 * edited. The constructors copy the given values into widgets, and modem() and location() build
 * new values from those widgets; nothing is stored here. Parity, stop bits and flow control work
 * by position: the index of an entry is the number in the line settings, so the order of the lists
 * is part of the data. OK in the modem dialog checks the values before it closes.
 */
#include "manager/modem_dialogs/modem_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <array>

#include "common/text.h"

namespace kivra::manager {
namespace {

constexpr std::array<uint32_t, 15> kBaudRates{110,   300,   600,   1200,   2400,   4800,   9600,  14400,
                                              19200, 38400, 57600, 115200, 230400, 460800, 921600};
// Names of the stored values, in value order.
const QStringList kParityNames{"None", "Odd", "Even", "Mark", "Space"};
// Positions are the stored numbers, so 1 means 1.5 stop bits and 2 means 2; an entry put in
// between would change the meaning of stored settings.
const QStringList kStopBitNames{"1", "1.5", "2"};
const QStringList kFlowNames{"Software", "Hardware", "None"};
constexpr int kLocationFieldMax = 32;

QComboBox* choice(QWidget* parent, const QStringList& names, uint32_t value) {
  auto* box = new QComboBox(parent);
  box->addItems(names);
  // Compared as unsigned before the narrowing to int, so a value past the list, however large,
  // selects the first entry.
  box->setCurrentIndex(value < static_cast<uint32_t>(names.size()) ? static_cast<int>(value) : 0);
  return box;
}

// A box with nothing selected reports -1; the clamp makes that 0 instead of 4294967295.
uint32_t index_of(const QComboBox* box) { return static_cast<uint32_t>(std::max(0, box->currentIndex())); }

QLineEdit* location_field(QWidget* parent, const std::u16string& value, bool dial_chars) {
  auto* edit = new QLineEdit(QString::fromStdU16String(value), parent);
  // A given value longer than the limit is cut to 32 characters here, and location() then returns
  // the cut one.
  edit->setMaxLength(kLocationFieldMax);
  if (dial_chars) {
    // What a dial string may hold, so no prefix can carry a modem command.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 +()\\-,*#WPT!@]*")), edit));
  }
  return edit;
}

QDialogButtonBox* ok_cancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  // accept is virtual, so although the address is QDialog's, ModemDialog's override runs and can
  // keep the dialog open.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

ModemDialog::ModemDialog(const ModemConfig& modem, const std::vector<std::string>& devices, QWidget* parent)
    : QDialog(parent), name_(modem.name) {
  setWindowTitle(QString::fromStdU16String(modem.name) + QStringLiteral(" Properties"));
  device_ = new QComboBox(this);
  device_->setEditable(true);
  for (const std::string& device : devices) device_->addItem(QString::fromStdString(device));
  // Set after the items are added: the first item put into an empty box becomes current and would
  // replace this text. The path need not be in the list.
  device_->setEditText(QString::fromStdString(modem.device));
  baud_ = new QComboBox(this);
  for (const uint32_t rate : kBaudRates) baud_->addItem(QString::number(rate), rate);
  // findData gives -1 for a rate that is not in the list, and the box then shows the first one,
  // 110.
  baud_->setCurrentIndex(std::max(0, baud_->findData(modem.line.baud_rate)));
  // Eight data bits give index 3. A value below 5 wraps to a huge unsigned number, which choice
  // turns into index 0, five bits.
  data_bits_ = choice(this, {"5", "6", "7", "8"}, modem.line.data_bits - 5);
  parity_ = choice(this, kParityNames, modem.line.parity);
  stop_bits_ = choice(this, kStopBitNames, modem.line.stop_bits);
  flow_ = choice(this, kFlowNames, modem.line.flow_control);
  init_ = new QLineEdit(QString::fromStdString(modem.init), this);
  init_->setMaxLength(static_cast<int>(kModemInitMax));
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("problem"));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Device:"), device_);
  form->addRow(QStringLiteral("Baud rate:"), baud_);
  form->addRow(QStringLiteral("Data bits:"), data_bits_);
  form->addRow(QStringLiteral("Parity:"), parity_);
  form->addRow(QStringLiteral("Stop bits:"), stop_bits_);
  form->addRow(QStringLiteral("Flow control:"), flow_);
  form->addRow(QStringLiteral("Initialization:"), init_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(problem_);
  layout->addWidget(ok_cancel(this));
}

ModemConfig ModemDialog::modem() const {
  ModemConfig modem;
  // The form has no field for the name, so the one given to the constructor is kept.
  modem.name = name_;
  modem.device = device_->currentText().toStdString();
  modem.line.baud_rate = baud_->currentData().toUInt();
  modem.line.data_bits = index_of(data_bits_) + 5;
  modem.line.parity = index_of(parity_);
  modem.line.stop_bits = index_of(stop_bits_);
  modem.line.flow_control = index_of(flow_);
  modem.init = init_->text().toLatin1().toStdString();
  return modem;
}

void ModemDialog::accept() {
  // A character outside Latin-1 would not survive the narrowing: refuse it as unprintable.
  const bool latin1 = init_->text() == QString::fromLatin1(init_->text().toLatin1());
  std::optional<std::string> problem = modem_config_problem(modem());
  if (!problem && !latin1) problem = "the initialisation string must be printable ASCII";
  // Returning without QDialog::accept leaves the dialog open with the reason shown, and what the
  // user typed stays in place.
  if (problem) {
    problem_->setText(QString::fromStdString(*problem));
    return;
  }
  QDialog::accept();
}

DialingLocationDialog::DialingLocationDialog(const DialingLocation& location, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Dialing Properties"));
  name_ = location_field(this, location.name, false);
  country_ = location_field(this, location.country_code, true);
  area_ = location_field(this, location.area_code, true);
  outside_ = location_field(this, location.outside_line, true);
  long_distance_ = location_field(this, location.long_distance, true);
  international_ = location_field(this, location.international, true);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Location:"), name_);
  form->addRow(QStringLiteral("Country code:"), country_);
  form->addRow(QStringLiteral("Area code:"), area_);
  form->addRow(QStringLiteral("Outside line:"), outside_);
  form->addRow(QStringLiteral("Long distance:"), long_distance_);
  form->addRow(QStringLiteral("International:"), international_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(ok_cancel(this));
}

DialingLocation DialingLocationDialog::location() const {
  // The braces fill DialingLocation by position and all six values have the same type, so two
  // swapped ones would still compile; keep them in the order of its fields.
  return DialingLocation{name_->text().toStdU16String(),    country_->text().toStdU16String(),
                         area_->text().toStdU16String(),    outside_->text().toStdU16String(),
                         long_distance_->text().toStdU16String(), international_->text().toStdU16String()};
}

QString dialing_from_text(const DialingLocation& location) {
  return QStringLiteral("Dialing from: ") + QString::fromStdU16String(location.name);
}

}  // namespace kivra::manager
