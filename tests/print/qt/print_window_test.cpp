// The File menu's print commands in the real window, printing to PDF files: "&Print Page",
// "Print &Log Mode" with host output fed through the emulations' entry points, "Print
// C&apture...", their check marks, and what the window holds back while a print runs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/app_test_support.h"
#include "tests/support/connection_support.h"
#include "tests/support/test_support.h"
#include "../print_test_support.h"
#include "common/session_io.h"
#include "common/text.h"
#include "print_qt_support.h"
#include "terminal/app/commands.h"
#include "terminal/app/frame_window.h"
#include "terminal/print/port_printer.h"

namespace kivra::app {
namespace {

using kivra::test::pdf_lines;
using testing::pump_until;

// Runs the print commands of a real FrameWindow and reads back what reached the PDF, the capture
// file or the device file. A test adjusts settings first and then calls open_window(), which
// builds the window and replaces the printer dialog with a callback that selects PDF output.
// put_text(), checked() and log() use the window and need that call first. printers_chosen counts
// how often the system printer path was taken, and during_print runs inside the callback, so while
// a print command is still on the stack. The derived line fixture swaps the serial device for a
// pty, so that host bytes can arrive during a print.
class PrintWindowTest : public ::testing::Test {
 protected:
  PrintWindowTest() {
    settings.name = u"Print Window";
    settings.EmulationType = 14;  // Wyse 50
    // The tests on this fixture need no host; PrintWindowLineTest replaces the path in SetUp().
    settings.CommDevName = u"/dev/kivra-no-such-port";
  }

  FrameWindow& open_window() {
    frame_ = std::make_unique<FrameWindow>(settings, &ui);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a reference.
    EXPECT_TRUE(frame_->create_terminal());
    frame_->print()->front_end().set_printer_chooser([this](QPrinter& printer) {
      ++printers_chosen;
      // Runs before the output is set up, so the nested actions of a test happen before the page
      // is drawn.
      if (during_print) during_print();
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(pdf));
      // True lets the print go on with this printer; false would count as a cancelled dialog.
      return true;
    });
    return *frame_;
  }
  void put_text(int row, const std::string& text) {
    TerminalContext& context = *frame_->terminal()->context();
    // Cell rows and columns count from 1, hence i + 1. The text goes straight into the cells, past
    // the emulation, so no control codes or cursor moves affect where it lands.
    for (size_t i = 0; i < text.size(); ++i) context.cell_at(row, static_cast<int>(i) + 1).ch = static_cast<uint8_t>(text[i]);
  }
  bool checked(int command) {
    // The check marks are brought up to date here because the tests never open the menu.
    frame_->update_menu_state();
    return frame_->command_action(command)->isChecked();
  }
  void log(const std::string& bytes) {
    // The cast turns a negative char back into its byte: "\xff" arrives as 255, not as -1.
    for (char ch : bytes) frame_->print()->printing().log_print_byte(static_cast<uint8_t>(ch));
  }

  kivra::test::TempDir scratch;
  // Built from scratch, so scratch has to be declared before it.
  std::string pdf = scratch / "page.pdf";
  SessionSettings settings = new_session_defaults();
  kivra::test::ScriptedUi ui;
  int printers_chosen = 0;
  std::function<void()> during_print;
  // Declared last so that it is destroyed first: the window was given the address of ui, and its
  // chooser callback uses pdf and during_print.
  std::unique_ptr<FrameWindow> frame_;
};

TEST_F(PrintWindowTest, PrintPageDrawsTheScreenLinesInOrder) {
  FrameWindow& frame = open_window();
  put_text(1, "Kivra print test: first line");
  put_text(2, "  second line, indented");
  put_text(4, "fourth line after a blank one");
  put_text(24, "last row of the page");
  frame.run_command(command::kPrintPage, Qt::NoModifier);
  ASSERT_EQ(printers_chosen, 1);
  // The text read back keeps the order and the columns; it squeezes runs of blank lines, whose
  // exact count the page's bytes show (tests/print/print_layout_test.cpp).
  std::vector<std::string> lines = pdf_lines(pdf);
  // Row 3 was left blank and rows 5 to 23 are empty, so blank lines are dropped before the
  // comparison; the two leading spaces of row 2 must survive.
  std::erase(lines, std::string());
  EXPECT_EQ(lines, (std::vector<std::string>{"Kivra print test: first line", "  second line, indented",
                                             "fourth line after a blank one", "last row of the page"}));
}

TEST_F(PrintWindowTest, LogModePrintsExactlyTheHostOutputAndShowsItsCheckMark) {
  FrameWindow& frame = open_window();
  EXPECT_FALSE(checked(command::kPrintLogMode));
  frame.run_command(command::kPrintLogMode, Qt::NoModifier);
  EXPECT_TRUE(checked(command::kPrintLogMode));
  EXPECT_EQ(frame.statusBar()->currentMessage(), "Log Printing");
  log("Transparent print of the host\r\n");
  log("order 4711   qty 12\r\nend of report \xff\r\n");
  // Log mode only collects while it is on. No printer is asked for until the second command
  // switches it off and the collected bytes are printed as one document.
  EXPECT_EQ(printers_chosen, 0);
  frame.run_command(command::kPrintLogMode, Qt::NoModifier);
  EXPECT_FALSE(checked(command::kPrintLogMode));
  EXPECT_EQ(frame.statusBar()->currentMessage(), "Done");
  ASSERT_EQ(printers_chosen, 1);
  // The three spaces inside the order line are kept, and byte 255 comes back as the character
  // U+00FF.
  EXPECT_EQ(pdf_lines(pdf), (std::vector<std::string>{"Transparent print of the host", "order 4711   qty 12",
                                                       "end of report \u00ff"}));
}

TEST_F(PrintWindowTest, PrintCaptureHoldsThePrintedBytes) {
  FrameWindow& frame = open_window();
  const std::string capture = scratch / "capture.prn";
  // The scripted answer to the file question, which must be in place before the command asks it.
  ui.chosen_file = utf8_to_utf16(capture);
  frame.run_command(command::kPrintCapture, Qt::NoModifier);
  EXPECT_TRUE(checked(command::kPrintCapture));
  put_text(1, "page text");
  frame.run_command(command::kPrintLogMode, Qt::NoModifier);
  log("host \xff bytes\r\nafter 255\r\n");
  // The page is printed while log mode is still on, so both sources write to the same capture.
  frame.run_command(command::kPrintPage, Qt::NoModifier);
  frame.run_command(command::kPrintLogMode, Qt::NoModifier);
  frame.run_command(command::kPrintCapture, Qt::NoModifier);  // "Cancel print capture?" yes
  EXPECT_FALSE(checked(command::kPrintCapture));
  // With a capture open, neither the page nor the log output goes to a printer.
  EXPECT_EQ(printers_chosen, 0);
  // The logged bytes come before the page, in the order they were produced. Each CR LF pair stands
  // in the file as a single line feed, and byte 255 is unchanged.
  EXPECT_EQ(kivra::test::read_file(capture), "host \xff bytes\nafter 255\npage text\n");
}

TEST_F(PrintWindowTest, DirectPrintingToARegularFileIsRefusedWithTheErrorBox) {
  const std::string not_a_port = scratch / "not-a-port.txt";
  // Known contents, so that the last check can tell an untouched file from one that was truncated
  // or written to.
  kivra::test::write_file(not_a_port, "keep me\n");
  // Sends the print to the device named in PrintDevName instead of the system printer, which is
  // why printers_chosen stays 0.
  settings.PrintPassThru = 1;
  settings.PrintDevName = utf8_to_utf16(not_a_port);
  FrameWindow& frame = open_window();
  put_text(1, "to the port");
  frame.run_command(command::kPrintPage, Qt::NoModifier);
  // Searches the boxes shown so far. The error need not be there when run_command() returns, so
  // this is polled while events are pumped.
  const auto refused = [&] {
    return std::find_if(ui.boxes.begin(), ui.boxes.end(), [](const kivra::test::ScriptedBox& box) {
      return box.title == u"Kivra Error" && box.text == kPrinterPortErrorText;
    }) != ui.boxes.end();
  };
  ASSERT_TRUE(pump_until(refused));
  EXPECT_EQ(printers_chosen, 0);
  EXPECT_EQ(kivra::test::read_file(not_a_port), "keep me\n");
}

// A session on a pty whose master end plays the host.
class PrintWindowLineTest : public PrintWindowTest {
 protected:
  void SetUp() override {
    // Checked here and not in a constructor, because ASSERT macros need a void function. SetUp()
    // runs after the base constructor, so the device path set below wins.
    ASSERT_TRUE(host_.ok());
    settings.CommType = 0;
    settings.CommDevName = utf8_to_utf16(host_.slave_path());
  }
  // host_ belongs to the derived class and would be destroyed before the base's frame_. Dropping
  // the window here closes the session while the pty still exists.
  void TearDown() override { frame_.reset(); }
  bool screen_starts_with(const std::string& text) {
    const TerminalContext& context = *frame_->terminal()->context();
    for (size_t i = 0; i < text.size(); ++i) {
      if (context.cell_at(1, static_cast<int>(i) + 1).ch != static_cast<uint8_t>(text[i])) return false;
    }
    return true;
  }
  kivra::test::Pty host_;
};

TEST_F(PrintWindowLineTest, HostOutputAndCloseWaitForTheRunningPrint) {
  FrameWindow& frame = open_window();
  frame.show();
  put_text(1, "printed");
  bool shown_during_print = false;
  bool open_after_close = false;
  during_print = [&] {
    // The print pumps the window's events; the host's bytes must stay queued meanwhile.
    ASSERT_TRUE(host_.write({0x1b, '*', 'L', 'A', 'T', 'E'}));
    QElapsedTimer pumping;
    // Pumps events for 300 ms in slices of at most 20 ms, giving the bytes time to reach the
    // window if nothing held them back.
    pumping.start();
    while (pumping.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    shown_during_print = screen_starts_with("LATE");
    // A close asked for during the print must be remembered, not carried out: the window is still
    // visible right after it.
    frame.close();
    open_after_close = frame.isVisible();
    // Another print command is refused while this one runs.
    frame.run_command(command::kPrintPage, Qt::NoModifier);
  };
  // The lambda above runs inside this call, so both flags are set by the time it returns.
  frame.run_command(command::kPrintPage, Qt::NoModifier);
  EXPECT_FALSE(shown_during_print);
  EXPECT_TRUE(open_after_close);
  // Once the print is over, the held bytes reach the screen and the postponed close takes effect
  // without a second request.
  ASSERT_TRUE(pump_until([&] { return screen_starts_with("LATE") && !frame.isVisible(); }));
  // The nested print command never got as far as choosing a printer; it left just the "print
  // running" message checked below.
  EXPECT_EQ(printers_chosen, 1);
  EXPECT_EQ(ui.texts(), std::vector<std::u16string>{kPrintRunningText});
  // The document shows the screen as it was when the command started, not the "LATE" that arrived
  // meanwhile.
  EXPECT_EQ(pdf_lines(pdf), std::vector<std::string>{"printed"});
}

}  // namespace
}  // namespace kivra::app
