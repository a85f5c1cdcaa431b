// What the script interpreter needs of the terminal window. The window implements it with
// its connection, transfer controller, timer 1, sound output and message boxes; tests
// implement it with a real line or a recording.
//
// Every operation that ends later reports back to the interpreter: a started transfer by the
// step the window posts when it ends, a connect by on_connected() or on_connect_failed(), a
// sound by on_sound_end(), the timer by on_timer().
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kivra::script {

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  // Posts UM_SCRIPT_STEP: the window calls ScriptInterpreter::step() when it arrives.
  virtual void post_step() = 0;
  // Bytes to the host, as typed text goes.
  virtual void transmit(std::span<const uint8_t> bytes) = 0;
  // A key to the emulation's keyboard (virtual-key code and modifiers).
  virtual void send_key(int vk, bool shift, bool ctrl, bool alt) = 0;
  // Closes the connection and opens it again; a Telnet address replaces the session's host.
  virtual void connect(const std::optional<std::string>& address) = 0;

  // Transfers (protocol numbers as the transfer commands use them). False when the file
  // cannot be opened: the interpreter then warns and goes on.
  virtual bool send_file(int protocol, const std::string& path) = 0;
  // `path` is empty when the sender names the files.
  virtual bool receive_file(int protocol, const std::string& path) = 0;
  virtual bool send_folder(int protocol, const std::string& folder, const std::vector<std::string>& names) = 0;
  // Text capture: closes a running capture, else starts one into `path`. False when the file
  // cannot be created.
  virtual bool toggle_capture(const std::string& path) = 0;

  // Plays a wave file; false when it cannot be played. The default beep for no file.
  virtual bool play_sound(const std::string& path) = 0;
  virtual void beep() = 0;

  // Timer 1: one shot after `ms`; starting it again replaces the running one.
  virtual void start_timer(int64_t ms) = 0;
  virtual void stop_timer() = 0;

  // A "Warning" box owned by the terminal window.
  virtual void warning(const std::u16string& text) = 0;
  // Ends the program the normal way.
  virtual void quit() = 0;
};

}  // namespace kivra::script
