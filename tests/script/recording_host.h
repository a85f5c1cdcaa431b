// A ScriptHost that writes down every call as one line of text, so a test compares what a
// script did with a list. Steps are counted, not run: run_steps() runs them the way the
// window's event loop would, one per posted message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/text.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_interpreter.h"

namespace kivra::script {

class RecordingHost : public ScriptHost {
 public:
  std::vector<std::string> log;
  int posted = 0;
  bool sound_plays = true;
  bool files_open = true;

  void post_step() override { ++posted; }
  void transmit(std::span<const uint8_t> bytes) override { log.push_back("transmit " + printable(bytes)); }
  void send_key(int vk, bool shift, bool ctrl, bool alt) override {
    log.push_back("key " + std::to_string(vk) + (shift ? " shift" : "") + (ctrl ? " ctrl" : "") + (alt ? " alt" : ""));
  }
  void connect(const std::optional<std::string>& address) override { log.push_back("connect " + address.value_or("-")); }
  bool send_file(int protocol, const std::string& path) override {
    log.push_back("send " + std::to_string(protocol) + " " + path);
    return files_open;
  }
  bool receive_file(int protocol, const std::string& path) override {
    log.push_back("receive " + std::to_string(protocol) + " " + path);
    return files_open;
  }
  bool send_folder(int protocol, const std::string& folder, const std::vector<std::string>& names) override {
    std::string line = "folder " + std::to_string(protocol) + " " + folder;
    for (const std::string& n : names) line += " " + n;
    log.push_back(line);
    return true;
  }
  bool toggle_capture(const std::string& path) override {
    log.push_back("capture " + path);
    return true;
  }
  bool play_sound(const std::string& path) override {
    log.push_back("sound " + path);
    return sound_plays;
  }
  void beep() override { log.push_back("beep"); }
  void start_timer(int64_t ms) override { log.push_back("timer " + std::to_string(ms)); }
  void stop_timer() override {}
  void warning(const std::u16string& text) override { log.push_back("warning " + utf16_to_utf8(text)); }
  void quit() override { log.push_back("quit"); }

  // Runs posted steps until none is left (bounded, so a script that loops forever stops).
  void run_steps(ScriptInterpreter& script, int limit = 1000) {
    while (posted > 0 && limit-- > 0) {
      --posted;
      script.step();
    }
  }

  static std::string printable(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes) {
      if (b >= 32 && b < 127) {
        out += static_cast<char>(b);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "<%02x>", b);
        out += hex;
      }
    }
    return out;
  }
};

}  // namespace kivra::script
