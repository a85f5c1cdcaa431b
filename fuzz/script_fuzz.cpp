// Fuzzes the script interpreter: the input is a script, run to its end against a host that
// answers every wait at once (matches are fed from the script's own bytes, timers fire,
// transfers and sounds end). Invariants: the depths stay within their tables, the steps
// stay bounded per line, and nothing reads outside the text. RECEIVEFILE lines are left out:
// they create files, and a fuzzed name could be any path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "terminal/app/input/ascii_case.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_interpreter.h"
#include "terminal/script/script_text.h"

namespace {

using namespace kivra::script;

class FuzzHost final : public ScriptHost {
 public:
  int steps = 0;
  bool timer = false;
  void post_step() override { ++steps; }
  void transmit(std::span<const uint8_t>) override {}
  void send_key(int, bool, bool, bool) override {}
  void connect(const std::optional<std::string>&) override {}
  bool send_file(int, const std::string&) override { return true; }
  bool receive_file(int, const std::string&) override { return true; }
  bool send_folder(int, const std::string&, const std::vector<std::string>&) override { return true; }
  bool toggle_capture(const std::string&) override { return true; }
  bool play_sound(const std::string&) override { return true; }
  void beep() override {}
  void start_timer(int64_t) override { timer = true; }
  void stop_timer() override { timer = false; }
  void warning(const std::u16string&) override {}
  void quit() override {}
};

// The script without its RECEIVEFILE lines; line boundaries stay where the reader puts them.
std::string without_receives(const std::string& text) {
  ScriptLines lines(text);
  std::string kept;
  while (const std::optional<std::string_view> line = lines.next()) {
    if (!kivra::input::equal_ignoring_case(first_word(*line), "RECEIVEFILE")) kept.append(*line);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  FuzzHost host;
  ScriptInterpreter script(host);
  script.run_text(without_receives(text));
  size_t fed = 0;
  for (int turn = 0; turn < 3000 && script.running(); ++turn) {
    if (host.steps > 0) {
      --host.steps;
      script.step();
    } else if (script.waiting_for_match() && fed < size && (turn % 7) != 0) {
      script.on_byte(data[fed++]);
    } else if (host.timer) {
      script.on_timer();
    } else {
      script.on_sound_end();
      script.on_connection_up();
      if (script.running() && host.steps == 0) host.post_step();  // a transfer's end
    }
    if (script.if_depth() > kMaxIfDepth || script.loop_depth() > kMaxLoopDepth) std::abort();
  }
  return 0;
}
