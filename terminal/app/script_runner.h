// The terminal window's side of the script interpreter: timer 1, the sound, the transfers,
// keys, message boxes and the File menu's Script command, as the ScriptHost the interpreter
// talks to. While a WAIT is pending the family's parser offers the WAIT every byte it takes
// (its script_match hook), and the byte that completes it ends the parser's pass; while the
// next line is due, or PAUSE or PLAYSOUND runs, the data stays queued.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/messages.h"
#include "platform/ui.h"
#include "terminal/app/input/keyboard_input.h"
#include "terminal/app/transfer_controller.h"
#include "terminal/capture/text_capture.h"
#include "terminal/screen/terminal_context.h"
#include "terminal/script/hot_key_script_gate.h"
#include "terminal/script/script_interpreter.h"

class QWidget;

namespace kivra::app {

class ScriptSound;

class ScriptRunner final : public script::ScriptHost {
 public:
  // The window's CONNECT: close the line, take the Telnet address when one is given, open.
  using Reconnect = std::function<void(const std::optional<std::string>& address)>;

  ScriptRunner(TerminalContext& context, Poster& poster, Ui& ui, TransferController& transfer,
               input::KeyboardInput& keyboard, QWidget& window, TextCapture& capture, Reconnect reconnect);
  ~ScriptRunner() override;

  script::ScriptInterpreter& interpreter() { return script_; }
  // The File menu's "Scrip&t...": the kill question while one runs, else the file dialog.
  void script_command();
  // A hot key's script=: run unless the gate refuses it.
  void run_hot_key_script(const std::string& path, const std::string& ftp_server);
  // UM_SCRIPT_STEP: the interpreter's next line.
  void step();
  bool holds_input() const { return script_.holds_input(); }

  // ScriptHost
  void post_step() override;
  void transmit(std::span<const uint8_t> bytes) override;
  void send_key(int vk, bool shift, bool ctrl, bool alt) override;
  void connect(const std::optional<std::string>& address) override;
  bool send_file(int protocol, const std::string& path) override;
  bool receive_file(int protocol, const std::string& path) override;
  bool send_folder(int protocol, const std::string& folder, const std::vector<std::string>& names) override;
  bool toggle_capture(const std::string& path) override;
  bool play_sound(const std::string& path) override;
  void beep() override;
  void start_timer(int64_t ms) override;
  void stop_timer() override;
  void warning(const std::u16string& text) override;
  void quit() override;

 private:
  TerminalContext& context_;
  Poster& poster_;
  Ui& ui_;
  TransferController& transfer_;
  input::KeyboardInput& keyboard_;
  QWidget& window_;
  TextCapture& capture_;
  Reconnect reconnect_;
  QTimer timer_;  // timer 1
  std::unique_ptr<ScriptSound> sound_;
  script::HotKeyScriptGate gate_;
  script::ScriptInterpreter script_{*this};
  bool matching_ = false;  // the parser's hook is set
  // Hands the parser the hook while a WAIT is pending and takes it back once none is. Runs
  // only outside the parser's pass: a completed WAIT keeps the hook until the next step.
  void follow_wait();
};

}  // namespace kivra::app
