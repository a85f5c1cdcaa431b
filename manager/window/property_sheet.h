// The session property sheet: eight pages whose controls map onto the session record, and the
// one-page sheets of the line parameters of the connection and of the printer port. Nothing is
// stored here: OK fills the record, and the caller writes it through the store access.
//
// Every control that edits a value is named after it (QObject::objectName): "BaudRate",
// "ColorBack"; bit controls add the bit number ("UserFeatures3"); the General page's name edit
// is "SessionName". Tests find the controls by these names.
#pragma once

#include <QDialog>

#include <functional>
#include <vector>

#include "manager/session_store.h"
#include "platform/ui.h"

class QTabWidget;
class QLayout;

namespace kivra {

// What the telephony service adds to the Comm page: the modem's device configuration (it edits
// the record's LineConfig) and the dialing properties (they may change location_name). While
// either is missing its button stays greyed for modem sessions.
struct TelephonyDialogs {
  std::function<bool(ManagedSession& session, QWidget* owner)> configure;
  std::function<void(ManagedSession& session, QWidget* owner)> dialing_properties;
};

// The three layouts, by the manager window's client width.
enum class PageLayout { Wide, Medium, Narrow };
PageLayout page_layout_for(int client_width);

class PropertySheet final : public QDialog {
  Q_OBJECT

 public:
  PropertySheet(ManagedSession& session, SessionStore& sessions, int client_width, Ui& ui, QWidget* owner,
                TelephonyDialogs telephony = {});

  QTabWidget* tabs() const { return tabs_; }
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

  ManagedSession& session_;
  SessionStore& sessions_;
  Ui& ui_;
  PageLayout layout_;
  TelephonyDialogs telephony_;
  QTabWidget* tabs_ = nullptr;
  // Per page: the checks and appliers of its controls, run in turn on OK.
  std::vector<std::vector<std::function<bool()>>> appliers_;
  std::vector<bool> shown_;
};

// The line page for the connection (`printer` false) or the printer port: a modal one-page sheet
// that edits the six line values of the record; they reach the store only with the main sheet.
class LineSheet final : public QDialog {
  Q_OBJECT

 public:
  LineSheet(SessionSettings& settings, bool printer, bool infrared, QWidget* owner);
  void accept() override;

 private:
  std::vector<std::function<bool()>> appliers_;
};

// Runs the sheet modally; true when it was closed with OK.
bool run_property_sheet(ManagedSession& session, SessionStore& sessions, int client_width, Ui& ui, QWidget* owner,
                        const TelephonyDialogs& telephony = {});

}  // namespace kivra
