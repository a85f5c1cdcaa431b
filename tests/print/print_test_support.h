// Shared pieces of the printing tests: a front end that keeps each document it is asked to
// print (and can act in the middle of a print), a Ui that answers from a script, and a
// document held in memory.
#pragma once

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui.h"
#include "terminal/print/print_front_end.h"
#include "terminal/print/print_spool.h"

namespace kivra::test {

// The bytes of a literal, NULs included.
template <size_t N>
std::string bytes_of(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

inline std::string read_all(ByteSource& source) {
  std::string bytes;
  char block[300];
  for (size_t n; (n = source.read(reinterpret_cast<uint8_t*>(block), sizeof block)) > 0;) bytes.append(block, n);
  return bytes;
}

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t read(uint8_t* dest, size_t capacity) override {
    const size_t n = std::min(capacity, bytes_.size() - pos_);
    std::memcpy(dest, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

class RecordingFrontEnd final : public PrintFrontEnd {
 public:
  std::vector<std::string> documents;  // what reached the system printer, in order
  PrinterOutcome outcome = PrinterOutcome::Printed;
  std::function<void()> during_print;  // runs inside the next print_document, as a user would then
  std::function<void()> dialog_shown;  // runs when the "Printing" dialog appears
  std::function<bool(int call)> cancel_at;  // the answer of the n-th pump (counted from 0)
  std::vector<std::u16string> dialog_texts;
  int pumps = 0;
  bool dialog_open = false;

  PrinterOutcome print_document(ByteSource& document, const SessionSettings&) override {
    if (std::function<void()> act = std::exchange(during_print, nullptr)) act();
    documents.push_back(read_all(document));
    return outcome;
  }
  void show_printing_dialog(std::u16string_view text) override {
    dialog_texts.emplace_back(text);
    dialog_open = true;
    if (dialog_shown) dialog_shown();
  }
  void close_printing_dialog() override { dialog_open = false; }
  bool pump_cancelled() override { return cancel_at ? cancel_at(pumps++) : (++pumps, false); }
  void pause(int64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

struct ScriptedBox {
  std::u16string title;
  std::u16string text;
};

class ScriptedUi final : public Ui {
 public:
  std::vector<ScriptedBox> boxes;
  std::optional<std::u16string> chosen_file;  // the save dialog's answer
  std::vector<FileDialogRequest> file_requests;
  BoxAnswer yes_no = BoxAnswer::Yes;

  BoxAnswer message_box(const std::u16string& title, const std::u16string& text, BoxIcon,
                        BoxButtons buttons) override {
    boxes.push_back({title, text});
    return buttons == BoxButtons::YesNo ? yes_no : BoxAnswer::Ok;
  }
  std::optional<std::u16string> choose_file(const FileDialogRequest& request) override {
    file_requests.push_back(request);
    return chosen_file;
  }
  bool clipboard_has_text() override { return false; }
  std::u16string clipboard_text() override { return {}; }
  void set_clipboard_text(const std::u16string&) override {}
  std::vector<std::u16string> texts() const {
    std::vector<std::u16string> all;
    for (const ScriptedBox& box : boxes) all.push_back(box.text);
    return all;
  }
};

}  // namespace kivra::test
