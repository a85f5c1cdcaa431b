// The Comm page's telephony service on the store: the modems and the dialing location the
// modem line dials with, edited through kvConfig's modem and dialing-location dialogs.
#pragma once

#include <QDialog>

#include <functional>

#include "common/store.h"
#include "manager/window/property_sheet.h"

namespace kivra {

// Runs a dialog modally; true when it was closed with OK.
using DialogRunner = std::function<bool(QDialog& dialog)>;
bool exec_dialog(QDialog& dialog);

// "Configure..." shows the modem's device, line settings and initialisation string (the line
// settings as the session's LineConfig holds them, else the modem's own); OK writes the modem
// and makes the session's block the line settings shown. "Dialing Properties..." edits and
// writes the dialing location. `store` must outlive what this returns.
TelephonyDialogs store_telephony(Store& store, DialogRunner run = exec_dialog);

}  // namespace kivra
