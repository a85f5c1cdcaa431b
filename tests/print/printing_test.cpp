// Log printing, page printing, the host's transparent print and print capture, with a front end
// that keeps what reaches the printer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/connection_support.h"
#include "tests/support/test_support.h"
#include "common/session_settings.h"
#include "common/text.h"
#include "print_test_support.h"
#include "terminal/print/printing.h"

namespace kivra {
namespace {

using test::RecordingFrontEnd;
using test::RecordingPoster;
using test::ScriptedUi;
using test::TempDir;

// A page whose first rows hold `rows`.
struct TextPage {
  // Each row starts as 80 default cells and the given text overwrites its left end, so a string
  // may hold at most 80 characters and the vector at most kPrintPageRows rows; nothing here checks
  // either limit.
  explicit TextPage(std::vector<std::string> rows) : cells(kPrintPageRows, std::vector<Cell>(80)) {
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size(); ++c) cells[r][c] = {static_cast<uint8_t>(rows[r][c]), 0};
    }
    for (size_t r = 0; r < kPrintPageRows; ++r) page.rows[r] = cells[r];
  }
  // Kept as a member beside page so that the row data outlives the constructor. In
  // print_page(TextPage(...).page) the temporary lives until the call has returned.
  std::vector<std::vector<Cell>> cells;
  PageCells page;
};

class PrintingTest : public ::testing::Test {
 protected:
  PrintingTest() { settings.PrintFontSize = 10; }
  // The cast goes through uint8_t so that "\xff" arrives as 255 and not as a negative char.
  void log(const std::string& bytes) {
    for (char ch : bytes) printing.log_print_byte(static_cast<uint8_t>(ch));
  }
  // Counts every directory entry, so a running document shows as 1 and a finished one must bring
  // the count back to 0.
  size_t spool_files() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(spools.path())) ++n;
    return n;
  }

  TempDir spools;
  SessionSettings settings;
  ScriptedUi ui;
  RecordingPoster poster;
  RecordingFrontEnd front_end;
  std::vector<std::string> indications;
  // Declared after the objects it is built from: they are constructed before it and destroyed
  // after it.
  Printing printing{settings, ui, poster, front_end, spools.path()};

  void SetUp() override {
    // The text comes as a view, so emplace_back stores a string of its own that can be compared
    // after the call.
    printing.set_indication([this](std::string_view text) { indications.emplace_back(text); });
  }
};

TEST_F(PrintingTest, LogOfHostOutputPrintsExactlyThatTextWhenSwitchedOff) {
  printing.set_log_printing(true);
  EXPECT_TRUE(printing.log_printing());
  // NUL and DEL are dropped; CR, LF and 255 are characters of the document.
  log(test::bytes_of("first line\r\n\0second\x7f line \xff end\r\n"));
  // While the log runs its bytes wait in one spool file; the switch-off is what sends them to the
  // front end.
  EXPECT_TRUE(front_end.documents.empty());
  EXPECT_EQ(spool_files(), 1u);
  printing.set_log_printing(false);
  ASSERT_EQ(front_end.documents.size(), 1u);
  EXPECT_EQ(front_end.documents[0], "first line\r\nsecond line \xff end\r\n");
  EXPECT_EQ(indications, (std::vector<std::string>{"Log Printing", "Done"}));
  EXPECT_EQ(spool_files(), 0u) << "the spool is removed once printed";
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(PrintingTest, BytesOutsideLogPrintingGoNowhere) {
  log("not printed");
  printing.set_log_printing(true);
  printing.set_log_printing(false);  // an empty log starts no document
  EXPECT_TRUE(front_end.documents.empty());
  // Both indications appear even though nothing was printed: they follow the log mode, not the
  // document.
  EXPECT_EQ(indications, (std::vector<std::string>{"Log Printing", "Done"}));
}

TEST_F(PrintingTest, PrintPageWhileTheLogRunsHasASpoolOfItsOwn) {
  printing.set_log_printing(true);
  log("before\r\n");
  printing.print_page(TextPage({"Screen line 1", "", "Screen line 3"}).page);
  ASSERT_EQ(front_end.documents.size(), 1u);
  // The empty second row stays as a bare CR LF because text follows it, while the untouched rows
  // after the third add nothing.
  EXPECT_EQ(front_end.documents[0], "Screen line 1\r\n\r\nScreen line 3\r\n");
  EXPECT_TRUE(printing.log_printing());
  log("after\r\n");
  printing.set_log_printing(false);
  ASSERT_EQ(front_end.documents.size(), 2u);
  // The log resumes in its own spool after the page, so the two halves join with no page text
  // between them.
  EXPECT_EQ(front_end.documents[1], "before\r\nafter\r\n");
}

// A row of spaces counts as blank just like an empty one, and no spool file is left behind.
TEST_F(PrintingTest, BlankPageStartsNoDocument) {
  printing.print_page(TextPage({"", "   "}).page);
  EXPECT_TRUE(front_end.documents.empty());
  EXPECT_EQ(spool_files(), 0u);
}

// The transparent document prints as soon as it ends, ahead of the log that was started earlier,
// and neither holds the other's bytes.
TEST_F(PrintingTest, TransparentPrintIsADocumentOfItsOwnBesideTheLog) {
  printing.set_log_printing(true);
  log("shown\r\n");
  printing.begin_transparent_print();
  for (char ch : std::string("to the printer \xff\r\n")) printing.transparent_print_byte(static_cast<uint8_t>(ch));
  printing.end_transparent_print();
  ASSERT_EQ(front_end.documents.size(), 1u);
  EXPECT_EQ(front_end.documents[0], "to the printer \xff\r\n");
  printing.set_log_printing(false);
  ASSERT_EQ(front_end.documents.size(), 2u);
  EXPECT_EQ(front_end.documents[1], "shown\r\n");
}

TEST_F(PrintingTest, PrinterFailuresShowTheirMessages) {
  struct Case {
    PrinterOutcome outcome;
    std::vector<std::u16string> boxes;
  };
  const Case cases[] = {
      {PrinterOutcome::Printed, {}},
      {PrinterOutcome::Cancelled, {}},
      {PrinterOutcome::DialogFailed, {kCouldNotPrintText}},
      {PrinterOutcome::Failed, {kErrorWhilePrintingText}},
  };
  // The boxes are cleared for each case so that the comparison sees this outcome's messages alone;
  // a cancelled print is as silent as a successful one.
  for (const Case& c : cases) {
    ui.boxes.clear();
    front_end.outcome = c.outcome;
    printing.print_page(TextPage({"x"}).page);
    EXPECT_EQ(ui.texts(), c.boxes) << static_cast<int>(c.outcome);
  }
}

TEST_F(PrintingTest, WhilePrintingRunsPrintCommandsAreRefusedAndHostDocumentsWait) {
  bool busy_seen = false;
  int idle_calls = 0;
  printing.set_idle_callback([&] { ++idle_calls; });
  printing.set_log_printing(true);
  log("log\r\n");
  // The front end clears this callback before running it, so it acts during "page" only and does
  // not run again when the waiting "h" is printed.
  front_end.during_print = [&] {
    busy_seen = printing.busy();
    printing.print_page(TextPage({"again"}).page);
    printing.set_log_printing(false);
    printing.toggle_print_capture();
    // The host's document ends while the page prints: it goes out next, not lost.
    printing.begin_transparent_print();
    printing.transparent_print_byte('h');
    printing.end_transparent_print();
    EXPECT_EQ(idle_calls, 0);
  };
  printing.print_page(TextPage({"page"}).page);
  EXPECT_TRUE(busy_seen);
  EXPECT_FALSE(printing.busy());
  // One idle call covers both documents: it comes after the waiting host document has gone out,
  // not between the two.
  EXPECT_EQ(idle_calls, 1);
  // Three refusals, one each for the page, the log switch-off and the capture toggle. The capture
  // is refused before its file dialog opens.
  EXPECT_EQ(ui.texts(), std::vector<std::u16string>(3, kPrintRunningText));
  EXPECT_TRUE(ui.file_requests.empty());
  EXPECT_EQ(front_end.documents, (std::vector<std::string>{"page\r\n", "h"}));
  EXPECT_TRUE(printing.log_printing()) << "the refused switch-off left the log running";
}

// The folder is never made, so both the log and the page fail to get a spool. Each attempt shows
// its own box, and the log mode stays off.
TEST_F(PrintingTest, SpoolThatCannotBeCreatedIsReported) {
  Printing nowhere(settings, ui, poster, front_end, spools / "missing-folder");
  nowhere.set_log_printing(true);
  EXPECT_FALSE(nowhere.log_printing());
  nowhere.print_page(TextPage({"x"}).page);
  EXPECT_EQ(ui.texts(), std::vector<std::u16string>(2, kSpoolErrorText));
  EXPECT_TRUE(front_end.documents.empty());
}

TEST_F(PrintingTest, ShutdownPrintsTheRunningDocuments) {
  printing.set_log_printing(true);
  log("log");
  printing.begin_transparent_print();
  printing.transparent_print_byte('t');
  printing.shut_down();
  // Neither document was ended by its own call. Shutdown finishes the transparent print first and
  // then the log, and removes both spools.
  EXPECT_EQ(front_end.documents, (std::vector<std::string>{"t", "log"}));
  EXPECT_EQ(spool_files(), 0u);
}

// ---- Print capture --------------------------------------------------------------------------

class PrintCaptureTest : public PrintingTest {
 protected:
  // The file name must be set before the toggle, which asks the Ui for it. A failed ASSERT here
  // leaves only this helper, not the calling test.
  void start_capture() {
    ui.chosen_file = utf8_to_utf16(capture_path);
    printing.toggle_print_capture();
    ASSERT_TRUE(printing.print_capture_on());
  }
  // Built from the base fixture's folder, which already exists at this point. The capture
  // therefore sits among the spools, and spool_files() would count it.
  std::string capture_path = spools / "capture.txt";
};

TEST_F(PrintCaptureTest, HoldsThePrintedBytesWithoutCrNulAndDel) {
  test::write_file(capture_path, "old contents that are replaced");
  start_capture();
  ASSERT_EQ(ui.file_requests.size(), 1u);
  EXPECT_EQ(ui.file_requests[0].title, kCaptureDialogTitle);
  EXPECT_EQ(ui.file_requests[0].filter, kAllFilesFilter);
  EXPECT_TRUE(ui.file_requests[0].save);

  printing.set_log_printing(true);
  // bytes_of is needed for the embedded NUL, where a plain literal would end. These bytes reach
  // the file as "host\nlinetwo\xff": CR, NUL and DEL go, LF and 255 stay.
  log(test::bytes_of("host\r\nline\0two\x7f\xff"));
  log("\xff more after 255\r\n");
  printing.print_page(TextPage({"Page row 1", "", "Page row 3"}).page);
  printing.begin_transparent_print();
  printing.transparent_print_byte('T');
  printing.transparent_print_byte('\r');
  printing.end_transparent_print();
  printing.set_log_printing(false);
  EXPECT_TRUE(front_end.documents.empty()) << "nothing reaches the printer while capture is on";

  // Toggling while capture is on asks first, and a No leaves it running.
  ui.yes_no = BoxAnswer::No;
  printing.toggle_print_capture();
  EXPECT_TRUE(printing.print_capture_on());
  ui.yes_no = BoxAnswer::Yes;
  printing.toggle_print_capture();
  EXPECT_FALSE(printing.print_capture_on());
  EXPECT_EQ(ui.boxes.back().title, kCaptureBoxTitle);
  EXPECT_EQ(ui.boxes.back().text, kCancelCaptureText);

  // Log, page and transparent bytes share the file in the order they came, so the page stands
  // between the log text and the "T", whose CR is dropped.
  const std::string expected = "host\nlinetwo\xff\xff more after 255\nPage row 1\n\nPage row 3\nT";
  EXPECT_EQ(test::read_file(capture_path), expected);
  // With capture off, log bytes must no longer reach the file, so its contents are compared a
  // second time.
  printing.set_log_printing(true);
  log("after the capture");
  EXPECT_EQ(test::read_file(capture_path), expected);
}

TEST_F(PrintCaptureTest, CancelledDialogAndUncreatableFile) {
  ui.chosen_file.reset();
  printing.toggle_print_capture();
  EXPECT_FALSE(printing.print_capture_on());
  EXPECT_TRUE(ui.boxes.empty());
  ui.chosen_file = utf8_to_utf16(spools / "no-such-folder/capture.txt");
  printing.toggle_print_capture();
  EXPECT_FALSE(printing.print_capture_on());
  // Only the second attempt adds a box: dismissing the dialog is no error, while a file in a
  // folder that does not exist is.
  EXPECT_EQ(ui.texts(), std::vector<std::u16string>{kCaptureFileErrorText});
}

// ---- The spool file -------------------------------------------------------------------------

TEST(PrintSpool, PrivateUnpredictableFilesRemovedWhenDone) {
  TempDir scratch;
  // create() gets no folder here, so the cache variable decides where the spools go: a "kivra"
  // folder beneath it.
  test::ScopedEnv cache("XDG_CACHE_HOME", scratch.path());
  auto first = PrintSpool::create();
  auto second = PrintSpool::create();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path(), second->path());
  EXPECT_EQ(std::filesystem::path(first->path()).parent_path(), scratch / "kivra");
  struct stat folder {}, file {};
  ASSERT_EQ(stat((scratch / "kivra").c_str(), &folder), 0);
  // lstat does not follow a symbolic link, so the regular-file check below is about the path
  // itself.
  ASSERT_EQ(lstat(first->path().c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_TRUE(S_ISREG(file.st_mode));
  EXPECT_EQ(file.st_mode & 0777, 0600u);

  EXPECT_FALSE(first->has_data());
  // The values wrap every 256 bytes, so the last one is 9999 - 39 * 256 = 15. read_all takes 300
  // bytes at a time, which makes the final block a partial one of 100.
  for (int i = 0; i < 10000; ++i) first->put(static_cast<uint8_t>(i));
  second->put('2');
  EXPECT_TRUE(first->has_data());
  ASSERT_TRUE(first->rewind());
  const std::string back = test::read_all(*first);
  ASSERT_EQ(back.size(), 10000u);
  EXPECT_EQ(static_cast<uint8_t>(back[9999]), static_cast<uint8_t>(9999));
  // Copied first, because the path belongs to the object that reset() destroys.
  const std::string path = first->path();
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
  // Removing the first spool must leave the second one readable.
  ASSERT_TRUE(second->rewind());
  EXPECT_EQ(test::read_all(*second), "2");
}

}  // namespace
}  // namespace kivra
