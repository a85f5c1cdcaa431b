// kvConfig's modem dialog and dialing-location dialog, offscreen: the values go in and come
// back out as edited, values that cannot be stored keep the dialog open saying why, and the
// location's codes take only dial-string characters.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

#include <gtest/gtest.h>

#include "manager/modem_dialogs/modem_dialogs.h"

namespace kivra::manager {
namespace {

// Drives both dialogs without clicks or key presses: a test finds the child widgets by type and
// position, sets their values, and reads the result back as a plain struct. The positions follow
// the order in which a dialog creates its children, so adding or moving a field shifts the indexes
// used here. An index past the last edit gives a null pointer.
QLineEdit* edit_at(QDialog& dialog, int index) { return dialog.findChildren<QLineEdit*>().value(index); }

TEST(ModemDialog, ShowsAndReturnsTheModemAsEdited) {
  const ModemConfig modem{u"Desk Modem", "/dev/ttyUSB0", {57600, 7, 2, 2, 0}, "AT&F"};
  ModemDialog dialog(modem, {"/dev/ttyS0", "/dev/ttyUSB0"});
  EXPECT_EQ(dialog.windowTitle(), "Desk Modem Properties");
  // Nothing has been edited yet, so showing a modem must not change any of its values.
  EXPECT_EQ(dialog.modem(), modem);

  const QList<QComboBox*> boxes = dialog.findChildren<QComboBox*>();
  // Stops the test before the fixed indexes below, up to 5, could run past the list.
  ASSERT_EQ(boxes.size(), 6);
  boxes[0]->setEditText(QStringLiteral("/dev/ttyS0"));
  boxes[1]->setCurrentText(QStringLiteral("9600"));
  boxes[5]->setCurrentText(QStringLiteral("Hardware"));
  // An editable combo box contains a line edit that this search finds as well, so the init
  // string's edit is taken as the last one and not by number.
  QLineEdit* init = dialog.findChildren<QLineEdit*>().back();
  init->setText(QStringLiteral("ATZ"));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const ModemConfig edited = dialog.modem();
  EXPECT_EQ(edited.device, "/dev/ttyS0");
  EXPECT_EQ(edited.line.baud_rate, 9600u);
  EXPECT_EQ(edited.line.flow_control, 1u);
  EXPECT_EQ(edited.init, "ATZ");
}

TEST(ModemDialog, ValuesThatCannotBeStoredKeepItOpen) {
  struct Case {
    const char* what;
    QString device;
    QString init;
  };
  // Each row has one bad value. U+0160 has no Latin-1 form, so a conversion that put an ordinary
  // sign in its place would hide the problem.
  const Case cases[] = {
      {"relative device", "ttyS0", "ATZ"},
      {"control character", "/dev/ttyS0", QStringLiteral("ATZ\x01")},
      {"beyond ASCII", "/dev/ttyS0", QStringLiteral("AT\u00e9")},
      {"beyond Latin-1", "/dev/ttyS0", QStringLiteral("AT\u0160")},
  };
  for (const Case& c : cases) {
    ModemDialog dialog(ModemConfig{u"M", "/dev/ttyS0", {}, ""}, {});
    dialog.findChildren<QComboBox*>()[0]->setEditText(c.device);
    dialog.findChildren<QLineEdit*>().back()->setText(c.init);
    // A known starting value: had accept() gone through, the result would now be Accepted.
    dialog.setResult(QDialog::Rejected);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << c.what;
    // The label is found by its object name, so the dialog has to keep that name.
    EXPECT_FALSE(dialog.findChild<QLabel*>(QStringLiteral("problem"))->text().isEmpty()) << c.what;
  }
}

TEST(DialingLocationDialog, EditsTheLocationAndTakesOnlyDialCharacters) {
  const DialingLocation office{u"Office", u"44", u"20", u"9,", u"0", u"00"};
  DialingLocationDialog dialog(office);
  EXPECT_EQ(dialog.location(), office);
  EXPECT_EQ(dialing_from_text(office), "Dialing from: Office");

  QLineEdit* outside = edit_at(dialog, 3);
  ASSERT_NE(outside, nullptr);
  // The validator is asked directly because setText() does not consult it. Invalid, unlike
  // Intermediate, is the answer that makes a line edit reject the typing.
  for (const char* refused : {"9;", "ATH", "9\r", "a"}) {
    QString text = QString::fromLatin1(refused);
    // validate() takes the text and the cursor position by non-const reference, hence the local
    // variables.
    int pos = 0;
    EXPECT_EQ(outside->validator()->validate(text, pos), QValidator::Invalid) << refused;
  }
  QString dialable = QStringLiteral("+1 (555) 01-00,*#W5P6T7!@");
  int pos = 0;
  EXPECT_EQ(outside->validator()->validate(dialable, pos), QValidator::Acceptable);
  outside->setText(QStringLiteral("9,"));
  QLineEdit* area = edit_at(dialog, 2);
  area->clear();  // an empty area code stays empty
  QLineEdit* name = edit_at(dialog, 0);
  name->setText(QStringLiteral("Home; the flat"));  // the name is free text
  const DialingLocation edited = dialog.location();
  EXPECT_EQ(edited.outside_line, u"9,");
  EXPECT_EQ(edited.area_code, u"");
  EXPECT_EQ(edited.name, u"Home; the flat");
}

}  // namespace
}  // namespace kivra::manager
