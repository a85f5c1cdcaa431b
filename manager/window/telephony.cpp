/*
 * Builds the Comm page's callbacks as lambdas that load from the store at each call, so a change
 * written by one dialog is seen by the next call.
 */
#include "manager/window/telephony.h"

#include <optional>
#include <string>
#include <vector>

#include "common/modem_store.h"
#include "common/serial_devices.h"
#include "manager/modem_dialogs/modem_dialogs.h"

namespace kivra {

bool exec_dialog(QDialog& dialog) { return dialog.exec() == QDialog::Accepted; }

TelephonyDialogs store_telephony(Store& store, DialogRunner run) {
  TelephonyDialogs telephony;
  telephony.modems = [&store] { return list_modems(store); };
  telephony.location_name = [&store] { return load_dialing_location(store).name; };
  telephony.configure = [&store, run](const std::u16string& name, std::vector<uint8_t>& line_config, QWidget* owner) {
    std::optional<ModemConfig> modem = load_modem(store, name);
    if (!modem) return false;
    // Only the line settings are overlaid; the rest still comes from the stored modem. A block
    // that does not decode leaves the modem's own line settings in place.
    if (const std::optional<ModemLineSettings> own = decode_line_config(line_config)) modem->line = *own;
    manager::ModemDialog dialog(*modem, list_serial_devices(), owner);
    // The store is written first, so a cancelled dialog or a failed write leaves line_config as it
    // was.
    if (!run(dialog) || !write_modem(store, dialog.modem())) return false;
    line_config = encode_line_config(dialog.modem().line);
    return true;
  };
  telephony.dialing_properties = [&store, run](QWidget* owner) {
    manager::DialingLocationDialog dialog(load_dialing_location(store), owner);
    if (run(dialog)) write_dialing_location(store, dialog.location());
  };
  return telephony;
}

}  // namespace kivra
