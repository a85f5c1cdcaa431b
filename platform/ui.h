// Message boxes, file dialogs and the clipboard as the core needs them. The Qt front-end
// implements them with QMessageBox, QFileDialog and QClipboard; tests answer from a script.
#pragma once

#include <optional>
#include <string>

namespace kivra {

enum class BoxIcon { Warning, Critical, Question, Information };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

struct FileDialogRequest {
  std::u16string title;
  std::u16string filter;          // e.g. "All Files (*.*)"
  std::u16string initial_folder;  // a native path
  std::u16string proposed_name;
  bool save = false;              // save asks before overwriting; open needs an existing file
};

class Ui {
 public:
  virtual ~Ui() = default;
  virtual BoxAnswer message_box(const std::u16string& title, const std::u16string& text, BoxIcon icon,
                                BoxButtons buttons = BoxButtons::Ok) = 0;
  // The chosen native path, or nullopt when cancelled.
  virtual std::optional<std::u16string> choose_file(const FileDialogRequest& request) = 0;
  virtual bool clipboard_has_text() = 0;
  virtual std::u16string clipboard_text() = 0;
  virtual void set_clipboard_text(const std::u16string& text) = 0;
};

// choose_file with the filter "All Files (*.*)" in the base folder (the documents folder): to
// open an existing file, or to save, asking before an existing file is replaced. The chosen
// path in UTF-8, or nullopt when cancelled.
std::optional<std::string> choose_file_in_base_folder(Ui& ui, const std::u16string& title, bool save);

// The shared boxes: "Warning" (exclamation), "Error", and the "Kivra Error" box of posted errors.
void warning_box(Ui& ui, const std::u16string& text, const std::u16string& second = {});
void error_box(Ui& ui, const std::u16string& text);

}  // namespace kivra
