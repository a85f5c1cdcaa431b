// The script interpreter: runs a script file one line per UM_SCRIPT_STEP. Every command ends
// by asking the host to post the next step, except those that wait: WAIT (for a received
// string or timer 1), PAUSE (timer 1), CONNECT (the connection), the transfers (their end)
// and PLAYSOUND (the end of the sound). No wait blocks the window: the host keeps running its
// event loop and reports the event here.
//
// Commands: WAIT, TRANSMIT, EXIT, IF MATCH op n, ELSE, ENDIF, PAUSE, SENDKEY, CONNECT, QUIT,
// SENDFILE, RECEIVEFILE, SENDFOLDER, LOOP [n|FOREVER], BREAK, CONTINUE, ENDLOOP, PLAYSOUND.
// Words are taken in any letter case; a line whose first word is no command is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/script/script_host.h"
#include "terminal/script/script_text.h"
#include "terminal/script/wait_matcher.h"

namespace kivra::script {

inline constexpr size_t kMaxIfDepth = 31;    // nested IF levels below the top level
inline constexpr size_t kMaxLoopDepth = 31;  // open LOOPs
inline constexpr int64_t kDefaultWaitMs = 30000;

// The warnings, shown in a "Warning" box; where a detail follows, it comes after a blank.
namespace text {
inline constexpr std::u16string_view kAlreadyRunning = u"Script already running";
inline constexpr std::u16string_view kNoScriptFile = u"Script file does not exist";
inline constexpr std::u16string_view kNoBeginning = u"No begining delimiter";
inline constexpr std::u16string_view kNoEnd = u"No end delimiter";
inline constexpr std::u16string_view kIfNeedsMatch = u"If command needs MATCH";
inline constexpr std::u16string_view kIfOperator = u"\"IF\" command operator invalid";
inline constexpr std::u16string_view kIfDepth = u"Exceeded \"IF\" depth";
inline constexpr std::u16string_view kLoopDepth = u"Exceeded \"LOOP\" depth";
inline constexpr std::u16string_view kBreakNoEndLoop = u"Cannot find \"ENDLOOP\" for \"BREAK\" command";
inline constexpr std::u16string_view kContinueNoEndLoop = u"Cannot find \"ENDLOOP\" for \"CONTINUE\" command";
inline constexpr std::u16string_view kInvalidSendKey = u"Invalid SendKey";
inline constexpr std::u16string_view kInvalidType = u"Invalid file transfer type";
inline constexpr std::u16string_view kFolderType = u"SendFolder only supports Zmodem and Ymodem";
inline constexpr std::u16string_view kNoFolderFiles = u"Error opening folder (or no files in folder)\n";
inline constexpr std::u16string_view kOpenFile = u"Error opening file";
inline constexpr std::u16string_view kConnectFailed = u"\"CONNECT\" command failed";
}  // namespace text

class ScriptInterpreter {
 public:
  explicit ScriptInterpreter(ScriptHost& host) : host_(host) {}
  ScriptInterpreter(const ScriptInterpreter&) = delete;
  ScriptInterpreter& operator=(const ScriptInterpreter&) = delete;

  // The session's start-up script (ScriptName as stored: a user path); it runs once the
  // connection is up. Empty: none.
  void set_startup_script(std::string name);
  // The connection is up (start_script_hook): runs the start-up script, or lets a CONNECT go
  // on.
  void on_connection_up();
  // A connect that CONNECT started failed: a warning, WAIT result 0, and the next line.
  void on_connect_failed();

  // Runs the script file at `path` (a Linux path). False, with a warning, when a script runs
  // already or the file cannot be read.
  bool run_file(const std::string& path);
  // Ends the running script (EXIT, QUIT, the menu's kill).
  void end_script();

  // UM_SCRIPT_STEP: executes the next line.
  void step();
  // A received byte while a WAIT is pending; true when it completed the WAIT (the caller's
  // pass over the received data stops there).
  bool on_byte(uint8_t byte);
  // Timer 1 fired.
  void on_timer();
  // The sound of PLAYSOUND ended.
  void on_sound_end();

  bool running() const { return lines_ != nullptr; }
  // The received data stays queued, unread, while the next line is due (so a WAIT on the next
  // line sees what arrived meanwhile) and while PAUSE or PLAYSOUND runs (the window keeps
  // painting). The window drains again after the step.
  bool holds_input() const {
    return (running() && step_pending_) || wait_ == Wait::Pause || wait_ == Wait::Sound;
  }
  bool waiting_for_match() const { return wait_ == Wait::Match; }
  int wait_result() const { return wait_result_; }
  size_t if_depth() const { return if_levels_.size() - 1; }
  size_t loop_depth() const { return loops_.size(); }

 private:
  enum class Wait : uint8_t { None, Match, Pause, Transfer, Connect, Sound };
  enum class Startup : uint8_t { None = 0, AtConnect = 1, Connect = 2 };
  enum class Next : uint8_t { Step, Hold };
  using Args = std::vector<std::string_view>;
  struct Command {
    std::string_view name;
    size_t max_arguments;
    bool runs_inactive;  // IF, ELSE and ENDIF keep count while a block is skipped
    Next (ScriptInterpreter::*run)(const Args&);
  };
  struct Loop {
    int32_t count;  // passes left; -1 forever
    ScriptPosition start;
  };
  static const Command* find_command(std::string_view word);

  void start(std::string bytes);
  void post_step();
  void execute(std::string_view line);
  void warn(std::u16string_view message, std::string_view detail = {}, bool with_detail = true);
  bool active() const { return skipped_ifs_ == 0 && if_levels_.back(); }
  void close_if_level();
  bool skip_to_end_loop();
  void wait_for(Wait what) { wait_ = what; }

  Next cmd_wait(const Args& args);
  Next cmd_transmit(const Args& args);
  Next cmd_exit(const Args& args);
  Next cmd_if(const Args& args);
  Next cmd_endif(const Args& args);
  Next cmd_else(const Args& args);
  Next cmd_pause(const Args& args);
  Next cmd_sendkey(const Args& args);
  Next cmd_connect(const Args& args);
  Next cmd_quit(const Args& args);
  Next cmd_sendfile(const Args& args);
  Next cmd_receivefile(const Args& args);
  Next cmd_sendfolder(const Args& args);
  Next cmd_loop(const Args& args);
  Next cmd_break(const Args& args);
  Next cmd_continue(const Args& args);
  Next cmd_endloop(const Args& args);
  Next cmd_playsound(const Args& args);
  Next receive_named(int protocol, std::string_view argument);
  std::optional<int> checked_type(const Args& args);
  Next wait_for_transfer(bool started, std::u16string_view failure, std::string_view detail);

  static const Command kCommands[];

  ScriptHost& host_;
  std::string startup_name_;
  Startup startup_ = Startup::None;
  std::unique_ptr<ScriptLines> lines_;
  size_t line_number_ = 0;  // of the line being executed
  Wait wait_ = Wait::None;
  bool step_pending_ = false;
  WaitMatcher matcher_;
  int wait_result_ = 0;
  std::vector<bool> if_levels_{true};  // level 0 is the top level
  size_t skipped_ifs_ = 0;  // IFs opened inside a skipped block once the level table is full
  std::vector<Loop> loops_;
};

}  // namespace kivra::script
