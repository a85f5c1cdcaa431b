// The terminal window on a modem session against the scripted Hayes modem (tests/modem): the
// dialing dialog with its caption and status texts, a call that reaches a login shell whose
// output shows on the screen and whose sz lands a file through ZMODEM; calls that fail (busy,
// no answer, no dial tone, a modem that never answers the dial) leave the dialog saying why
// and the window usable; a script's CONNECT on a busy line warns
// and goes on; a host that hangs up ends the call quietly and Enter dials again, while a line
// lost under the call says "Call was shut down.".
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <memory>
#include <set>
#include <string>

#include "tests/support/app_test_support.h"
#include "common/session_io.h"
#include "common/text.h"
#include "terminal/app/frame_window.h"
#include "terminal/app/script_runner.h"
#include "terminal/connection/modem_line.h"
#include "terminal/app/terminal_widget.h"
#include "tests/support/modem_support.h"

namespace kivra::app {
namespace {

using testing::pump_until;

class ModemWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.name = u"Dial Host";
    settings.CommType = 1;
    settings.CommDevName = test::kTestModem;
    settings.EmulationType = 10;  // Televideo 925: its parser sees the host's ZMODEM start
    home_ = scratch_.file("home");
    std::filesystem::create_directories(home_);
    if (const char* home = getenv("HOME")) saved_home_ = home;
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (frame) frame->shut_down();
    frame.reset();
    setenv("HOME", saved_home_.c_str(), 1);
  }

  bool open_frame(const std::u16string& phone) {
    settings.Phone = phone;
    frame = std::make_unique<FrameWindow>(settings, &ui);
    if (!frame->create_terminal()) return false;
    frame->show();
    return true;
  }
  TerminalContext& context() { return *frame->terminal()->context(); }
  QDialog* dialog() {
    for (QDialog* d : frame->terminal()->findChildren<QDialog*>()) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }
  QString dialog_status() {
    QDialog* d = dialog();
    QLabel* label = d != nullptr ? d->findChild<QLabel*>(QStringLiteral("status")) : nullptr;
    return label != nullptr ? label->text() : QString();
  }
  // Pumps until `done`, noting every status the dialog showed meanwhile.
  bool pump_watching(const std::function<bool()>& done) {
    return pump_until([&] {
      if (QDialog* d = dialog()) {
        titles.insert(d->windowTitle().toStdString());
        statuses.insert(dialog_status().toStdString());
      }
      return done();
    });
  }
  std::string screen_text() {
    std::string text;
    for (int row = 1; row <= kPageRows; ++row) {
      for (int col = 1; col <= context().columns; ++col) text.push_back(static_cast<char>(context().cell_at(row, col).ch));
      text.push_back('\n');
    }
    return text;
  }
  bool on_screen(const std::string& text) {
    return pump_until([&] { return screen_text().find(text) != std::string::npos; });
  }
  void send(const std::string& text) {
    conn_send(context(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  test::ScratchDir scratch_;
  std::string home_;
  std::string saved_home_;
  SessionSettings settings = new_session_defaults();
  testing::RecordingUi ui;
  std::unique_ptr<FrameWindow> frame;
  std::set<std::string> titles;
  std::set<std::string> statuses;
};

TEST_F(ModemWindow, CallReachesALoginShellAndZmodemDownloadsWork) {
  test::ModemPeer peer({"--answer", "5550100=CONNECT"});
  ASSERT_TRUE(peer.ok());
  test::ScratchDir host_dir;
  const std::vector<uint8_t> data = test::random_bytes(size_t{256} << 10, 7);
  ASSERT_TRUE(test::write_file(host_dir.file("payload.bin"), data));

  ASSERT_TRUE(open_frame(u"5550100"));
  ASSERT_TRUE(pump_watching([&] { return context().connection->line_state() == LineState::Open; }));
  EXPECT_EQ(titles, std::set<std::string>{"Connecting to Dial Host"});
  EXPECT_TRUE(statuses.count("Status: Dialing '5550100'")) << *statuses.begin();
  EXPECT_EQ(dialog(), nullptr);  // gone once the call is up
  EXPECT_TRUE(ui.boxes.empty());

  send("echo hi-$((6*7))\r");
  ASSERT_TRUE(on_screen("hi-42")) << screen_text();

  send("cd " + host_dir.path() + " && sz -q -b payload.bin\r");
  const std::string landed = home_ + "/Downloads/payload.bin";
  // The transfer may be over before the first look: wait for the whole file and the line back.
  std::error_code error;
  ASSERT_TRUE(pump_until([&] {
    return !frame->terminal()->transfer_active() && std::filesystem::file_size(landed, error) == data.size();
  }, 60000)) << screen_text();
  EXPECT_EQ(test::sha256_hex(test::read_file(landed)), test::sha256_hex(data));
  EXPECT_TRUE(ui.boxes.empty()) << (ui.boxes.empty() ? "" : utf16_to_utf8(ui.boxes[0].text));
}

struct FailedCall {
  const char* answer;  // what the scripted modem does on the dial
  const char* status;  // what the dialog says in the end
  int bound_ms;        // against hangs only: a silent modem is given up after the dial time-out
};

void PrintTo(const FailedCall& call, std::ostream* out) { *out << call.answer; }

class ModemWindowFailure : public ModemWindow, public ::testing::WithParamInterface<FailedCall> {};

// The dialog says why, the device is let go, and the window goes on: a key is taken (it goes
// nowhere without a line), the dialog stays, nothing else is shown, and Enter does not dial
// again on its own.
TEST_P(ModemWindowFailure, DialogSaysWhyAndTheWindowStaysUsable) {
  test::ModemPeer peer({"--answer", std::string("777=") + GetParam().answer});
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(open_frame(u"777"));
  ASSERT_TRUE(pump_until([&] { return dialog_status() == GetParam().status; }, GetParam().bound_ms))
      << dialog_status().toStdString();
  EXPECT_TRUE(peer.log_has("ATD777"));
  ASSERT_TRUE(pump_until([&] { return peer.log_has("exit"); }));  // the device was let go
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QCoreApplication::sendEvent(frame->terminal(), &key);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(dialog_status(), GetParam().status);
  EXPECT_FALSE(conn_send_failed(context()));
  EXPECT_EQ(context().connection->line_state(), LineState::Closed);
  EXPECT_TRUE(ui.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(ModemWindow, ModemWindowFailure,
                         ::testing::Values(FailedCall{"BUSY", "Status: Busy '777'", 30000},
                                           FailedCall{"NO ANSWER", "Disconnected: No Answer", 30000},
                                           FailedCall{"NO DIALTONE", "Disconnected: No Dial Tone", 30000},
                                           FailedCall{"SILENT", "Disconnected: Unknown reason", 120000}),
                         [](const ::testing::TestParamInfo<FailedCall>& param) {
                           std::string name = param.param.answer;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// The session's first call finds no modem in the store (its notice is answered); the modem is
// added, and the script's CONNECT dials it and gets BUSY: the script says so and runs on to
// its end.
TEST_F(ModemWindow, ScriptConnectOnABusyLineWarnsAndGoesOn) {
  ASSERT_TRUE(open_frame(u"777"));
  ASSERT_TRUE(pump_until([&] { return !ui.boxes.empty(); }));
  ASSERT_EQ(ui.boxes[0].text, kNoModemText);
  test::ModemPeer peer({"--answer", "777=BUSY"});
  ASSERT_TRUE(peer.ok());
  script::ScriptInterpreter& script = frame->terminal()->script()->interpreter();
  ASSERT_TRUE(script.run_text("CONNECT\nIF MATCH = 0\nPAUSE 0\nENDIF\n"));
  ASSERT_TRUE(pump_until([&] { return !script.running(); })) << dialog_status().toStdString();
  EXPECT_EQ(dialog_status(), "Status: Busy '777'");
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].text, script::text::kConnectFailed);
  const std::vector<std::string> log = peer.log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.rfind("ATD", 0) == 0 && line.find("777") != std::string::npos;
  })) << ::testing::PrintToString(log);
}

// The host ends the session: the modem's NO CARRIER ends the call without a box and never
// reaches the screen, and Enter dials again.
TEST_F(ModemWindow, HostHangingUpEndsTheCallQuietlyAndEnterDialsAgain) {
  test::ModemPeer peer({"--answer", "5550100=CONNECT"}, "ATZ", true);
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(open_frame(u"5550100"));
  ASSERT_TRUE(pump_until([&] { return context().connection->line_state() == LineState::Open; }));
  send("echo first-$((6*7)); exit\r");
  ASSERT_TRUE(pump_until([&] { return conn_send_failed(context()); })) << screen_text();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_NE(screen_text().find("first-42"), std::string::npos) << screen_text();
  EXPECT_EQ(screen_text().find("NO CARRIER"), std::string::npos) << screen_text();

  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QCoreApplication::sendEvent(frame->terminal(), &enter);
  ASSERT_TRUE(pump_until([&] { return context().connection->line_state() == LineState::Open; }))
      << ::testing::PrintToString(peer.log());
  send("echo second-$((6*7))\r");
  EXPECT_TRUE(on_screen("second-42")) << screen_text();
  EXPECT_TRUE(ui.boxes.empty());
}

// The line goes under the call (the modem is pulled away): "Call was shut down.".
TEST_F(ModemWindow, LineLostUnderTheCallShowsCallWasShutDown) {
  test::ModemPeer peer({"--answer", "5550100=CONNECT"});
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(open_frame(u"5550100"));
  ASSERT_TRUE(pump_until([&] { return context().connection->line_state() == LineState::Open; }));
  peer.unplug();
  ASSERT_TRUE(pump_until([&] { return !ui.boxes.empty(); }));
  EXPECT_EQ(ui.boxes[0].title, u"Warning");
  EXPECT_EQ(ui.boxes[0].text, u"Call was shut down.");
}

}  // namespace
}  // namespace kivra::app
