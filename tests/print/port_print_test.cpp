// Direct printing to a port, over a real pty pair whose master end plays the printer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/connection_support.h"
#include "tests/support/test_support.h"
#include "common/session_settings.h"
#include "common/text.h"
#include "print_test_support.h"
#include "terminal/print/port_printer.h"
#include "terminal/print/printing.h"

namespace kivra {
namespace {

using test::MemorySource;
using test::Pty;
using test::RecordingFrontEnd;
using test::RecordingPoster;

// The printer end: reads everything the port sends until `count` bytes have come.
class PrinterEnd {
 public:
  // The thread starts within the constructor and holds references to `pty` and this object, so
  // both must stay in place until wait() returns.
  explicit PrinterEnd(Pty& pty, size_t count) : reader_([&pty, count, this] { got_ = pty.read_count(count); }) {}
  // Call it exactly once: joining twice is an error, and destroying a thread that was never joined
  // ends the process. The join also makes got_ readable here without a lock.
  std::vector<uint8_t> wait() {
    reader_.join();
    return got_;
  }

 private:
  std::vector<uint8_t> got_;
  // Declared after got_, so that got_ is constructed before the thread that assigns to it starts.
  std::thread reader_;
};

SessionSettings printer_session(const std::string& device) {
  SessionSettings settings;
  settings.PrintPassThru = 1;
  settings.PrintDevName = utf8_to_utf16(device);
  settings.PrintBaudRate = 19200;
  settings.PrintDataBits = 8;
  settings.PrintParity = 0;
  // The line check in the first test expects two stop bits (CSTOPB) from this value.
  settings.PrintStopBits = 2;
  settings.PrintFlowControl = 1;  // read but not applied
  return settings;
}

TEST(PortPrint, DeliversTheExactBytesWithThePrinterLineSettings) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  SessionSettings settings = printer_session(pty.slave_path());
  test::ScriptedUi ui;
  RecordingPoster poster;
  RecordingFrontEnd front_end;
  termios line{};
  // The settings are captured while the dialog is up, during the print job. On Linux the master
  // end of a pty reports the line settings made on the slave.
  front_end.dialog_shown = [&] { ASSERT_EQ(tcgetattr(pty.master(), &line), 0); };
  test::TempDir spools;
  Printing printing(settings, ui, poster, front_end, spools.path());

  // Every byte value but NUL and DEL (which printing drops), several blocks of them.
  std::string document;
  // Each round adds 254 values, 1 to 255 without 127, which makes 6 * 254 = 1524 bytes in all.
  for (int round = 0; round < 6; ++round) {
    for (int b = 1; b < 256; ++b) {
      if (b != 127) document.push_back(static_cast<char>(b));
    }
  }
  // The reader has to run before printing starts, because a pty buffers a limited amount and a
  // writer may block when nobody drains it. Given the exact length, it finishes with the last
  // byte.
  PrinterEnd printer(pty, document.size());
  printing.set_log_printing(true);
  for (char ch : document) printing.log_print_byte(static_cast<uint8_t>(ch));
  printing.set_log_printing(false);
  const std::vector<uint8_t> got = printer.wait();

  EXPECT_EQ(std::string(got.begin(), got.end()), document);
  EXPECT_TRUE(front_end.documents.empty()) << "nothing goes to the system printer";
  EXPECT_EQ(front_end.dialog_texts, std::vector<std::u16string>{kPrintingToSerialText});
  EXPECT_FALSE(front_end.dialog_open);
  // The division rounds down, so one pump is required for each full block and none for a shorter
  // last one.
  EXPECT_GE(front_end.pumps, static_cast<int>(document.size() / kPortBlockSize));
  EXPECT_TRUE(poster.errors().empty());
  // What a pty keeps of the line settings: the speed, the stop bits, raw mode, no flow control.
  EXPECT_EQ(cfgetospeed(&line), B19200);
  EXPECT_NE(line.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(line.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(line.c_oflag & OPOST, 0u);
}

TEST(PortPrint, CancelStopsAfterTheCurrentBlock) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const SessionSettings settings = printer_session(pty.slave_path());
  RecordingPoster poster;
  RecordingFrontEnd front_end;
  // The condition already holds at the first pump, so of the four blocks just one may arrive.
  front_end.cancel_at = [](int pump) { return pump >= 1; };  // Cancel is pressed during the first block
  MemorySource document(std::string(4 * kPortBlockSize, 'x'));
  print_to_port(document, settings, front_end, poster);
  EXPECT_EQ(pty.read_now().size(), kPortBlockSize);
}

TEST(PortPrint, AnythingButATerminalDeviceIsRefusedAndLeftAlone) {
  test::TempFile file;
  ASSERT_TRUE(file.ok());
  struct stat before {};
  ASSERT_EQ(stat(file.path().c_str(), &before), 0);
  test::TempDir folder;
  const std::string missing = folder / "no-such-device";
  // The names cover a regular file, a character device that is no terminal, a path that does not
  // exist, and two port names that are no device paths.
  for (const std::string& name : {file.path(), std::string("/dev/null"), missing, std::string("COM0:"),
                                  std::string("LPT1:")}) {
    const SessionSettings settings = printer_session(name);
    RecordingPoster poster;
    RecordingFrontEnd front_end;
    MemorySource document("must not be written\r\n");
    print_to_port(document, settings, front_end, poster);
    EXPECT_EQ(poster.errors(), std::vector<std::u16string>{kPrinterPortErrorText}) << name;
    // The refusal comes before the printing dialog is shown, so the user sees the error alone.
    EXPECT_TRUE(front_end.dialog_texts.empty()) << name;
  }
  EXPECT_EQ(file.contents(), "session data\n");
  struct stat after {};
  ASSERT_EQ(stat(file.path().c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  // The modification time would reveal a truncation or a rewrite even if size and contents ended
  // up the same.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_FALSE(std::filesystem::exists(missing)) << "a missing device is never created";
}

}  // namespace
}  // namespace kivra
