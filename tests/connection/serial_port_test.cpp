// Opening a serial line: the termios mapping of the line values, the speeds set on a real pty,
// the refusals (each with exactly one "Unable to open communications port" and no start-up
// script) and the exclusive hold on the device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/connection_support.h"
#include "terminal/connection/connection.h"

namespace kivra {
namespace {

using test::Pty;
using test::RecordingPoster;

struct MappingCase {
  LineSettings line;
  tcflag_t set;    // c_cflag bits that must be set
  tcflag_t clear;  // c_cflag bits that must be clear
};

TEST(SerialLineTest, MapsLineValuesToTermios) {
  const tcflag_t parity_bits = PARENB | PARODD | CMSPAR;
  const MappingCase cases[] = {
      {{9600, 8, 0, 0, 2}, CS8, parity_bits | CSTOPB | CRTSCTS},
      {{9600, 7, 1, 0, 2}, CS7 | PARENB | PARODD, CMSPAR},
      {{9600, 7, 2, 0, 2}, CS7 | PARENB, PARODD | CMSPAR},
      {{9600, 8, 3, 0, 2}, CS8 | PARENB | PARODD | CMSPAR, 0},
      {{9600, 8, 4, 0, 2}, CS8 | PARENB | CMSPAR, PARODD},
      {{9600, 5, 0, 1, 2}, CS5 | CSTOPB, 0},  // one and a half stop bits
      {{9600, 6, 0, 2, 1}, CS6 | CSTOPB | CRTSCTS, 0},
      {{9600, 8, 0, 0, 0}, CS8, CRTSCTS},  // software flow is Kivra's own
  };
  for (const MappingCase& c : cases) {
    termios t{};
    t.c_iflag = IXON | IXOFF | INPCK | ISTRIP;
    t.c_cflag = CRTSCTS | CSTOPB | PARODD;
    ASSERT_TRUE(apply_line_settings(t, c.line));
    const tcflag_t size = t.c_cflag & CSIZE;
    EXPECT_EQ(size, c.set & CSIZE) << c.line.data_bits;
    EXPECT_EQ(t.c_cflag & (c.set & ~CSIZE), c.set & ~CSIZE) << c.line.parity;
    EXPECT_EQ(t.c_cflag & c.clear, 0u) << c.line.parity;
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  }
  for (const LineSettings bad : {LineSettings{9600, 4, 0, 0, 2}, LineSettings{9600, 9, 0, 0, 2},
                                 LineSettings{9600, 8, 5, 0, 2}, LineSettings{9600, 8, 0, 3, 2}}) {
    termios t{};
    EXPECT_FALSE(apply_line_settings(t, bad));
  }
}

TEST(SerialPortTest, SetsEveryListedSpeedOnAPty) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  for (uint32_t rate : {110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 14400u, 19200u, 38400u, 57600u, 115200u,
                        230400u, 460800u, 921600u}) {
    SerialPort port;
    ASSERT_TRUE(port.open(pty.slave_path(), {rate, 8, 0, 0, 1})) << rate;
    EXPECT_EQ(read_line_speed(port.fd()), rate);
    termios t{};
    ASSERT_EQ(tcgetattr(port.fd(), &t), 0);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD | CRTSCTS), CLOCAL | CREAD | CRTSCTS) << rate;
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
  }
}

TEST(SerialPortTest, ParityOnAPtyStillOpens) {
  // A pty accepts the request and keeps CS8 without parity; that is no reason to refuse.
  Pty pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port;
  EXPECT_TRUE(port.open(pty.slave_path(), {9600, 7, 2, 1, 2}));
}

TEST(SerialPortTest, SecondOpenOfAHeldDeviceIsRefused) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  SerialPort first;
  SerialPort second;
  ASSERT_TRUE(first.open(pty.slave_path(), {9600, 8, 0, 0, 2}));
  EXPECT_FALSE(second.open(pty.slave_path(), {9600, 8, 0, 0, 2}));
  first.close();
  EXPECT_TRUE(second.open(pty.slave_path(), {9600, 8, 0, 0, 2}));
}

// Opens a connection for `settings` and reports what the user and the script saw.
struct OpenOutcome {
  bool up = false;
  std::vector<std::u16string> errors;
  int script_runs = 0;
  std::vector<LineState> states;
  std::vector<uint8_t> host_got;  // what reached `host` before the close purged the line
};

OpenOutcome open_connection(const SessionSettings& settings, const Pty* host = nullptr) {
  OpenOutcome outcome;
  RecordingPoster poster;
  auto context = test::serial_context(settings);
  ConnectionEvents events;
  events.start_script_hook = [&] { ++outcome.script_runs; };
  events.line_state_changed = [&](LineState state) { outcome.states.push_back(state); };
  Connection connection(*context, settings, poster, events);
  context->receive_source = &connection;
  outcome.up = conn_open(*context);
  const uint8_t keys[] = {'l', 'o', 'g', 'i', 'n', '\r'};
  conn_send(*context, keys, sizeof keys);  // must go nowhere when the open failed
  if (host != nullptr && outcome.up) outcome.host_got = host->read_count(sizeof keys);
  conn_close(*context);
  outcome.errors = poster.errors();
  return outcome;
}

TEST(ConnectionOpenTest, RefusedOpensShowOneMessageAndRunNoScript) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  test::TempFile file;
  ASSERT_TRUE(file.ok());
  struct Case {
    const char* what;
    std::string device;
    uint32_t baud = 9600, data_bits = 8, parity = 0, stop_bits = 0;
  };
  const Case cases[] = {
      {"baud 0", pty.slave_path(), 0},
      {"baud 12345", pty.slave_path(), 12345},
      {"data bits 4", pty.slave_path(), 9600, 4},
      {"data bits 9", pty.slave_path(), 9600, 9},
      {"parity 5", pty.slave_path(), 9600, 8, 5},
      {"stop bits 3", pty.slave_path(), 9600, 8, 0, 3},
      {"regular file", file.path()},
      {"not a terminal", "/dev/null"},
      {"missing device", "/dev/kivra-no-such-tty"},
      {"COM0:", "COM0:"},
  };
  for (const Case& c : cases) {
    SessionSettings settings = test::serial_session(c.device);
    settings.BaudRate = c.baud;
    settings.DataBits = c.data_bits;
    settings.Parity = c.parity;
    settings.StopBits = c.stop_bits;
    const OpenOutcome outcome = open_connection(settings);
    EXPECT_FALSE(outcome.up) << c.what;
    EXPECT_EQ(outcome.errors, std::vector<std::u16string>{std::u16string(kOpenPortFailedText)}) << c.what;
    EXPECT_EQ(outcome.script_runs, 0) << c.what;
    EXPECT_TRUE(outcome.states.empty()) << c.what;
  }
  EXPECT_EQ(file.contents(), "session data\n");  // nothing was written into the file
  EXPECT_TRUE(pty.read_now().empty());           // nor to the pty a refused open left alone
}

TEST(ConnectionOpenTest, StartUpScriptRunsOnceTheLineIsUp) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const OpenOutcome outcome = open_connection(test::serial_session(pty.slave_path()), &pty);
  EXPECT_TRUE(outcome.up);
  EXPECT_TRUE(outcome.errors.empty());
  EXPECT_EQ(outcome.script_runs, 1);
  EXPECT_EQ(outcome.states, std::vector<LineState>{LineState::Open});
  EXPECT_EQ(outcome.host_got, (std::vector<uint8_t>{'l', 'o', 'g', 'i', 'n', '\r'}));
}

// A serial session's device is left alone by the other kinds: a modem session whose
// CommDevName names no modem, a Telnet one, or no kind at all.
TEST(ConnectionOpenTest, KindsOtherThanSerialLeaveTheDeviceAlone) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const SessionSettings settings = test::serial_session(pty.slave_path());
  for (uint8_t kind : {uint8_t{2}, uint8_t{3}, uint8_t{0}, uint8_t{7}}) {
    RecordingPoster poster;
    auto context = test::serial_context(settings);
    context->connection_kind = static_cast<ConnectionKind>(kind);
    int script_runs = 0;
    ConnectionEvents events;
    events.start_script_hook = [&] { ++script_runs; };
    Connection connection(*context, settings, poster, events);
    context->receive_source = &connection;
    EXPECT_FALSE(conn_open(*context)) << int{kind};
    conn_send_byte(*context, 'x');
    uint8_t byte = 0;
    EXPECT_EQ(conn_read(*context, &byte, 1), 0u);
    EXPECT_EQ(script_runs, 0);
    EXPECT_TRUE(poster.errors().empty());
  }
  EXPECT_TRUE(pty.read_now().empty());
}

}  // namespace
}  // namespace kivra
