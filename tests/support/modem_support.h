// The scripted modem of the modem tests, and a modem session on it.
//
// ModemPeer: socat makes a linked pty pair in a scratch folder (both ends wait for their
// opener, so when either side closes, socat ends and the other side sees the hang-up);
// hayes_modem.py holds the "modem" end, and the session's modem device is the "line" end. The
// store lives in the scratch folder too (XDG_CONFIG_HOME), with the modem "Test Modem" on it.
// A peer for dialing again keeps the line end when the session lets it go, and its modem
// stays after a call as a modem on a real line does (--stay).
//
// ModemCall: a modem session's Connection, with the test thread playing the window thread:
// it answers UM_DATA_ARRIVED through the receive path and records what the connection tells
// the window.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/modem_store.h"
#include "common/session_settings.h"
#include "platform/clock.h"
#include "platform/store_sqlite.h"
#include "terminal/connection/connection.h"
#include "terminal/receive/receive_path.h"
#include "terminal/screen/terminal_context.h"
#include "tests/support/telnet_support.h"
#include "tests/support/transfer_test_support.h"

namespace kivra::test {

inline constexpr char16_t kTestModem[] = u"Test Modem";
inline constexpr int kModemGuardMs = 30000;  // against hangs only

inline bool wait_for_path(const std::string& path) {
  const int64_t end = monotonic_ms() + kModemGuardMs;
  struct stat info {};
  while (stat(path.c_str(), &info) != 0) {
    if (monotonic_ms() > end) return false;
    poll(nullptr, 0, 20);
  }
  return true;
}

class ModemPeer {
 public:
  // `options` go to hayes_modem.py after its device and log ("--answer", "555=BUSY", ...).
  explicit ModemPeer(const std::vector<std::string>& options, const std::string& init = "ATZ",
                     bool for_redial = false) {
    if (const char* config = getenv("XDG_CONFIG_HOME")) saved_config_ = config;
    setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
    std::vector<std::string> pair = {"socat", "pty,raw,echo=0,wait-slave,link=" + dir_.file("modem"),
                                      std::string("pty,raw,echo=0,") + (for_redial ? "" : "wait-slave,") +
                                          "link=" + dir_.file("line")};
    socat_ = std::make_unique<PeerProcess>(pair, dir_.path(), dir_.file("socat.log"));
    if (!wait_for_path(dir_.file("modem"))) return;
    std::vector<std::string> peer = {KIVRA_SOURCE_DIR "/tests/modem/hayes_modem.py", dir_.file("modem"),
                                     dir_.file("modem.log")};
    peer.insert(peer.end(), options.begin(), options.end());
    if (for_redial) peer.push_back("--stay");
    modem_ = std::make_unique<PeerProcess>(peer, dir_.path(), dir_.file("peer.log"));
    if (!wait_for_path(dir_.file("line"))) return;
    std::string error;
    std::unique_ptr<Store> store = open_user_store(error);
    ModemConfig modem;
    modem.name = kTestModem;
    modem.device = dir_.file("line");
    modem.init = init;
    ok_ = store && write_modem(*store, modem);
  }

  // The store goes back to where it was for whatever runs next in this process.
  ~ModemPeer() {
    if (saved_config_) {
      setenv("XDG_CONFIG_HOME", saved_config_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  ModemPeer(const ModemPeer&) = delete;
  ModemPeer& operator=(const ModemPeer&) = delete;

  bool ok() const { return ok_; }
  // The modem goes away under the call, as a pulled cable: its end of the pair closes.
  void unplug() {
    if (modem_ && modem_->started()) kill(modem_->pid(), SIGKILL);
  }
  const ScratchDir& dir() const { return dir_; }
  // What the modem received, one command line (or "+++", "hangup") a line.
  std::vector<std::string> log() const {
    std::ifstream in(dir_.file("modem.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool log_has(const std::string& line) const {
    const std::vector<std::string> lines = log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool await_log(const std::string& line) const {
    const int64_t end = monotonic_ms() + kModemGuardMs;
    while (!log_has(line)) {
      if (monotonic_ms() > end) return false;
      poll(nullptr, 0, 20);
    }
    return true;
  }

 private:
  std::optional<std::string> saved_config_;
  ScratchDir dir_;
  std::unique_ptr<PeerProcess> socat_;
  std::unique_ptr<PeerProcess> modem_;
  bool ok_ = false;
};

class ModemCall {
 public:
  explicit ModemCall(const std::u16string& phone, const std::u16string& modem = kTestModem,
                     LineOperations* line_ops = nullptr) {
    settings_.CommType = 1;
    settings_.CommDevName = modem;
    settings_.Phone = phone;
    settings_.EmulationType = 14;
    context_ = create_terminal_context(settings_, nullptr);
    ConnectionEvents events;
    events.start_script_hook = [this] { ++script_runs; };
    events.line_state_changed = [this](LineState state) { states.push_back(state); };
    events.call_status = [this](std::u16string_view text) { statuses.emplace_back(text); };
    events.notice = [this](const LineNotice& notice) { notices.push_back(notice); };
    connection_ = std::make_unique<Connection>(*context_, settings_, window, std::move(events), line_ops);
  }
  ~ModemCall() { conn_close(*context_); }

  void open() { conn_open(*context_); }
  bool up() const { return std::find(states.begin(), states.end(), LineState::Open) != states.end(); }

  // Handles posts until `done` holds (looked at after each), or the guard passes.
  bool pump_until(const std::function<bool()>& done) {
    const int64_t end = monotonic_ms() + kModemGuardMs;
    while (!done()) {
      const int64_t left = end - monotonic_ms();
      if (left <= 0) return false;
      if (window.next(static_cast<int>(std::min<int64_t>(left, 100))) == UserMessage::DataArrived) drain();
    }
    return true;
  }
  bool pump_until_received(const std::string& wanted) {
    return pump_until([&] { return received.find(wanted) != std::string::npos; });
  }
  bool pump_until_status(const std::u16string& wanted) {
    return pump_until([&] { return !statuses.empty() && statuses.back() == wanted; });
  }
  bool pump_until_notice() {
    return pump_until([&] { return !notices.empty(); });
  }
  void drain() {
    uint8_t byte = 0;
    while (rx_next_byte(*context_, byte) == 0) received.push_back(static_cast<char>(byte));
  }
  void send(const std::string& text) {
    conn_send(*context_, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  TerminalContext& context() { return *context_; }
  Connection& connection() { return *connection_; }
  SessionSettings& settings() { return settings_; }

  Window window;
  int script_runs = 0;
  std::vector<LineState> states;
  std::vector<std::u16string> statuses;
  std::vector<LineNotice> notices;
  std::string received;

 private:
  SessionSettings settings_;
  std::unique_ptr<TerminalContext> context_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace kivra::test
