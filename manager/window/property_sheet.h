// The session property sheet: eight pages whose controls map onto the session record, and the
// one-page sheets of the line parameters of the connection and of the printer port. Nothing is
// stored here: OK fills the record, and the caller writes it through the store access.
//
// Every control that edits a value is named after it (QObject::objectName): "BaudRate",
// "ColorBack"; bit controls add the bit number ("UserFeatures3"); the General page's name edit
// is "SessionName". Tests find the controls by these names.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "manager/session_store.h"
#include "platform/ui.h"

class QTabWidget;
class QLayout;

namespace kivra {

// What the telephony service adds to the Comm page: its modems (the port list offers them first,
// in this order), the current dialing location, the modem's device configuration (it edits the
// sheet's working copy of LineConfig) and the dialing properties. While a dialog is missing its
// button stays greyed for modem sessions.
struct TelephonyDialogs {
  std::function<std::vector<std::u16string>()> modems;
  std::function<std::u16string()> location_name;
  // True when the block was changed.
  std::function<bool(const std::u16string& modem, std::vector<uint8_t>& line_config, QWidget* owner)> configure;
  std::function<void(QWidget* owner)> dialing_properties;
};

// Opens a help page at an anchor; the sheets' Help buttons go through it.
using HelpOpener = std::function<void(const QString& page, const QString& anchor)>;
// The desktop's browser on help/<page>.html.
HelpOpener desktop_help();

// The three layouts, by the manager window's client width.
enum class PageLayout { Wide, Medium, Narrow };
PageLayout page_layout_for(int client_width);

class PropertySheet final : public QDialog {
  Q_OBJECT

 public:
  PropertySheet(ManagedSession& session, SessionStore& sessions, int client_width, Ui& ui, QWidget* owner,
                TelephonyDialogs telephony = {}, HelpOpener help = desktop_help());

  QTabWidget* tabs() const { return tabs_; }
  // The Comm page's port list entry that names a modem, by entry index; empty for the others.
  const std::vector<std::u16string>& port_modems() const { return port_modems_; }
  // The OK path: every page shown applies its controls (a page may refuse with its message and
  // stay open). True when the record was filled.
  bool apply();
  void accept() override;

 private:
  friend class PageBuilder;
  QWidget* general_page();
  QWidget* comm_page();
  QWidget* telnet_page();
  QWidget* emulation_page();
  QWidget* color_page();
  QWidget* transfer_page();
  QWidget* printing_page();
  QWidget* other_page();
  void configure_modem(const QString& text);

  ManagedSession& session_;
  SessionStore& sessions_;
  Ui& ui_;
  PageLayout layout_;
  TelephonyDialogs telephony_;
  HelpOpener help_;
  QTabWidget* tabs_ = nullptr;
  std::vector<std::u16string> port_modems_;
  // What the Comm page's "Configure..." edits for a modem; the record takes it on OK.
  std::vector<uint8_t> line_config_;
  // Per page: the checks and appliers of its controls, run in turn on OK.
  std::vector<std::vector<std::function<bool()>>> appliers_;
  std::vector<bool> shown_;
};

// The line page for the connection (`printer` false) or the printer port: a modal one-page sheet
// that edits the six line values of the record; they reach the store only with the main sheet.
class LineSheet final : public QDialog {
  Q_OBJECT

 public:
  LineSheet(SessionSettings& settings, bool printer, bool infrared, QWidget* owner, HelpOpener help = desktop_help());
  void accept() override;

 private:
  std::vector<std::function<bool()>> appliers_;
};

// Runs the sheet modally; true when it was closed with OK.
bool run_property_sheet(ManagedSession& session, SessionStore& sessions, int client_width, Ui& ui, QWidget* owner,
                        const TelephonyDialogs& telephony = {}, const HelpOpener& help = desktop_help());

}  // namespace kivra
