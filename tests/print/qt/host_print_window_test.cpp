// The host's print commands in the real window: bytes fed to the terminal's own emulation go
// through its printing seams to the frame's printing, and the printed PDF or the print
// capture file holds exactly what the host sent to the printer.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "../print_test_support.h"
#include "common/session_io.h"
#include "common/text.h"
#include "print_qt_support.h"
#include "terminal/app/commands.h"
#include "terminal/app/frame_window.h"
#include "terminal/receive/receive_path.h"

namespace kivra::app {
namespace {

using kivra::test::pdf_lines;

class HostPrintWindowTest : public ::testing::Test {
 protected:
  FrameWindow& open_window(uint32_t emulation_type) {
    settings.name = u"Host Print";
    settings.EmulationType = emulation_type;
    settings.CommDevName = u"/dev/kivra-no-such-port";
    frame_ = std::make_unique<FrameWindow>(settings, &ui);
    EXPECT_TRUE(frame_->create_terminal());
    frame_->print()->front_end().set_printer_chooser([this](QPrinter& printer) {
      ++printers_chosen;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(pdf));
      return true;
    });
    return *frame_;
  }
  // Host output through the terminal's emulation: the bytes wait in the host input buffer and
  // the window's data-arrived turns drain them, as when the line delivers them.
  void host(const std::string& bytes) {
    TerminalContext& context = *frame_->terminal()->context();
    ASSERT_LE(bytes.size(), context.host_input_buffer.size());
    std::copy(bytes.begin(), bytes.end(), context.host_input_buffer.begin());
    context.input_pos = 0;
    context.input_size = static_cast<int32_t>(bytes.size());
    while (on_data_arrived(context, {})) {
    }
    ASSERT_EQ(rx_available(context), 0u);
  }
  std::string row(int r) {
    const TerminalContext& context = *frame_->terminal()->context();
    std::string text;
    for (int c = 1; c <= context.columns; ++c) text.push_back(static_cast<char>(context.cell_at(r, c).ch));
    return text.erase(text.find_last_not_of(" ") + 1);
  }
  bool log_mode_checked() {
    frame_->update_menu_state();
    return frame_->command_action(command::kPrintLogMode)->isChecked();
  }

  kivra::test::TempDir scratch;
  std::string pdf = scratch / "host.pdf";
  SessionSettings settings = new_session_defaults();
  kivra::test::ScriptedUi ui;
  int printers_chosen = 0;
  std::unique_ptr<FrameWindow> frame_;
};

constexpr uint32_t kTelevideo950 = 11;
constexpr uint32_t kWyse50 = 14;
constexpr uint32_t kLear = 5;
constexpr uint32_t kViewpoint = 13;

TEST_F(HostPrintWindowTest, PrintOnlyModePrintsExactlyTheHostBytes) {
  open_window(kTelevideo950);
  host("\033`Invoice 4711\r\n  two items \xff\r\n");
  EXPECT_EQ(printers_chosen, 0);
  host("\033aon screen");
  ASSERT_EQ(printers_chosen, 1);
  EXPECT_EQ(pdf_lines(pdf), (std::vector<std::string>{"Invoice 4711", "  two items \u00ff"}));
  EXPECT_EQ(row(1), "on screen");
}

// ESC 3 .. ESC 4: the mode is a document of its own, printed when it ends.
TEST_F(HostPrintWindowTest, ViewpointPrintOnlyModePrintsTheHostBytes) {
  open_window(kViewpoint);
  host("\0333Invoice 4711\r\n  two items \xff\r\n");
  EXPECT_EQ(printers_chosen, 0);
  host("\0334on screen");
  ASSERT_EQ(printers_chosen, 1);
  EXPECT_EQ(pdf_lines(pdf), (std::vector<std::string>{"Invoice 4711", "  two items \u00ff"}));
  EXPECT_EQ(row(1), "on screen");
  EXPECT_FALSE(log_mode_checked());
}

// The ADM's print-only bytes join the running print log: with none on they reach no paper.
TEST_F(HostPrintWindowTest, AdmPrintOnlyBytesJoinThePrintLog) {
  open_window(kLear);
  host("\0333lost\r\n\0334");
  EXPECT_EQ(printers_chosen, 0);
  host("\033oshown\r\n\0333only printed\r\n\0334");
  EXPECT_TRUE(log_mode_checked());
  host("\033A");
  ASSERT_EQ(printers_chosen, 1);
  EXPECT_EQ(pdf_lines(pdf), (std::vector<std::string>{"shown", "only printed"}));
  EXPECT_EQ(row(1), "shown");
}

TEST_F(HostPrintWindowTest, HostPrintLogHoldsTheShownTextAndSetsTheCheckMark) {
  open_window(kWyse50);
  host("\022");  // DC2: print log on
  EXPECT_TRUE(log_mode_checked());
  host("logged line\r\nsecond\r\n");
  host("\024");  // DC4: off, and printed
  EXPECT_FALSE(log_mode_checked());
  ASSERT_EQ(printers_chosen, 1);
  EXPECT_EQ(pdf_lines(pdf), (std::vector<std::string>{"logged line", "second"}));
}

TEST_F(HostPrintWindowTest, PrintCaptureTakesTheHostPrintBytes) {
  FrameWindow& frame = open_window(kWyse50);
  const std::string capture = scratch / "capture.prn";
  ui.chosen_file = utf8_to_utf16(capture);
  frame.run_command(command::kPrintCapture, Qt::NoModifier);
  host("\030raw \xff bytes\r\nend\024");  // CAN .. DC4: print-only mode
  host("\033=  page\033@");  // the unprotected page: its rows, each ended with LF CR
  frame.run_command(command::kPrintCapture, Qt::NoModifier);  // "Cancel print capture?" yes
  EXPECT_EQ(printers_chosen, 0);
  EXPECT_EQ(kivra::test::read_file(capture), "raw \xff bytes\nendpage\n");
}

}  // namespace
}  // namespace kivra::app
