// Printing through a real print server: a private cupsd with a PDF queue whose jobs land in a
// file; the text read back from that file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "../print_test_support.h"
#include "common/session_io.h"
#include "print_qt_support.h"
#include "terminal/app/commands.h"
#include "terminal/app/frame_window.h"

namespace kivra::app {
namespace {

using kivra::test::PrivateCups;

class CupsPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    cups_ = PrivateCups::shared(error);
    ASSERT_NE(cups_, nullptr) << error;
    // The scheduler is shared between tests, so an earlier job's file has to go first or
    // wait_for_output() could accept it as this test's.
    cups_->clear_output();
    settings.name = u"Cups Print";
    settings.EmulationType = 14;
    settings.CommType = 0;  // a direct line to a port that is not there
    settings.CommDevName = u"/dev/kivra-no-such-port";
    frame_ = std::make_unique<FrameWindow>(settings, &ui);
    ASSERT_TRUE(frame_->create_terminal());
    // Takes the place of the printer dialog. It returns false when the queue is not a valid
    // printer or Qt would not print natively, so a PDF written by Qt itself cannot pass for a CUPS
    // job.
    frame_->print()->front_end().set_printer_chooser([](QPrinter& printer) {
      printer.setPrinterName(QString::fromLatin1(PrivateCups::kQueue));
      return printer.isValid() && printer.outputFormat() == QPrinter::NativeFormat;
    });
  }
  // A timeout is recorded but does not stop the test; the lines are then read from whatever the
  // output file holds.
  std::vector<std::string> printed_lines() {
    std::string error;
    EXPECT_TRUE(cups_->wait_for_output(error)) << error;
    return kivra::test::pdf_lines(cups_->output_file());
  }

  // Borrowed: the instance belongs to the support code and stays until stop_shared().
  PrivateCups* cups_ = nullptr;
  SessionSettings settings = new_session_defaults();
  kivra::test::ScriptedUi ui;
  // Declared last so that the window is destroyed before the ui it was given.
  std::unique_ptr<FrameWindow> frame_;
};

TEST_F(CupsPrintTest, PrintPageReachesTheQueueWithTheScreenLinesInOrder) {
  TerminalContext& context = *frame_->terminal()->context();
  const std::vector<std::string> rows = {"CUPS page test, row one", "row two of the screen", "", "row four"};
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      // Screen positions count from 1, the vectors from 0.
      context.cell_at(static_cast<int>(r) + 1, static_cast<int>(c) + 1).ch = static_cast<uint8_t>(rows[r][c]);
    }
  }
  frame_->run_command(command::kPrintPage, Qt::NoModifier);
  EXPECT_EQ(printed_lines(), rows);
  // The missing port may have raised its own box; that one is accepted, a printing error is not.
  EXPECT_TRUE(ui.boxes.empty() || ui.boxes[0].text == u"Unable to open communications port");
}

TEST_F(CupsPrintTest, LogOfHostOutputHoldsExactlyThatText) {
  Printing& printing = frame_->print()->printing();
  printing.set_log_printing(true);
  const std::string host = "Invoice 1001\r\nItem   Qty   Price\r\nbolts   40    2.50\r\n";
  for (char ch : host) printing.log_print_byte(static_cast<uint8_t>(ch));
  printing.set_log_printing(false);
  EXPECT_EQ(printed_lines(), (std::vector<std::string>{"Invoice 1001", "Item   Qty   Price", "bolts   40    2.50"}));
}

}  // namespace
}  // namespace kivra::app
