// kvconfig's window driven offscreen: the property pages as a table of controls and the values
// they store, the list commands, the launch of kivra, and backup and restore from the menu.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>

#include "common/program_info.h"
#include "common/session_fields.h"
#include "common/session_io.h"
#include "common/session_name.h"
#include "common/text.h"
#include "manager/window/manager_window.h"
#include "common/modem_store.h"
#include "manager/modem_dialogs/modem_dialogs.h"
#include "manager/window/property_sheet.h"
#include "manager/window/telephony.h"
#include "temp_store.h"

namespace kivra {
namespace {

// Drives ManagerWindow, PropertySheet and LineSheet without a person at the screen. The fixture
// builds the window on a temporary store and hands it a scripted Ui and a start_program callback
// that only records. A test queues answers and file names, runs a window command or sets controls
// by object name, then compares the boxes shown, the names listed and the values in the store.
// Sheets are either built directly and applied, or, when the window opens one modally, filled in
// by a timer queued beforehand. The Comm page tests add two modems and a callback that fills in
// the telephony dialogs.
struct Box {
  std::u16string title, text;
};

class ScriptedUi final : public Ui {
 public:
  std::vector<Box> boxes;
  std::deque<BoxAnswer> answers;              // for Yes/No boxes, in turn; No when none is left
  // An entry without a value gives the window the same result as an empty queue: no file chosen.
  std::deque<std::optional<std::string>> files;  // for file dialogs, in turn

  // The box is recorded before an answer is looked up, so questions that fall back to No are seen
  // too. Boxes with just an OK button take nothing from the queue, so a test queues answers for
  // its questions alone.
  BoxAnswer message_box(const std::u16string& title, const std::u16string& text, BoxIcon, BoxButtons buttons) override {
    boxes.push_back({title, text});
    if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
    if (answers.empty()) return BoxAnswer::No;
    const BoxAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  // The request is ignored, so backup and restore draw from the same queue, and each dialog uses
  // up one entry. A test has to refill it before the next command.
  std::optional<std::u16string> choose_file(const FileDialogRequest&) override {
    if (files.empty()) return std::nullopt;
    auto f = files.front();
    files.pop_front();
    return f ? std::optional<std::u16string>(utf8_to_utf16(*f)) : std::nullopt;
  }
  bool clipboard_has_text() override { return false; }
  std::u16string clipboard_text() override { return {}; }
  void set_clipboard_text(const std::u16string&) override {}
};

// Binary mode keeps the CR LF line ends that the backup tests compare. A file that cannot be
// opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A value set into a named control: an index or text for combo boxes, text for edits, a state
// for check and radio boxes, a number for spin boxes.
void set_control(QWidget& sheet, const char* name, const QVariant& value) {
  // The search goes through all descendants, so a control is found on whichever page it sits,
  // shown or not. A failed ASSERT here leaves this function, not the test that called it.
  QWidget* w = sheet.findChild<QWidget*>(QString::fromUtf8(name));
  ASSERT_NE(w, nullptr) << name;
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    // The type of the value decides: the int 11 picks the entry at index 11, while the string "49"
    // is typed as text. Typing needs an editable combo box, since setEditText does nothing without
    // a line edit.
    if (value.typeId() == QMetaType::Int) {
      combo->setCurrentIndex(value.toInt());
    } else {
      combo->setEditText(value.toString());
    }
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(value.toString());
  } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
    check->setChecked(value.toBool());
  } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
    radio->setChecked(value.toBool());
  } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
    spin->setValue(value.toInt());
  } else {
    FAIL() << name << " is no control the table knows";
  }
}

// One row of the page table. The type held in `expected` decides how the value is read back, as a
// number or as a string, and an empty `stored` means that no value is looked up for the row.
struct Control {
  const char* control;
  QVariant value;
  std::u16string_view stored;  // the value it lands in
  std::variant<uint32_t, std::u16string_view> expected;
};

class ManagerWindowTest : public test::TempStore {
 protected:
  void SetUp() override {
    // The base goes first because it creates store_ and dir_, which the lines below use.
    test::TempStore::SetUp();
    ManagerServices services;
    services.ui = &ui_;
    // Program and arguments go into one flat list, program first, so a test sees exactly how the
    // arguments were divided. Returning true reports a successful start, though no process runs.
    services.start_program = [this](const std::string& program, const std::vector<std::string>& args) {
      started_.push_back(program);
      for (const std::string& a : args) started_.push_back(a);
      return true;
    };
    services.kivra_program = "/opt/kivra/kivra";
    services.desktop_folder = dir_ + "/Desktop";
    // The same file that TempStore::SetUp opened.
    services.store_file = dir_ + "/store.sqlite";
    window_ = std::make_unique<ManagerWindow>(*store_, std::move(services));
  }
  void TearDown() override {
    // The window was built on the store, so it is destroyed before the store is closed.
    window_.reset();
    test::TempStore::TearDown();
  }
  // Writes a session with default settings straight to the store, past the window. Tests that then
  // select it or read the list call refresh() first.
  void add(std::u16string_view name) {
    SessionSettings s = new_session_defaults();
    s.name = std::u16string(name);
    ASSERT_TRUE(write_session(*store_, s));
  }

  ScriptedUi ui_;
  std::vector<std::string> started_;
  std::unique_ptr<ManagerWindow> window_;
};

// A new session made through every page: each control lands in its value, and the store holds
// exactly what the pages showed.
TEST_F(ManagerWindowTest, ThePagesStoreWhatTheirControlsShow) {
  // The row gives what is set, then what must be stored, and the two can differ. A list index may
  // stand for a size: FontSize index 7 stores 12, KermitRcvSize index 6 stores 2048. Numbered
  // check boxes share one value as bits, so their rows repeat the same total. For UserFeatures,
  // box 0 is cleared and boxes 3 and 8 are set; 0x10E is 0x100 + 8 + 4 + 2, where 4 and 2 come
  // from boxes the table leaves at their defaults.
  const std::vector<Control> table = {
      {"CommType", 0, u"CommType", 0u},
      {"ScriptName", "/srv/login.kvs", u"ScriptName", u"/srv/login.kvs"},
      {"CommandKeyName", "ftp://keys.example/hot.txt", u"CommandKeyName", u"ftp://keys.example/hot.txt"},
      {"CommDevName", "/dev/ttyUSB7", u"CommDevName", u"/dev/ttyUSB7"},
      {"AreaCode", "030", u"AreaCode", u"030"},
      {"Phone", "5550100", u"Phone", u"5550100"},
      {"Country", "49", u"Country", 49u},
      {"ForceLong", true, u"ForceLong", 1u},
      {"ForceLocal", true, u"ForceLocal", 1u},
      {"HostAddress", "host.example:2323", u"HostAddress", u"host.example:2323"},
      {"SendNUL", false, u"SendNUL", 0u},
      {"Wireless", true, u"Wireless", 1u},
      {"TermID", "wy50", u"TermID", u"wy50"},
      {"EmulationType", 11, u"EmulationType", 11u},
      {"ProtectModeAttr", 3, u"ProtectModeAttr", 3u},
      {"BlockTerm", 1, u"BlockTerm", 1u},
      {"LineTerm", 2, u"LineTerm", 2u},
      {"FontSize", 7, u"FontSize", 12u},
      {"Columns132", true, u"Columns", 1u},
      {"AutoScroll0", false, u"AutoScroll", 2u},
      {"AutoScroll1", true, u"AutoScroll", 2u},
      {"UserFeatures0", false, u"UserFeatures", 0x10Eu},
      {"UserFeatures3", true, u"UserFeatures", 0x10Eu},
      {"UserFeatures8", true, u"UserFeatures", 0x10Eu},
      {"Enquiry", "^Eanswer", u"Enquiry", u"^Eanswer"},
      {"ColorBack", 3, u"ColorBack", 3u},
      {"ColorBlink", 4, u"ColorBlink", 4u},
      {"ColorHigh", 5, u"ColorHigh", 5u},
      {"ColorLow", 6, u"ColorLow", 6u},
      {"ColorUnderline", 8, u"ColorUnderline", 8u},
      {"ColorStatus", 9, u"ColorStatus", 9u},
      {"ColorHighInverse", 10, u"ColorHighInverse", 10u},
      {"ColorHighInverseText", 11, u"ColorHighInverseText", 11u},
      {"ColorLowInverse", 12, u"ColorLowInverse", 12u},
      {"ColorLowInverseText", 15, u"ColorLowInverseText", 15u},
      {"ColorRemap0", false, u"ColorRemap", 2u},
      {"ColorRemap1", true, u"ColorRemap", 2u},
      {"TransferCharDelay", 250, u"TransferCharDelay", 250u},
      {"TransferLineDelay", 500, u"TransferLineDelay", 500u},
      {"TransferPaceFlag", true, u"TransferPaceFlag", 1u},
      {"TransferPaceChar", "10", u"TransferPaceChar", 10u},
      {"KermitRcvSize", 6, u"KermitRcvSize", 2048u},
      {"KermitSendSize", 3, u"KermitSendSize", 512u},
      {"KermitFeatures0", false, u"KermitFeatures", 2u},
      {"PrintFontSize", 5, u"PrintFontSize", 14u},
      {"PrintPassThru", true, u"PrintPassThru", 1u},
      {"ViewerName", "/usr/bin/less", u"ViewerName", u"/usr/bin/less"},
      {"ScrollbackLimit", 3000, u"ScrollbackLimit", 3000u},
      {"SessionName", "Branch Office", u"", 0u},
  };
  // connect_or_new() blocks while the modal sheet is open, so the work on the sheet has to be
  // queued before that call. The timer then fires inside the sheet's own event loop, where the
  // sheet is the active modal widget. Capturing by reference works because the test function is
  // still on the stack.
  QTimer::singleShot(0, [&] {
    auto* sheet = qobject_cast<PropertySheet*>(QApplication::activeModalWidget());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Session Properties"));
    EXPECT_EQ(sheet->tabs()->currentIndex(), 0);  // a new session opens on General
    // Each page is shown once before the first control is set, so no page change comes between
    // setting the values and accept().
    for (int page = 0; page < sheet->tabs()->count(); ++page) sheet->tabs()->setCurrentIndex(page);
    for (const Control& c : table) set_control(*sheet, c.control, c.value);
    sheet->accept();
  });
  // The empty name selects the entry for a new session, which makes connect_or_new() open the
  // property sheet instead of starting kivra.
  window_->select(u"");
  window_->connect_or_new();
  // The streamed text is evaluated only when the check fails, and then there is at least one box,
  // so front() is valid.
  EXPECT_TRUE(ui_.boxes.empty()) << utf16_to_utf8(ui_.boxes.front().text);
  EXPECT_EQ(window_->listed_names(), (std::vector<std::u16string>{u"Add New Session", u"Branch Office"}));

  auto key = store_->open_key(session_key_path(u"Branch Office"), Store::Access::Read);
  ASSERT_NE(key, nullptr);
  // The table does not name all the fields; the count shows that the others were written as well.
  EXPECT_EQ(key->values().size(), kSessionFieldCount);
  for (const Control& c : table) {
    // The session name is the name of the key and not a value in it. Opening the key and the
    // listed names have already checked it.
    if (c.stored.empty()) continue;
    if (const auto* n = std::get_if<uint32_t>(&c.expected)) {
      EXPECT_EQ(query_dword(*key, c.stored), *n) << c.control;
    } else {
      EXPECT_EQ(query_string(*key, c.stored, 255), std::get<std::u16string_view>(c.expected)) << c.control;
    }
  }
  EXPECT_EQ(query_dword(*key, u"PrivateNetwork"), 0u);
  // Any font name will do here, but a missing value fails just like an empty one.
  EXPECT_FALSE(query_string(*key, u"PrintFontName", 255).value_or(u"").empty());
}

// The line sheets of the connection and of the printer edit their six values each.
TEST_F(ManagerWindowTest, LineSheetsEditTheConnectionOrThePrinterLine) {
  for (const bool printer : {false, true}) {
    SessionSettings s = new_session_defaults();
    LineSheet sheet(s, printer, printer, nullptr);
    // Indexes into the lists, not the values themselves: entry 11 is 115200 baud and entry 3 is 7
    // data bits, while parity, stop bits and flow control store the index as it is.
    set_control(sheet, "BaudRate", 11);
    set_control(sheet, "DataBits", 3);
    set_control(sheet, "Parity", 2);
    set_control(sheet, "StopBits", 2);
    set_control(sheet, "FlowControl", 1);
    // setChecked works on a disabled box too, so the connection's line also ends up with 1 here,
    // although its box is greyed.
    set_control(sheet, "RawInfrared", true);
    EXPECT_EQ(sheet.findChild<QCheckBox*>(QStringLiteral("RawInfrared"))->isEnabled(), printer);
    sheet.accept();
    const uint32_t line[] = {printer ? s.PrintBaudRate : s.BaudRate, printer ? s.PrintDataBits : s.DataBits,
                             printer ? s.PrintParity : s.Parity,     printer ? s.PrintStopBits : s.StopBits,
                             printer ? s.PrintFlowControl : s.FlowControl,
                             printer ? s.PrintRawInfrared : s.RawInfrared};
    EXPECT_EQ(std::vector<uint32_t>(std::begin(line), std::end(line)),
              (std::vector<uint32_t>{115200, 7, 2, 2, 1, 1}));
    EXPECT_EQ(printer ? s.BaudRate : s.PrintBaudRate, 9600u);  // the other line is untouched
  }
}

TEST_F(ManagerWindowTest, TheGeneralAndCommPagesRefuseWithTheirMessages) {
  add(u"Office");
  SessionStore sessions(*store_);
  struct Case {
    QString name;
    int interface;
    QString phone;
    std::u16string_view message;
  };
  // "office" collides with the stored "Office" because case is ignored, and the label of the
  // new-session entry counts as taken. The last two rows differ only in the phone number, so the
  // missing number alone causes the refusal. Messages are compared whole, so a change of wording
  // has to be made here too.
  const Case cases[] = {
      {"office", 0, "", u"A session with this name already exits.\nSelect another name"},
      {"Add New Session", 0, "", u"A session with this name already exits.\nSelect another name"},
      {"", 0, "", u"A invalid session name.\nSelect another name"},
      {"..", 0, "", u"A invalid session name.\nSelect another name"},
      {"Modem", 1, "", u"Please Enter a Telephone Number\nor Select 'Direct Connect - Async.'"},
      {"Modem", 1, "555", u""},
  };
  for (const Case& c : cases) {
    // A fresh record for each case, so that an accepted name cannot carry over into the next one.
    ManagedSession session = SessionStore::defaults(800);
    PropertySheet sheet(session, sessions, 800, ui_, nullptr);
    sheet.tabs()->setCurrentIndex(1);
    set_control(sheet, "SessionName", c.name);
    set_control(sheet, "CommType", c.interface);
    set_control(sheet, "Phone", c.phone);
    ui_.boxes.clear();
    EXPECT_EQ(sheet.apply(), c.message.empty()) << c.name.toStdString();
    EXPECT_EQ(ui_.boxes.empty() ? u"" : ui_.boxes.front().text, c.message) << c.name.toStdString();
    if (!c.message.empty()) {
      // This also holds for the row where the name "Modem" is acceptable and only the number is
      // missing: the name must not reach the record before the other checks have passed.
      EXPECT_EQ(session.settings.name, u"The Session");  // the record is as it was
    }
  }
}

// The modem's device configuration and dialing properties come from the telephony service:
// greyed without it, offered with it; a direct line configures its line page either way.
TEST_F(ManagerWindowTest, TelephonyButtonsFollowTheServiceAndTheInterface) {
  SessionStore sessions(*store_);
  int configured = 0;
  std::u16string location = u"Home";
  TelephonyDialogs service;
  service.modems = [] { return std::vector<std::u16string>{u"Desk Modem"}; };
  // Reads the variable at each call, so the label can show "Office" once dialing_properties has
  // changed it.
  service.location_name = [&] { return location; };
  service.configure = [&](const std::u16string& modem, std::vector<uint8_t>&, QWidget*) {
    EXPECT_EQ(modem, u"Desk Modem");
    // Counts the call and returns true, as a dialog closed with OK would.
    return ++configured > 0;
  };
  service.dialing_properties = [&](QWidget*) { location = u"Office"; };
  for (const bool with_service : {false, true}) {
    ManagedSession session = SessionStore::defaults(800);  // a modem session
    // Without the service the sheet gets a TelephonyDialogs whose functions are all empty.
    PropertySheet sheet(session, sessions, 800, ui_, nullptr, with_service ? service : TelephonyDialogs{});
    sheet.tabs()->setCurrentIndex(1);
    auto* configure = sheet.findChild<QPushButton*>(QStringLiteral("CommConfigure"));
    auto* dialing = sheet.findChild<QPushButton*>(QStringLiteral("DialingProperties"));
    EXPECT_EQ(configure->isEnabled(), with_service);
    EXPECT_EQ(dialing->isEnabled(), with_service);
    if (with_service) {
      EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("DialingFrom"))->text(), "Dialing from: Home");
      // Entry 0 has to be the service's one modem, because the configure callback expects to be
      // given that name.
      set_control(sheet, "CommDevName", 0);
      configure->click();
      dialing->click();
      EXPECT_EQ(configured, 1);
      EXPECT_EQ(session.location_name, u"Office");
      EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("DialingFrom"))->text(), "Dialing from: Office");
    }
    // The interface is changed on General and the Comm page is then shown again, as a user would
    // do it. With a direct line the button must be enabled even in the round without the service.
    sheet.tabs()->setCurrentIndex(0);
    set_control(sheet, "CommType", 0);
    sheet.tabs()->setCurrentIndex(1);
    EXPECT_TRUE(configure->isEnabled());
  }
}

// The Comm page on the store's modems: the port list maps its entries to modems by a table,
// "Configure..." edits the chosen modem and the session's own line settings, "Dialing
// Properties..." the location; the store then holds what the dialogs showed.
class CommPageTest : public ManagerWindowTest {
 protected:
  void SetUp() override {
    ManagerWindowTest::SetUp();
    ASSERT_TRUE(write_modem(*store_, alpha_));
    ASSERT_TRUE(write_modem(*store_, bravo_));
  }
  // The dialogs run through `edit`, which sets their controls; the values they show at OK are
  // kept in `shown_modem_` and `shown_location_`.
  TelephonyDialogs telephony() {
    // The callback takes the place of running the dialog: it receives each one, fills it in and
    // returns true for OK. It tells the two dialogs apart by their type.
    return store_telephony(*store_, [this](QDialog& dialog) {
      ++dialogs_;
      if (auto* modem = dynamic_cast<manager::ModemDialog*>(&dialog)) {
        // Taken before any control is changed, so it holds what the dialog opened with.
        before_modem_ = modem->modem();
        // The boxes are picked by position, in the order findChildren returns them. A combo box
        // added to the dialog ahead of one of these shifts the indexes.
        const QList<QComboBox*> boxes = modem->findChildren<QComboBox*>();
        boxes[0]->setEditText(QStringLiteral("/dev/ttyUSB3"));
        boxes[1]->setCurrentText(QStringLiteral("9600"));
        boxes[5]->setCurrentText(QStringLiteral("None"));
        // An editable combo box contains a line edit of its own, which findChildren returns as
        // well, so the wanted field is taken from the end of the list.
        modem->findChildren<QLineEdit*>().back()->setText(QStringLiteral("AT&F E0"));
        shown_modem_ = modem->modem();
      } else if (auto* location = dynamic_cast<manager::DialingLocationDialog*>(&dialog)) {
        // Picked by position too; edit 0 is the location's name, which the sheet then shows after
        // "Dialing from:".
        const QList<QLineEdit*> edits = location->findChildren<QLineEdit*>();
        edits[0]->setText(QStringLiteral("Branch"));
        edits[2]->setText(QStringLiteral("030"));
        edits[3]->setText(QStringLiteral("9,"));
        shown_location_ = location->location();
      }
      return true;
    });
  }

  const ModemConfig alpha_{u"Alpha", "/dev/ttyS1", {}, "ATZ"};
  // Device and speed differ from the /dev/ttyUSB3 and 9600 that the dialog sets, so a missing
  // write shows up. Alpha is there to show that configuring one modem leaves the other alone.
  const ModemConfig bravo_{u"Bravo", "/dev/ttyS2", {57600, 7, 2, 0, 1}, ""};
  int dialogs_ = 0;
  ModemConfig before_modem_, shown_modem_;
  DialingLocation shown_location_;
};

TEST_F(CommPageTest, ConfigureAndDialingPropertiesWriteWhatTheDialogsShowed) {
  SessionStore sessions(*store_);
  ManagedSession session = SessionStore::defaults(800);
  // Both are set by hand because no window prepares this record; for the reopened session below,
  // the second is copied from the first.
  session.settings.CommType = session.pending_comm_type = 1;
  // Without a number, apply() would refuse a modem session.
  session.settings.Phone = u"5550100";
  session.settings.CommDevName = u"bravo";
  PropertySheet sheet(session, sessions, 800, ui_, nullptr, telephony());
  sheet.tabs()->setCurrentIndex(1);
  auto* port = sheet.findChild<QComboBox*>(QStringLiteral("CommDevName"));
  ASSERT_GE(port->count(), 2);
  EXPECT_EQ(port->currentText(), "Bravo");  // the stored name, found ignoring case
  const std::vector<std::u16string>& table = sheet.port_modems();
  // The table runs parallel to the port list, with one element for each entry, so the combo box's
  // index can be used in it directly. Entries that are not modems hold an empty string, which
  // leaves two filled ones here, Alpha and Bravo.
  ASSERT_EQ(table.size(), static_cast<size_t>(port->count()));
  EXPECT_EQ(table[static_cast<size_t>(port->currentIndex())], u"Bravo");
  EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const auto& m) { return !m.empty(); }), 2);
  EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("DialingFrom"))->text(), "Dialing from: Default Location");

  sheet.findChild<QPushButton*>(QStringLiteral("CommConfigure"))->click();
  EXPECT_EQ(before_modem_, bravo_);  // no block of its own yet: the modem's line settings
  sheet.findChild<QPushButton*>(QStringLiteral("DialingProperties"))->click();
  EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("DialingFrom"))->text(), "Dialing from: Branch");
  // Two steps: apply() moves the sheet's contents into the session record, and write() puts that
  // record into the store.
  ASSERT_TRUE(sheet.apply());
  ASSERT_TRUE(sessions.write(session));

  EXPECT_EQ(load_modem(*store_, u"Bravo"), shown_modem_);
  EXPECT_EQ(shown_modem_.device, "/dev/ttyUSB3");
  EXPECT_EQ(load_modem(*store_, u"Alpha"), alpha_);
  EXPECT_EQ(load_dialing_location(*store_), shown_location_);
  ManagedSession stored;
  ASSERT_TRUE(sessions.read(u"The Session", stored));
  // The record started with "bravo"; applying the sheet stores the name as the modem itself has
  // it.
  EXPECT_EQ(stored.settings.CommDevName, u"Bravo");
  EXPECT_EQ(decode_line_config(stored.settings.LineConfig), shown_modem_.line);

  // Opened again (as the window opens it), the dialog shows the session's own line settings.
  stored.pending_comm_type = stored.settings.CommType;
  PropertySheet again(stored, sessions, 800, ui_, nullptr, telephony());
  again.tabs()->setCurrentIndex(1);
  again.findChild<QPushButton*>(QStringLiteral("CommConfigure"))->click();
  EXPECT_EQ(before_modem_.line, shown_modem_.line);
}

// A port that is no modem is refused before any dialog; cancelling the sheet leaves the store's
// session block as it was.
TEST_F(CommPageTest, OnlyModemEntriesCanBeConfiguredForAModem) {
  SessionStore sessions(*store_);
  // One device path and one plain name, neither of which belongs to a modem in the store.
  for (const QString& typed : {QStringLiteral("/dev/ttyS9"), QStringLiteral("Charlie")}) {
    ManagedSession session = SessionStore::defaults(800);
    session.pending_comm_type = 1;
    PropertySheet sheet(session, sessions, 800, ui_, nullptr, telephony());
    sheet.tabs()->setCurrentIndex(1);
    set_control(sheet, "CommDevName", typed);
    ui_.boxes.clear();
    sheet.findChild<QPushButton*>(QStringLiteral("CommConfigure"))->click();
    ASSERT_EQ(ui_.boxes.size(), 1u) << typed.toStdString();
    EXPECT_EQ(ui_.boxes[0].text, u"This port is not supported by 'Modem - Async.'");
    // The counter is not reset between the two rounds, so zero covers both.
    EXPECT_EQ(dialogs_, 0);
  }
}

// Every page's Help button, and the line sheet's, opens the properties help at its anchor.
TEST_F(ManagerWindowTest, HelpButtonsOpenThePageAnchors) {
  SessionStore sessions(*store_);
  std::vector<QString> opened;
  // Stands in for the real opener and notes page and anchor joined by '#'.
  HelpOpener record = [&](const QString& page, const QString& anchor) { opened.push_back(page + "#" + anchor); };
  ManagedSession session = SessionStore::defaults(800);
  PropertySheet sheet(session, sessions, 800, ui_, nullptr, {}, record);
  auto* help = sheet.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help);
  ASSERT_NE(help, nullptr);
  // All pages share one Help button, and the anchor depends on the current tab. The expected list
  // therefore follows the tab order, with the line sheet's entry last; a page added or moved
  // changes it.
  for (int page = 0; page < sheet.tabs()->count(); ++page) {
    sheet.tabs()->setCurrentIndex(page);
    help->click();
  }
  LineSheet line(session.settings, false, false, nullptr, record);
  line.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help)->click();
  EXPECT_EQ(opened, (std::vector<QString>{"Kivra_cf#General", "Kivra_cf#Comm", "Kivra_cf#Tcpip", "Kivra_cf#Emulation",
                                          "Kivra_cf#Color", "Kivra_cf#Transfer", "Kivra_cf#Printing", "Kivra_cf#Other",
                                          "Kivra_cf#Direct"}));
  // The help page the desktop opener looks for holds each of these anchors.
  const std::string html = read_file(KIVRA_SOURCE_DIR "/resources/help/Kivra_cf.html");
  // section('#', 1) is the part after the '#': "Kivra_cf#Comm" gives "Comm", and the page must
  // contain id="Comm".
  for (const QString& entry : opened) {
    const std::string anchor = entry.section('#', 1).toStdString();
    EXPECT_NE(html.find("id=\"" + anchor + "\""), std::string::npos) << anchor;
  }
}

TEST_F(ManagerWindowTest, CopyRenameAndDeleteShowInTheList) {
  add(u"Office");
  window_->refresh();
  ASSERT_TRUE(window_->select(u"Office"));
  window_->create_copy();
  // The name "Copy 2 of Office" also shows that the selection stayed on Office after the first
  // copy.
  window_->create_copy();
  EXPECT_EQ(window_->listed_names(),
            (std::vector<std::u16string>{u"Add New Session", u"Office", u"Copy of Office", u"Copy 2 of Office"}));

  ASSERT_TRUE(window_->select(u"Copy of Office"));
  EXPECT_EQ(window_->rename_selected(u"office"), NameVerdict::Taken);  // another session's name
  EXPECT_EQ(window_->rename_selected(u"Add New Session"), NameVerdict::Taken);
  EXPECT_EQ(window_->rename_selected(u"Branch"), NameVerdict::Ok);
  ASSERT_TRUE(window_->select(u"Branch"));
  EXPECT_EQ(window_->rename_selected(u"BRANCH"), NameVerdict::Ok);  // the case alone
  ASSERT_TRUE(window_->select(u"Copy 2 of Office"));
  // The same command runs twice, first answered No and then Yes. Just one session may be gone
  // afterwards, which the list below checks.
  ui_.answers = {BoxAnswer::No};
  window_->delete_session();
  ui_.answers = {BoxAnswer::Yes};
  window_->delete_session();
  EXPECT_EQ(ui_.boxes.back().title, u"Confirm Delete");
  const std::vector<std::u16string> shown{u"Add New Session", u"Office", u"BRANCH"};
  EXPECT_EQ(window_->listed_names(), shown);
  window_->refresh();  // the store says the same
  EXPECT_EQ(window_->listed_names(), shown);
  // The new-session entry belongs to the window's list and is not in the store.
  EXPECT_EQ(list_sessions(*store_), (std::vector<std::u16string>{u"Office", u"BRANCH"}));

  // A copy whose name would pass the name limit is refused with the name message.
  const std::u16string longest(kSessionNameMax - 7, u'x');
  add(longest);
  window_->refresh();
  ASSERT_TRUE(window_->select(longest));
  window_->create_copy();
  EXPECT_EQ(ui_.boxes.back().text, kMsgNameInvalid);
  // The new-session entry, Office, BRANCH and the long name; no copy was added.
  EXPECT_EQ(window_->listed_names().size(), 4u);
}

TEST_F(ManagerWindowTest, MenuStateFollowsTheSelectionAndTheViewModeIsKept) {
  window_->refresh();
  window_->select(u"");
  window_->set_view(kDetails);  // the menu state is brought up to date with the view
  EXPECT_EQ(window_->action(101)->text(), QStringLiteral("&New Session"));
  // With the new-session entry selected there is no session for these commands to act on. The
  // command number is printed with a failure, as the loop gives no other hint.
  for (int command : {102, 103, 104, 105, 203}) EXPECT_FALSE(window_->action(command)->isEnabled()) << command;
  for (int command : {201, 202, 204}) EXPECT_FALSE(window_->action(command)->isEnabled()) << command;
  window_->close();
  // Read back from the store after the window has closed, since the next start can only find the
  // view there.
  EXPECT_EQ(query_dword(*store_->open_key(kInstallKey, Store::Access::Read), u"Flag"), uint32_t{kDetails});
}

// kivra gets the session name and U+0080 as one argument; kvconfig then closes.
TEST_F(ManagerWindowTest, ConnectStartsKivraWithTheNameAndTheReturnMark) {
  // Spaces, quotes, a dollar sign and a letter outside ASCII: a command line put through a shell
  // would split or expand this name.
  add(u"Caf\u00E9 \"1\" $x");
  window_->refresh();
  // Shown first, because a window that was never visible would pass the last check without having
  // closed.
  window_->show();
  ASSERT_TRUE(window_->select(u"Caf\u00E9 \"1\" $x"));
  window_->connect_or_new();
  // Exactly two entries, so the name was not split. In UTF-8 the accented letter is C3 A9 and the
  // mark U+0080 is C2 80.
  EXPECT_EQ(started_, (std::vector<std::string>{"/opt/kivra/kivra", "Caf\xC3\xA9 \"1\" $x\xC2\x80"}));
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(ManagerWindowTest, RestoreShowsItsSummaryAndWritesOnlyWhenConfirmed) {
  add(u"Office");
  {
    auto key = store_->open_key(session_key_path(u"Office"), Store::Access::All);
    set_string(*key, u"HostAddress", u"old.example");
    store_->flush();
  }
  const std::string file = dir_ + "/KivraBackup";
  ui_.files = {file};
  window_->backup();
  const std::string first = read_file(file);
  // rfind with position 0 tests whether the text starts with the header line.
  ASSERT_EQ(first.rfind("Kivra v4\r\n", 0), 0u);

  // Into a store that holds a changed Office and no Shell.
  {
    auto key = store_->open_key(session_key_path(u"Office"), Store::Access::All);
    set_string(*key, u"HostAddress", u"new.example");
    store_->flush();
  }
  ui_.files = {file};
  ui_.answers = {BoxAnswer::No};
  window_->restore();
  ASSERT_FALSE(ui_.boxes.empty());
  // The summary gives the store's value first and then the one from the backup. The question comes
  // before anything is written, so No must leave "new.example" in place.
  EXPECT_NE(ui_.boxes.back().text.find(u"Overwrote: Office\nChange in Office: HostAddress \"new.example\" -> \"old.example\""),
            std::u16string::npos)
      << utf16_to_utf8(ui_.boxes.back().text);
  EXPECT_EQ(query_string(*store_->open_key(session_key_path(u"Office"), Store::Access::Read), u"HostAddress", 255),
            u"new.example");

  ui_.files = {file};
  ui_.answers = {BoxAnswer::Yes};
  window_->restore();
  // The second backup goes to another file and is compared with the first. This requires that
  // restoring brings back all that a backup holds, and that a backup contains nothing that varies
  // from one run to the next.
  const std::string again = dir_ + "/Again";
  ui_.files = {again};
  window_->backup();
  EXPECT_TRUE(read_file(again) == first);  // byte for byte

  // A file that is no backup says so and changes nothing.
  std::ofstream(dir_ + "/junk") << "KIVRA v4\r\n";
  ui_.files = {dir_ + "/junk"};
  window_->restore();
  EXPECT_EQ(ui_.boxes.back().text, u"File not a Kivra backup");
}

TEST_F(ManagerWindowTest, AnEmptyStoreAsksBeforeReplacingABackupWithSessions) {
  add(u"Office");
  const std::string file = dir_ + "/KivraBackup";
  ui_.files = {file};
  window_->backup();
  const std::string good = read_file(file);
  store_->delete_key(session_key_path(u"Office"));
  store_->flush();
  ui_.files = {file};
  // Answers the question that backup() asks when it has no sessions to write and the chosen file
  // holds some. The box must name that file, and No must leave its bytes unchanged.
  ui_.answers = {BoxAnswer::No};
  window_->backup();
  EXPECT_NE(ui_.boxes.back().text.find(utf8_to_utf16(file)), std::u16string::npos);
  EXPECT_TRUE(read_file(file) == good);
}

// The About box names the program and its version on the first line.
TEST_F(ManagerWindowTest, AboutNamesTheVersion) {
  window_->action(402)->trigger();
  ASSERT_FALSE(ui_.boxes.empty());
  EXPECT_EQ(ui_.boxes.back().title, u"About kvConfig");
  // Built from kProductVersion, so a new version needs no change here. The line feed at the end
  // makes sure that nothing follows the version on that line.
  const std::u16string first = u"kvConfig version " + utf8_to_utf16(std::string(kProductVersion)) + u"\n";
  EXPECT_EQ(ui_.boxes.back().text.rfind(first, 0), 0u) << utf16_to_utf8(ui_.boxes.back().text);
}

}  // namespace
}  // namespace kivra
