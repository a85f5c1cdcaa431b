/*
 * Runs restore_file twice, first dry to build the question and then for real, with failures of
 * both runs shown through the same error box.
 */
#include "manager/window/restore_dialog.h"

#include "common/text.h"
#include "manager/backup.h"

namespace kivra {

namespace {

constexpr std::u16string_view kTitle = u"Kivra";

// True means the caller must stop, and the message has already been shown; a successful dry run
// counts as Restored too.
bool failed(Ui& ui, RestoreStatus status) {
  if (status == RestoreStatus::Restored) return false;
  ui.message_box(std::u16string(kTitle), utf8_to_utf16(restore_message(status)), BoxIcon::Critical);
  return true;
}

}  // namespace

bool restore_with_summary(Store& store, const std::string& path, Ui& ui, QWidget*) {
  RestoreReport preview;
  if (failed(ui, restore_file(store, path, RestoreMode::DryRun, preview))) return false;
  std::u16string text;
  for (const std::string& line : describe(preview)) text += utf8_to_utf16(line) + u"\n";
  if (preview.added.empty() && preview.overwritten.empty()) text += u"The file holds no session.\n";
  text += u"\nRestore these sessions now?";
  if (ui.message_box(u"Restore", text, BoxIcon::Question, BoxButtons::YesNo) != BoxAnswer::Yes) return false;
  RestoreReport report;
  // A good preview does not guarantee this run: it can still fail, and the user then sees the
  // error.
  return !failed(ui, restore_file(store, path, RestoreMode::Write, report));
}

}  // namespace kivra
