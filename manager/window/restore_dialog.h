// Restore from the menu: the file is read once without writing, the summary is shown, and only
// after the user confirms is it read again and written, in one transaction.
#pragma once

#include <string>

#include "common/store.h"
#include "platform/ui.h"

class QWidget;

namespace kivra {

// True when the file was restored (the list is then rebuilt); false when it was refused,
// failed or the user cancelled, and then nothing was written.
bool restore_with_summary(Store& store, const std::string& path, Ui& ui, QWidget* owner);

}  // namespace kivra
