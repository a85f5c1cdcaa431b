/*
 * Lets the user edit a session record through a tabbed dialog, plus a smaller line dialog opened
 * from two of its pages. Each page function fills its page through a PageBuilder, which shows a
 * field in a control and appends to the page's list a closure that writes the control back. OK
 * runs the closures of the pages that were shown, in page order, and a closure returning false
 * stops the run, restores the record and keeps the dialog open. The closures hold references into
 * the caller's record, so it must outlive the dialog. The line dialog writes to the same record at
 * its own OK, ahead of the outer one.
 */
#include "manager/window/property_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "common/serial_devices.h"
#include "common/session_name.h"
#include "common/text.h"
#include "platform/paths.h"
#include "platform/qt/help_pages.h"
#include "platform/qt/qt_ui.h"

namespace kivra {

using qt::to_qstring;
using qt::to_u16;

namespace {

constexpr std::u16string_view kTitle = u"Kivra";
constexpr std::u16string_view kMsgPhone = u"Please Enter a Telephone Number\nor Select 'Direct Connect - Async.'";
constexpr std::u16string_view kMsgNotModemPort = u"This port is not supported by 'Modem - Async.'";
// The help page of the sheets, and each page's anchor in it (by page index); the line page's last.
constexpr char kHelpPage[] = "Kivra_cf";
constexpr char kLineHelpAnchor[] = "Direct";

using Strings = std::vector<const char*>;

// Indexed by tab position, so the order here must follow the addTab calls in the PropertySheet
// constructor.
const Strings kHelpAnchors = {"General", "Comm", "Tcpip", "Emulation", "Color", "Transfer", "Printing", "Other"};

// The position is the stored CommType: 0 is the direct line, 1 the modem, 2 TCPIP. The Comm page
// tests for 0 and 1 by number, so entries must not be reordered.
const Strings kInterfaces = {"Direct Connect - Async.", "Modem - Async.", "TCPIP"};
// Shown through number_combo, which stores the number itself, so entries can be added or moved
// without changing the meaning of saved records. The same holds for the baud, data bits, Kermit
// and print size lists.
const Strings kFontSizes = {"5", "6", "7", "8", "9", "10", "11", "12", "14", "15", "18", "20"};
// The position is stored, so 0 is Black, 7 is White and 15 is Silver. Moving an entry would
// recolour saved sessions.
const Strings kColours = {"Black", "Navy", "Green", "Teal",   "Maroon",  "Purple", "Olive",  "White",
                          "Gray",  "Blue", "Lime",  "Aqua",   "Red",     "Fuchsia", "Yellow", "Silver"};
const Strings kProtect = {"High", "Low", "Blink", "Inverse", "Underline"};
const Strings kEmulations = {"DataGeneral210", "DataGeneral410", "DataGeneral450", "Hazeltine",    "Hewlett-Packard",
                             "Lear",           "PcTerm",         "StratusV102",    "Televideo910", "Televideo920",
                             "Televideo925",   "Televideo950",   "Televideo955",   "Viewpoint",    "Wyse50",
                             "Zentec"};
const Strings kBlockTerms = {"US-CR", "CR-LF"};
const Strings kLineTerms = {"None", "CR", "CR-ETX", "CR-EOT"};
const Strings kBauds = {"110",   "300",   "600",   "1200",   "2400",   "4800",   "9600",  "14400",
                        "19200", "38400", "57600", "115200", "230400", "460800", "921600"};
const Strings kDataBits = {"4", "5", "6", "7", "8"};
const Strings kParity = {"None", "Odd", "Even", "Mark", "Space"};
// Stored by position, not by value: "1" is kept as 0, "1.5" as 1 and "2" as 2.
const Strings kStopBits = {"1", "1.5", "2"};
const Strings kFlow = {"Software", "Hardware", "None"};
const Strings kKermitSizes = {"94", "150", "256", "512", "768", "1024", "2048"};
const Strings kPrintSizes = {"8", "9", "10", "11", "12", "14", "16", "20", "24", "28", "36"};
// The position is the bit number in UserFeatures: "Ack mode" is bit 2, value 4, and "Local echo"
// is bit 8, value 256.
const Strings kFeatures = {"Auto wrap", "Scroll", "Ack mode", "Auto LF", "Strip bit 8",
                           "Wyse 60 attr", "CR->CR-LF", "Hzltn esc", "Local echo"};
// Labels for the parallel fields and names arrays in color_page; the three must keep the same
// order and length.
const Strings kColourValues = {"Background", "Blink", "High", "Low", "Underline", "Status",
                               "High inverse", "High inverse text", "Low inverse", "Low inverse text"};

QString number_text(uint32_t n) { return QString::number(n); }

// The first entry that begins with `text`, ignoring case; -1 when none.
int first_beginning_with(const QComboBox& box, const QString& text) {
  // An empty text begins any entry, so it yields 0 on a filled box and -1 only on an empty one.
  for (int i = 0; i < box.count(); ++i) {
    if (box.itemText(i).startsWith(text, Qt::CaseInsensitive)) return i;
  }
  return -1;
}

// The existing serial devices and, when it is not among them, the stored one.
QStringList port_list(const std::u16string& stored) {
  QStringList ports;
  for (const std::string& device : list_serial_devices()) ports << QString::fromStdString(device);
  // Keeping the stored device in the list, even when it is unplugged now, lets the pages select it
  // again, so that pressing OK does not swap it for another port. The comparison is exact,
  // including case.
  if (!stored.empty() && !ports.contains(to_qstring(stored))) ports.prepend(to_qstring(stored));
  return ports;
}

// `content` above OK, Cancel and Help: the first two accept or reject `dialog`, Help calls `help`.
void lay_out_with_buttons(QDialog* dialog, QWidget* content, const std::function<void()>& help) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
  // QDialog::accept is virtual, so this connection reaches the accept() of PropertySheet or
  // LineSheet, where the closures run.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::helpRequested, dialog, help);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(content);
  layout->addWidget(buttons);
}

}  // namespace

HelpOpener desktop_help() {
  return [](const QString& page, const QString& anchor) { qt::open_help_page(page, anchor); };
}

PageLayout page_layout_for(int client_width) {
  // Only Wide gives two columns. Medium and Narrow both give one column and the shorter captions,
  // as the pages here compare the layout with Wide alone.
  if (client_width <= kNarrowLayoutMaxWidth) return PageLayout::Narrow;
  return client_width <= 320 ? PageLayout::Medium : PageLayout::Wide;
}

// Builds one page: label and control pairs in two columns (wide layout) or one (the narrow ones),
// each control registering how it applies its value to the record.
class PageBuilder {
 public:
  // The builder is needed only while a page is built: the closures capture the controls and the
  // record's fields, never the builder. The list passed in must stay in place as long as the
  // builder is used.
  PageBuilder(std::vector<std::function<bool()>>& appliers, PageLayout layout, QWidget* page = new QWidget)
      : page_(page), appliers_(appliers), grid_(new QGridLayout(page)), columns_(layout == PageLayout::Wide ? 2 : 1) {}

  QWidget* page() const { return page_; }

  void add(const QString& label, QWidget* control) {
    // A cell is a label column and a control column. With two cells per row, the fourth control
    // (count_ 3) lands in row 1 with its label in column 2 and itself in column 3. A control
    // without a label spans both columns.
    const int row = count_ / columns_;
    const int column = (count_ % columns_) * 2;
    if (!label.isEmpty()) grid_->addWidget(new QLabel(label), row, column);
    grid_->addWidget(control, row, column + (label.isEmpty() ? 0 : 1), 1, label.isEmpty() ? 2 : 1);
    ++count_;
  }

  QComboBox* index_combo(const QString& label, const char* name, const Strings& entries, uint32_t& field) {
    QComboBox* box = combo(name, entries);
    // A stored value past the end of the list selects nothing, and the closure then leaves the
    // field alone, so an unknown value survives OK unless the user picks an entry.
    box->setCurrentIndex(field < entries.size() ? static_cast<int>(field) : -1);
    add(label, box);
    appliers_.push_back([box, &field] {
      if (box->currentIndex() >= 0) field = static_cast<uint32_t>(box->currentIndex());
      return true;
    });
    return box;
  }

  // Entries that are numbers: the first entry that begins with the stored number is selected,
  // and the number of the entry chosen is stored.
  QComboBox* number_combo(const QString& label, const char* name, const Strings& entries, uint32_t& field) {
    QComboBox* box = combo(name, entries);
    // The match is by leading digits: a stored font size of 12 selects "12", while 13 matches
    // nothing, leaves the box blank and stays in the record after OK.
    box->setCurrentIndex(first_beginning_with(*box, number_text(field)));
    add(label, box);
    appliers_.push_back([box, &field] {
      if (box->currentIndex() >= 0) field = box->currentText().toUInt();
      return true;
    });
    return box;
  }

  QLineEdit* text_edit(const QString& label, const char* name, std::u16string& field, int max = 255) {
    auto* edit = new QLineEdit(to_qstring(field));
    edit->setObjectName(QString::fromUtf8(name));
    // Setting the limit also cuts a stored text that is longer, and the closure then writes back
    // the cut text.
    edit->setMaxLength(max);
    add(label, edit);
    appliers_.push_back([edit, &field, max] {
      field = to_u16(edit->text().left(max));
      return true;
    });
    return edit;
  }

  QLineEdit* number_edit(const QString& label, const char* name, uint32_t& field) {
    auto* edit = new QLineEdit(number_text(field));
    edit->setObjectName(QString::fromUtf8(name));
    edit->setInputMask(QString());
    edit->setMaxLength(10);
    add(label, edit);
    appliers_.push_back([edit, &field] {
      // toUInt gives 0 for an empty text, for one that is not a number and for one too large for
      // 32 bits. Ten characters hold the largest value, 4294967295, but also 4294967296, which is
      // stored as 0.
      field = edit->text().toUInt();
      return true;
    });
    return edit;
  }

  // A check box for the whole value (bit < 0) or for one bit of it.
  QCheckBox* check(const QString& label, const char* name, uint32_t& field, int bit = -1) {
    // The mask is unused for a whole-value box, and testing the sign first avoids a shift by a
    // negative count.
    const uint32_t mask = bit < 0 ? 0 : 1u << bit;
    auto* box = new QCheckBox(label);
    // Boxes that share a field are told apart by the bit number in their object name, such as
    // "AutoScroll0" and "AutoScroll1".
    box->setObjectName(QString::fromUtf8(name) + (bit < 0 ? QString() : QString::number(bit)));
    box->setChecked(bit < 0 ? field != 0 : (field & mask) != 0);
    add(QString(), box);
    appliers_.push_back([box, &field, mask, bit] {
      if (bit < 0) {
        // A whole-value field is normalised: a stored 5 shows as checked and is written back as 1.
        field = box->isChecked() ? 1 : 0;
      } else {
        // Only this box's bit changes, so boxes on one field can apply in turn without undoing
        // each other. With field 5 and bit 1, checking gives 7 and unchecking leaves 5; bits that
        // have no box are kept.
        field = box->isChecked() ? (field | mask) : (field & ~mask);
      }
      return true;
    });
    return box;
  }

  QSpinBox* spin(const QString& label, const char* name, uint32_t& field, int max) {
    auto* box = new QSpinBox;
    box->setObjectName(QString::fromUtf8(name));
    box->setRange(0, max);
    // The value is limited while still unsigned, because a huge one cast to int first could turn
    // negative and show as 0. With a maximum of 500, a stored 700 shows as 500, and 500 is what OK
    // writes.
    box->setValue(static_cast<int>(std::min<uint32_t>(field, static_cast<uint32_t>(max))));
    add(label, box);
    appliers_.push_back([box, &field] {
      field = static_cast<uint32_t>(box->value());
      return true;
    });
    return box;
  }

  QPushButton* button(const QString& text, const std::function<void()>& pressed) {
    auto* b = new QPushButton(text);
    // The button is also the receiver, so the connection ends with it. Buttons add no closure:
    // what they do takes effect at the press, not at OK.
    QObject::connect(b, &QPushButton::clicked, b, pressed);
    add(QString(), b);
    return b;
  }

  // Adds a closure without a control, for values that need a test or a conversion. Closures run in
  // the order they were added.
  void check(std::function<bool()> applier) { appliers_.push_back(std::move(applier)); }

 private:
  static QComboBox* combo(const char* name, const Strings& entries) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromUtf8(name));
    for (const char* e : entries) box->addItem(QString::fromUtf8(e));
    return box;
  }

  QWidget* page_;
  std::vector<std::function<bool()>>& appliers_;
  QGridLayout* grid_;
  int columns_;
  int count_ = 0;
};

PropertySheet::PropertySheet(ManagedSession& session, SessionStore& sessions, int client_width, Ui& ui,
                             QWidget* owner, TelephonyDialogs telephony, HelpOpener help)
    : QDialog(owner),
      session_(session),
      sessions_(sessions),
      ui_(ui),
      layout_(page_layout_for(client_width)),
      telephony_(std::move(telephony)),
      help_(std::move(help)) {
  setWindowTitle(session.is_new ? QStringLiteral("Session Properties")
                                : to_qstring(session.settings.name) + QStringLiteral(" Properties"));
  tabs_ = new QTabWidget;
  // Sized before the page functions run, since each binds a reference to its own slot. The 8 must
  // match the number of tabs here, in shown_ and in kHelpAnchors.
  appliers_.resize(8);
  shown_.assign(8, false);
  tabs_->addTab(general_page(), QStringLiteral("General"));
  tabs_->addTab(comm_page(), QStringLiteral("Async. Comm."));
  tabs_->addTab(telnet_page(), QStringLiteral("Telnet"));
  tabs_->addTab(emulation_page(), QStringLiteral("Emulation"));
  tabs_->addTab(color_page(), QStringLiteral("Color Map"));
  tabs_->addTab(transfer_page(), QStringLiteral("Transfer"));
  tabs_->addTab(printing_page(), QStringLiteral("Printing"));
  tabs_->addTab(other_page(), QStringLiteral("Other"));
  lay_out_with_buttons(this, tabs_, [this] {
    const int page = tabs_->currentIndex();
    if (page >= 0 && help_) help_(QString::fromLatin1(kHelpPage), QString::fromLatin1(kHelpAnchors[static_cast<size_t>(page)]));
  });
  // Connected after the tabs are added, so that the first tab becoming current during construction
  // does not count as shown. Otherwise General would be applied for an existing session whose user
  // never opened it.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (index >= 0) shown_[static_cast<size_t>(index)] = true;
  });
  tabs_->setCurrentIndex(session.is_new ? 0 : 1);
  // For a new session tab 0 is already current, so setCurrentIndex emits no signal and the opening
  // page has to be marked by hand.
  shown_[static_cast<size_t>(tabs_->currentIndex())] = true;
}

QWidget* PropertySheet::general_page() {
  PageBuilder b(appliers_[0], layout_);
  SessionSettings& s = session_.settings;
  QComboBox* interface = b.index_combo(QStringLiteral("Interface"), "CommType", kInterfaces, s.CommType);
  // The choice is passed on at once, not at OK, because the Comm page needs it to decide on its
  // buttons and on the phone number test. The first index is set before this connection, so
  // pending_comm_type keeps its incoming value until the user changes the box.
  connect(interface, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) session_.pending_comm_type = static_cast<uint32_t>(index);
  });
  auto* name = new QLineEdit(to_qstring(s.name));
  name->setObjectName(QStringLiteral("SessionName"));
  name->setMaxLength(static_cast<int>(kSessionNameMax));
  name->setEnabled(session_.is_new);
  b.add(QStringLiteral("Session name"), name);
  // A new session's name is tested first; the page stays open on a refusal.
  b.check([this, name] {
    // An existing session's name cannot be edited here, as the field is disabled, so there is
    // nothing to test or store.
    if (!session_.is_new) return true;
    const std::u16string typed = to_u16(name->text());
    const NameVerdict verdict = sessions_.check_new_name(typed);
    if (verdict != NameVerdict::Ok) {
      ui_.message_box(std::u16string(kTitle), std::u16string(verdict == NameVerdict::Taken ? kMsgNameTaken : kMsgNameInvalid),
                      BoxIcon::Critical);
      // OK can be pressed from another tab, so the page with the refused name is brought to the
      // front.
      tabs_->setCurrentIndex(0);
      return false;
    }
    session_.settings.name = typed;
    return true;
  });
  QLineEdit* script = b.text_edit(QStringLiteral("Startup script name"), "ScriptName", s.ScriptName);
  b.button(QStringLiteral("..."), [this, script] {
    FileDialogRequest r{u"Select Script File", u"All files (*.*)", utf8_to_utf16(paths::documents_dir()),
                        to_u16(script->text()), false};
    // The chosen file goes into the edit field only; the record receives it at OK. A cancelled
    // dialog leaves the text as it was.
    if (auto file = ui_.choose_file(r)) script->setText(to_qstring(*file));
  });
  QLineEdit* keys = b.text_edit(QStringLiteral("Hot key file name"), "CommandKeyName", s.CommandKeyName);
  b.button(QStringLiteral("..."), [this, keys] {
    FileDialogRequest r{u"Select Hot Key File", u"All files (*.*)", utf8_to_utf16(paths::documents_dir()),
                        to_u16(keys->text()), false};
    if (auto file = ui_.choose_file(r)) keys->setText(to_qstring(*file));
  });
  return b.page();
}

QWidget* PropertySheet::comm_page() {
  PageBuilder b(appliers_[1], layout_);
  SessionSettings& s = session_.settings;
  auto* port = new QComboBox;
  port->setObjectName(QStringLiteral("CommDevName"));
  port->setEditable(true);
  // The modems first, each entry mapped to its modem by the table, then the serial devices.
  if (telephony_.modems) {
    // Each entry added here has a partner at the same position in port_modems_, which
    // configure_modem uses to get from an entry to its modem. Adding an item without a push would
    // shift the later lookups.
    for (const std::u16string& modem : telephony_.modems()) {
      port->addItem(to_qstring(modem));
      port_modems_.push_back(modem);
    }
  }
  for (const QString& device : port_list(s.CommDevName)) {
    // A stored modem name is not a serial device, so port_list puts it in front; here it is found
    // among the modems and dropped. The skip comes before both additions, which keeps the list and
    // the table in step.
    if (port->findText(device) >= 0) continue;
    port->addItem(device);
    // An empty name marks an entry that is no modem.
    port_modems_.emplace_back();
  }
  // The device configuration works on this copy, so its changes reach the record only when the
  // sheet itself is closed with OK.
  line_config_ = s.LineConfig;
  if (telephony_.location_name) session_.location_name = telephony_.location_name();
  const int stored = first_beginning_with(*port, to_qstring(s.CommDevName));
  if (stored >= 0) {
    port->setCurrentIndex(stored);
  } else {
    port->setEditText(to_qstring(s.CommDevName));
  }
  b.add(QStringLiteral("Port"), port);
  auto* dialing_from = new QLabel(QStringLiteral("Dialing from: ") + to_qstring(session_.location_name));
  dialing_from->setObjectName(QStringLiteral("DialingFrom"));
  b.add(QString(), dialing_from);
  b.text_edit(QStringLiteral("Area code"), "AreaCode", s.AreaCode);
  QLineEdit* phone = b.text_edit(QStringLiteral("Phone"), "Phone", s.Phone);
  b.number_edit(QStringLiteral("Country"), "Country", s.Country);
  b.check(QStringLiteral("Force long distance"), "ForceLong", s.ForceLong);
  b.check(QStringLiteral("Force local"), "ForceLocal", s.ForceLocal);
  // A modem session without a number cannot dial: the page refuses it before taking anything.
  appliers_[1].insert(appliers_[1].begin(), [this, phone] {
    // Value 1 is the modem entry of kInterfaces. The pending value is tested because it follows
    // the Interface box even before that page's closures have run.
    if (session_.pending_comm_type != 1 || !phone->text().isEmpty()) return true;
    ui_.message_box(std::u16string(kTitle), std::u16string(kMsgPhone), BoxIcon::Critical);
    tabs_->setCurrentIndex(1);
    return false;
  });
  b.check([this, port, &s] {
    s.CommDevName = to_u16(port->currentText().left(255));
    // The block is left byte for byte as it was unless the device configuration changed it.
    if (line_config_ != s.LineConfig) {
      s.LineConfig = line_config_;
      // The size is written together with the block so that the two agree.
      s.LineConfigSz = static_cast<uint32_t>(line_config_.size());
    }
    return true;
  });
  // "Configure..." opens the line page for a direct line and the telephony service's device
  // configuration for a modem; "Dialing Properties..." is the service's too. Without the
  // service both stay greyed for a modem session.
  QPushButton* configure = b.button(QStringLiteral("Configure..."), [this, port] {
    if (session_.pending_comm_type != 0) {
      if (telephony_.configure) configure_modem(port->currentText());
      return;
    }
    const QString text = port->currentText();
    // The flag decides whether the line page's raw infrared box is enabled. Port descriptions are
    // matched in three languages regardless of case, device paths by "ircomm" in lower case:
    // "/dev/ircomm0" sets it, "/dev/ttyS0" does not.
    session_.port_is_infrared = text.contains(QStringLiteral("Infrared Port"), Qt::CaseInsensitive) ||
                                text.contains(QStringLiteral("Port Infrarouge"), Qt::CaseInsensitive) ||
                                text.contains(QStringLiteral("Porta a Infrarossi"), Qt::CaseInsensitive) ||
                                text.contains(QStringLiteral("ircomm"));
    // The line page writes to the record at its own OK, so its changes stay there even if this
    // sheet is then cancelled.
    LineSheet(session_.settings, false, session_.port_is_infrared, this, help_).exec();
  });
  configure->setObjectName(QStringLiteral("CommConfigure"));
  QPushButton* dialing = b.button(layout_ == PageLayout::Wide ? QStringLiteral("Dialing Properties...")
                                                              : QStringLiteral("Dial Prop..."),
                                  [this, dialing_from] {
                                    if (!telephony_.dialing_properties) return;
                                    telephony_.dialing_properties(this);
                                    // The user may have switched location in that dialog, so the
                                    // name is fetched again before the label is redrawn.
                                    if (telephony_.location_name) session_.location_name = telephony_.location_name();
                                    dialing_from->setText(QStringLiteral("Dialing from: ") +
                                                          to_qstring(session_.location_name));
                                  });
  dialing->setObjectName(QStringLiteral("DialingProperties"));
  // The interface is chosen on another tab, so the buttons are brought up to date whenever the tab
  // changes, and once now for the first display.
  auto follow = [this, configure, dialing] {
    const bool modem = session_.pending_comm_type != 0;
    configure->setEnabled(!modem || static_cast<bool>(telephony_.configure));
    dialing->setEnabled(static_cast<bool>(telephony_.dialing_properties));
  };
  connect(tabs_, &QTabWidget::currentChanged, configure, follow);
  follow();
  return b.page();
}

// The modem is the one the typed text begins, looked up through the entry table; an entry
// that is no modem (a serial device, a typed path) is refused.
void PropertySheet::configure_modem(const QString& text) {
  QComboBox* port = findChild<QComboBox*>(QStringLiteral("CommDevName"));
  // The box is found by the object name given in comm_page; renaming it there would make this
  // lookup fail and lead to the refusal below.
  const int entry = port != nullptr ? first_beginning_with(*port, text) : -1;
  if (entry < 0 || port_modems_[static_cast<size_t>(entry)].empty()) {
    ui_.message_box(std::u16string(kTitle), std::u16string(kMsgNotModemPort), BoxIcon::Critical);
    return;
  }
  // The caller has already tested that configure is set; calling an empty std::function would
  // throw.
  telephony_.configure(port_modems_[static_cast<size_t>(entry)], line_config_, this);
}

QWidget* PropertySheet::telnet_page() {
  PageBuilder b(appliers_[2], layout_);
  SessionSettings& s = session_.settings;
  b.text_edit(QStringLiteral("Host address"), "HostAddress", s.HostAddress);
  b.check(QStringLiteral("Send NUL after CR"), "SendNUL", s.SendNUL);
  b.check(QStringLiteral("Wireless network"), "Wireless", s.Wireless);
  b.text_edit(QStringLiteral("Terminal ID (optional)"), "TermID", s.TermID, static_cast<int>(kTermIdMax));
  uint32_t never = 0;
  QCheckBox* private_network = b.check(QStringLiteral("Use private network"), "PrivateNetwork", never);
  private_network->setEnabled(false);
  // That closure refers to the local variable never, which is gone once this function returns, so
  // it must not stay in the list. pop_back removes the right one only while no other control is
  // added between the box and this line.
  appliers_[2].pop_back();  // the disabled box applies 0, whatever the record held
  b.check([&s] {
    s.PrivateNetwork = 0;
    return true;
  });
  return b.page();
}

QWidget* PropertySheet::emulation_page() {
  PageBuilder b(appliers_[3], layout_);
  SessionSettings& s = session_.settings;
  b.index_combo(QStringLiteral("Emulation type"), "EmulationType", kEmulations, s.EmulationType);
  b.index_combo(QStringLiteral("Protect mode attr"), "ProtectModeAttr", kProtect, s.ProtectModeAttr);
  b.index_combo(QStringLiteral("Block term"), "BlockTerm", kBlockTerms, s.BlockTerm);
  b.index_combo(QStringLiteral("Line term"), "LineTerm", kLineTerms, s.LineTerm);
  b.number_combo(QStringLiteral("Font size"), "FontSize", kFontSizes, s.FontSize);
  // Radio buttons with the same parent exclude each other, and add() puts both on this page, so
  // reading the 132 button alone is enough.
  auto* narrow = new QRadioButton(QStringLiteral("80"));
  auto* wide = new QRadioButton(QStringLiteral("132"));
  narrow->setObjectName(QStringLiteral("Columns80"));
  wide->setObjectName(QStringLiteral("Columns132"));
  (s.Columns != 0 ? wide : narrow)->setChecked(true);
  b.add(QStringLiteral("Columns"), narrow);
  b.add(QString(), wide);
  b.check([wide, &s] {
    // Columns is a flag, not a width: 0 stands for 80 and 1 for 132.
    s.Columns = wide->isChecked() ? 1 : 0;
    return true;
  });
  // Both boxes share AutoScroll: vertical is value 1, horizontal is value 2, and both together
  // give 3.
  b.check(QStringLiteral("Vertical"), "AutoScroll", s.AutoScroll, 0);
  b.check(QStringLiteral("Horizontal"), "AutoScroll", s.AutoScroll, 1);
  for (int bit = 0; bit < static_cast<int>(kFeatures.size()); ++bit) {
    b.check(QString::fromUtf8(kFeatures[static_cast<size_t>(bit)]), "UserFeatures", s.UserFeatures, bit);
  }
  b.text_edit(QStringLiteral("Enquiry"), "Enquiry", s.Enquiry);
  return b.page();
}

QWidget* PropertySheet::color_page() {
  PageBuilder b(appliers_[4], layout_);
  SessionSettings& s = session_.settings;
  // The array is local, but its pointers lead into the record, so the references that index_combo
  // captures remain valid after this function returns.
  uint32_t* fields[] = {&s.ColorBack,       &s.ColorBlink,           &s.ColorHigh,      &s.ColorLow,
                        &s.ColorUnderline,  &s.ColorStatus,          &s.ColorHighInverse, &s.ColorHighInverseText,
                        &s.ColorLowInverse, &s.ColorLowInverseText};
  const char* names[] = {"ColorBack",       "ColorBlink",           "ColorHigh",       "ColorLow",
                         "ColorUnderline",  "ColorStatus",          "ColorHighInverse", "ColorHighInverseText",
                         "ColorLowInverse", "ColorLowInverseText"};
  for (size_t i = 0; i < kColourValues.size(); ++i) {
    b.index_combo(QString::fromUtf8(kColourValues[i]), names[i], kColours, *fields[i]);
  }
  b.check(QStringLiteral("Blink -> inverse"), "ColorRemap", s.ColorRemap, 0);
  b.check(QStringLiteral("Underline -> inverse"), "ColorRemap", s.ColorRemap, 1);
  return b.page();
}

QWidget* PropertySheet::transfer_page() {
  PageBuilder b(appliers_[5], layout_);
  SessionSettings& s = session_.settings;
  b.spin(QStringLiteral("Character delay:"), "TransferCharDelay", s.TransferCharDelay, 500);
  b.spin(QStringLiteral("Line delay:"), "TransferLineDelay", s.TransferLineDelay, 500);
  b.check(QStringLiteral("Use"), "TransferPaceFlag", s.TransferPaceFlag);
  // The character is entered as its number: typing 17 stores 17, while typing a letter stores 0.
  b.number_edit(QStringLiteral("for line pacing character"), "TransferPaceChar", s.TransferPaceChar);
  b.number_combo(QStringLiteral("Receiving packet size"), "KermitRcvSize", kKermitSizes, s.KermitRcvSize);
  b.number_combo(QStringLiteral("Sending packet size"), "KermitSendSize", kKermitSizes, s.KermitSendSize);
  b.check(QStringLiteral("Compression "), "KermitFeatures", s.KermitFeatures, 0);
  b.check(QStringLiteral("Error detect"), "KermitFeatures", s.KermitFeatures, 1);
  return b.page();
}

QWidget* PropertySheet::printing_page() {
  PageBuilder b(appliers_[6], layout_);
  SessionSettings& s = session_.settings;
  auto* font = new QComboBox;
  font->setObjectName(QStringLiteral("PrintFontName"));
  QStringList families = QFontDatabase::families();
  // Sorting puts a name ahead of longer names that begin with it: "Courier" is added before
  // "Courier New", and both stay. The prefix test therefore drops only names that repeat an
  // earlier one apart from case.
  families.sort(Qt::CaseInsensitive);
  for (const QString& family : families) {
    if (first_beginning_with(*font, family) < 0) font->addItem(family);
  }
  // Without any installed font the stored name becomes the only entry, so the box has at least one
  // and the fallback index below is valid.
  if (font->count() == 0) font->addItem(to_qstring(s.PrintFontName));
  const int chosen = first_beginning_with(*font, to_qstring(s.PrintFontName));
  // A stored font that is not installed falls back to the last entry, and OK then writes that name
  // if this page was shown.
  font->setCurrentIndex(chosen >= 0 ? chosen : font->count() - 1);
  b.add(QStringLiteral("Name"), font);
  b.check([font, &s] {
    s.PrintFontName = to_u16(font->currentText());
    return true;
  });
  // No entry begins with 0, so the box would come up blank. The default goes into the record while
  // the page is built, before any OK.
  if (s.PrintFontSize == 0) s.PrintFontSize = 10;
  b.number_combo(QStringLiteral("Size"), "PrintFontSize", kPrintSizes, s.PrintFontSize);
  QCheckBox* direct = b.check(layout_ == PageLayout::Wide ? QStringLiteral("Direct printing to port:")
                                                          : QStringLiteral("Direct to port:"),
                              "PrintPassThru", s.PrintPassThru);
  auto* port = new QComboBox;
  port->setObjectName(QStringLiteral("PrintDevName"));
  port->addItems(port_list(s.PrintDevName));
  // Without a match the first port is selected. With no ports the index stays -1, and the closure
  // below then keeps the stored name.
  port->setCurrentIndex(std::max(0, first_beginning_with(*port, to_qstring(s.PrintDevName))));
  b.add(QString(), port);
  b.check([port, &s] {
    if (port->currentIndex() >= 0) s.PrintDevName = to_u16(port->currentText());
    return true;
  });
  QPushButton* configure = b.button(QStringLiteral("Configure..."), [this, port] {
    // The Comm page uses the same flag; both set it from their own port just before opening the
    // line page, so neither sees the other's value.
    session_.port_is_infrared = port->currentText().contains(QStringLiteral("ircomm"));
    LineSheet(session_.settings, true, session_.port_is_infrared, this, help_).exec();
  });
  configure->setObjectName(QStringLiteral("PrintConfigure"));
  // This affects only whether the two controls can be used. The port's closure still runs while
  // they are disabled, so the port choice is kept when direct printing is off.
  auto follow = [direct, port, configure] {
    port->setEnabled(direct->isChecked());
    configure->setEnabled(direct->isChecked());
  };
  connect(direct, &QCheckBox::toggled, this, follow);
  follow();
  return b.page();
}

QWidget* PropertySheet::other_page() {
  PageBuilder b(appliers_[7], layout_);
  SessionSettings& s = session_.settings;
  QLineEdit* viewer = b.text_edit(QStringLiteral("Viewer"), "ViewerName", s.ViewerName);
  b.button(QStringLiteral("..."), [this, viewer] {
    FileDialogRequest r{u"Select Scrollback Viewer", u"Programs (*.exe)", u"/usr/bin", to_u16(viewer->text()), false};
    if (auto file = ui_.choose_file(r)) viewer->setText(to_qstring(*file));
  });
  // A stored limit above 3000 is shown as 3000 and written back as such, but only if this page was
  // opened before OK.
  b.spin(QStringLiteral("Buffer lines:"), "ScrollbackLimit", s.ScrollbackLimit, 3000);
  return b.page();
}

// The closures write straight into session_, and the copy taken first is what puts it back. The
// copy already includes line page changes and the pending interface, so a refusal keeps those.
bool PropertySheet::apply() {
  // The checks run on a scratch copy first, so a refusal leaves the record as it was.
  const ManagedSession before = session_;
  for (size_t page = 0; page < appliers_.size(); ++page) {
    // A page the user never opened writes nothing, so values its controls cannot show exactly,
    // such as a spin value beyond the maximum, stay as stored.
    if (!shown_[page]) continue;
    for (const std::function<bool()>& applier : appliers_[page]) {
      if (!applier()) {
        // Assigning into the same object keeps the field references held by the closures valid for
        // the next press of OK.
        session_ = before;
        return false;
      }
    }
  }
  return true;
}

void PropertySheet::accept() {
  // On a refusal the base accept() is not called, so the dialog stays open with what the user
  // typed.
  if (apply()) QDialog::accept();
}

LineSheet::LineSheet(SessionSettings& settings, bool printer, bool infrared, QWidget* owner, HelpOpener help)
    : QDialog(owner) {
  setWindowTitle(printer ? QStringLiteral("Printer Device Prop.") : QStringLiteral("Direct Device Prop."));
  auto* tabs = new QTabWidget;
  PageBuilder b(appliers_, PageLayout::Narrow);
  SessionSettings& s = settings;
  // Both operands are fields of the same type, so the conditional yields the field itself and the
  // closure's reference leads into the record, not to a temporary.
  b.number_combo(QStringLiteral("Baud rate"), "BaudRate", kBauds, printer ? s.PrintBaudRate : s.BaudRate);
  b.number_combo(QStringLiteral("Data bits"), "DataBits", kDataBits, printer ? s.PrintDataBits : s.DataBits);
  b.index_combo(QStringLiteral("Parity"), "Parity", kParity, printer ? s.PrintParity : s.Parity);
  b.index_combo(QStringLiteral("Stop bits"), "StopBits", kStopBits, printer ? s.PrintStopBits : s.StopBits);
  b.index_combo(QStringLiteral("Flow control"), "FlowControl", kFlow, printer ? s.PrintFlowControl : s.FlowControl);
  QCheckBox* raw = b.check(QStringLiteral("Raw infrared transmission"), "RawInfrared",
                           printer ? s.PrintRawInfrared : s.RawInfrared);
  // Disabling does not remove the closure: the box still writes back the state it shows.
  raw->setEnabled(infrared);
  tabs->addTab(b.page(), QStringLiteral("Direct Connect"));
  lay_out_with_buttons(this, tabs, [help = std::move(help)] {
    if (help) help(QString::fromLatin1(kHelpPage), QString::fromLatin1(kLineHelpAnchor));
  });
}

void LineSheet::accept() {
  // The results can be ignored because the combos and the check box added in the constructor
  // register closures that return true.
  for (const std::function<bool()>& applier : appliers_) applier();
  QDialog::accept();
}

bool run_property_sheet(ManagedSession& session, SessionStore& sessions, int client_width, Ui& ui, QWidget* owner,
                        const TelephonyDialogs& telephony, const HelpOpener& help) {
  PropertySheet sheet(session, sessions, client_width, ui, owner, telephony, help);
  // True means OK was pressed and the shown pages accepted their values. False does not mean an
  // untouched record: the line page, the default print size, the location name and the pending
  // interface are set before OK, so a caller that wants the old values must keep its own copy.
  return sheet.exec() == QDialog::Accepted;
}

}  // namespace kivra
