// The interpreter's state and control flow: starting and ending, one line per step, the
// events that end a wait, and IF, ELSE, ENDIF, LOOP, ENDLOOP, BREAK and CONTINUE.
#include "terminal/script/script_interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/text.h"
#include "terminal/app/input/ascii_case.h"
#include "terminal/app/input/user_path.h"

namespace kivra::script {

using input::equal_ignoring_case;

// Each row holds the name, the most arguments split off the line, whether the command runs inside
// a skipped IF block, and its handler. IF, ELSE and ENDIF must run there, or the nesting would be
// lost and the block would never end.
const ScriptInterpreter::Command ScriptInterpreter::kCommands[] = {
    {"WAIT", 4, false, &ScriptInterpreter::cmd_wait},
    {"TRANSMIT", 1, false, &ScriptInterpreter::cmd_transmit},
    {"EXIT", 0, false, &ScriptInterpreter::cmd_exit},
    {"IF", 3, true, &ScriptInterpreter::cmd_if},
    {"ENDIF", 0, true, &ScriptInterpreter::cmd_endif},
    {"ELSE", 0, true, &ScriptInterpreter::cmd_else},
    {"PAUSE", 1, false, &ScriptInterpreter::cmd_pause},
    {"SENDKEY", 1, false, &ScriptInterpreter::cmd_sendkey},
    {"CONNECT", 1, false, &ScriptInterpreter::cmd_connect},
    {"QUIT", 0, false, &ScriptInterpreter::cmd_quit},
    {"SENDFILE", 2, false, &ScriptInterpreter::cmd_sendfile},
    {"RECEIVEFILE", 2, false, &ScriptInterpreter::cmd_receivefile},
    {"SENDFOLDER", 2, false, &ScriptInterpreter::cmd_sendfolder},
    {"LOOP", 1, false, &ScriptInterpreter::cmd_loop},
    {"BREAK", 0, false, &ScriptInterpreter::cmd_break},
    {"CONTINUE", 0, false, &ScriptInterpreter::cmd_continue},
    {"ENDLOOP", 0, false, &ScriptInterpreter::cmd_endloop},
    {"PLAYSOUND", 1, false, &ScriptInterpreter::cmd_playsound},
};

const ScriptInterpreter::Command* ScriptInterpreter::find_command(std::string_view word) {
  for (const Command& command : kCommands) {
    if (equal_ignoring_case(word, command.name)) return &command;
  }
  return nullptr;
}

namespace {

// The bytes of a script file: a regular file, read up to kScriptFileMaxBytes.
std::optional<std::string> read_script_file(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO with no writer, and O_NOCTTY keeps a terminal
  // device from becoming the controlling terminal. The type is then checked on the open
  // descriptor, so it is the opened file that is judged.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // An empty regular file yields an empty string, which runs as a script with no lines; nullopt
    // is kept for a file that cannot be opened or is not regular.
    bytes.emplace();
    std::array<char, 4096> chunk{};
    while (bytes->size() < kScriptFileMaxBytes) {
      // The request shrinks to the room left under the cap, so the result never exceeds it; the
      // rest of a longer file is not read.
      const ssize_t got = ::read(fd, chunk.data(), std::min(chunk.size(), kScriptFileMaxBytes - bytes->size()));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      bytes->append(chunk.data(), static_cast<size_t>(got));
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace

// ---- Lifecycle ----------------------------------------------------------------------------

void ScriptInterpreter::set_startup_script(std::string name) {
  startup_name_ = std::move(name);
  startup_ = startup_name_.empty() ? Startup::None : Startup::AtConnect;
}

// Serves two cases: the session's startup script begins here, and a script held by its own CONNECT
// command goes on. Clearing startup_ in the second case keeps a later reconnection from stepping
// the script again.
void ScriptInterpreter::on_connection_up() {
  if (startup_ == Startup::AtConnect) {
    run_file(input::resolve_user_path(startup_name_));
  } else if (startup_ == Startup::Connect && wait_ == Wait::Connect) {
    startup_ = Startup::None;
    post_step();
  }
}

void ScriptInterpreter::on_connect_failed() {
  if (startup_ != Startup::Connect || wait_ != Wait::Connect) return;
  startup_ = Startup::None;
  // The script goes on after a failed connect, with 0 as the value its next IF MATCH sees.
  wait_result_ = 0;
  warn(text::kConnectFailed, {}, false);
  post_step();
}

bool ScriptInterpreter::run_file(const std::string& path) {
  if (running()) {
    warn(text::kAlreadyRunning, {}, false);
    return false;
  }
  std::optional<std::string> bytes = read_script_file(path);
  if (!bytes) {
    warn(text::kNoScriptFile, path);
    startup_ = Startup::None;
    return false;
  }
  start(std::move(*bytes));
  return true;
}

// Resets all state left by an earlier script before the first step is posted. Nothing is executed
// here: the first line runs when the window delivers that step.
void ScriptInterpreter::start(std::string bytes) {
  lines_ = std::make_unique<ScriptLines>(std::move(bytes));
  wait_result_ = 0;
  wait_ = Wait::None;
  // The bottom entry stands for code outside any IF and starts true, so if_levels_ is never empty
  // while a script begins.
  if_levels_.assign(1, true);
  skipped_ifs_ = 0;
  loops_.clear();
  post_step();
}

// Dropping lines_ is what makes the script count as ended, so a step message still on its way does
// nothing when it arrives. Handlers that call this return Hold, since Step would post another
// message.
void ScriptInterpreter::end_script() {
  lines_.reset();
  step_pending_ = false;
  startup_ = Startup::None;
  wait_ = Wait::None;
  matcher_.clear();
  if_levels_.assign(1, true);
  skipped_ifs_ = 0;
  loops_.clear();
  host_.stop_timer();
}

// ---- Steps and the events that end a wait -------------------------------------------------

void ScriptInterpreter::post_step() {
  step_pending_ = true;
  host_.post_step();
}

void ScriptInterpreter::step() {
  step_pending_ = false;
  if (!running()) return;
  // A step can arrive while a WAIT or PAUSE is still open. Its timer is stopped so that it cannot
  // fire into a wait begun by a later line.
  if (wait_ == Wait::Match || wait_ == Wait::Pause) host_.stop_timer();
  wait_ = Wait::None;
  const std::optional<std::string_view> line = lines_->next(&line_number_);
  if (!line) {
    end_script();
    return;
  }
  execute(*line);
}

void ScriptInterpreter::execute(std::string_view line) {
  // The first split only finds the command word; the second needs the command's own argument
  // limit. Unknown words and commands in a skipped block still post a step, otherwise the script
  // would stall on them.
  const Command* command = find_command(split_line(line, 0).word);
  if (command == nullptr || (!command->runs_inactive && !active())) {
    post_step();
    return;
  }
  const ScriptLine parsed = split_line(line, command->max_arguments);
  // Step means the handler is done and the next line may run. Hold means that an event will post
  // the step later, or that the script has ended.
  if ((this->*command->run)(parsed.arguments) == Next::Step) post_step();
}

bool ScriptInterpreter::on_byte(uint8_t byte) {
  if (wait_ != Wait::Match) return false;
  const int matched = matcher_.feed(byte);
  if (matched == 0) return false;
  // The wait is closed before the step is posted, so bytes arriving in between are not matched
  // against it and cannot change the result.
  wait_ = Wait::None;
  wait_result_ = matched;
  host_.stop_timer();
  post_step();
  return true;
}

void ScriptInterpreter::on_timer() {
  if (wait_ != Wait::Match && wait_ != Wait::Pause) return;
  // Only a timed-out WAIT sets the result to 0. After a PAUSE the result of the earlier WAIT
  // stays, so an IF behind the pause can still test it.
  if (wait_ == Wait::Match) wait_result_ = 0;
  wait_ = Wait::None;
  host_.stop_timer();
  post_step();
}

void ScriptInterpreter::on_sound_end() {
  if (wait_ != Wait::Sound) return;
  wait_ = Wait::None;
  post_step();
}

void ScriptInterpreter::warn(std::u16string_view message, std::string_view detail, bool with_detail) {
  std::u16string shown(message);
  if (with_detail) shown += u" " + utf8_to_utf16(detail);
  host_.warning(shown);
}

// ---- IF, ELSE, ENDIF ----------------------------------------------------------------------

namespace {

// Whether `result op number` holds; nullopt for an operator that is none of the seven.
std::optional<bool> compare(int result, std::string_view op, int32_t number) {
  if (op == "=" || op == "==") return result == number;
  if (op == "<") return result < number;
  if (op == ">") return result > number;
  if (op == "!=") return result != number;
  if (op == "<=") return result <= number;
  if (op == ">=") return result >= number;
  return std::nullopt;
}

}  // namespace

ScriptInterpreter::Next ScriptInterpreter::cmd_if(const Args& args) {
  if (!active()) {
    // The whole block is skipped; its nested IFs are counted, in the table while it has room.
    if (if_depth() < kMaxIfDepth) {
      if_levels_.push_back(false);
    } else {
      ++skipped_ifs_;
    }
    return Next::Step;
  }
  if (!equal_ignoring_case(nth_argument(args, 0), "MATCH")) {
    warn(text::kIfNeedsMatch, nth_argument(args, 0));
    return Next::Step;
  }
  const std::optional<bool> holds = compare(wait_result_, nth_argument(args, 1), script_number(nth_argument(args, 2)));
  if (!holds) {
    warn(text::kIfOperator, nth_argument(args, 1));
  } else if (if_depth() >= kMaxIfDepth) {
    warn(text::kIfDepth, {}, false);
  } else {
    // With a WAIT result of 2, "IF MATCH = 2" pushes true and the block runs; "IF MATCH > 2"
    // pushes false and it is skipped up to its ELSE or ENDIF.
    if_levels_.push_back(*holds);
  }
  return Next::Step;
}

ScriptInterpreter::Next ScriptInterpreter::cmd_else(const Args&) {
  // This ELSE belongs to an IF that was only counted, so it must not flip the innermost level in
  // the table.
  if (skipped_ifs_ > 0) return Next::Step;
  const size_t depth = if_depth();
  // The level flips only when the one around it is active; otherwise an ELSE nested in a skipped
  // block would switch that block on.
  if (depth == 0 || if_levels_[depth - 1]) if_levels_[depth] = !if_levels_[depth];
  return Next::Step;
}

void ScriptInterpreter::close_if_level() {
  // Counted IFs are always deeper than those in the table, so they are closed first.
  if (skipped_ifs_ > 0) {
    --skipped_ifs_;
  } else if (if_depth() > 0) {
    if_levels_.pop_back();
  }
}

ScriptInterpreter::Next ScriptInterpreter::cmd_endif(const Args&) {
  close_if_level();
  return Next::Step;
}

// ---- LOOP, ENDLOOP, BREAK, CONTINUE -------------------------------------------------------

ScriptInterpreter::Next ScriptInterpreter::cmd_loop(const Args& args) {
  if (loops_.size() >= kMaxLoopDepth) {
    warn(text::kLoopDepth, {}, false);
    return Next::Step;
  }
  const int32_t n = script_number(nth_argument(args, 0));
  // A count below 1 is stored as -1, which marks an endless loop. The saved position is taken
  // after the LOOP line was read, so a repeat starts at the body and does not push the loop again.
  loops_.push_back({n < 1 ? -1 : n, lines_->position()});
  return Next::Step;
}

ScriptInterpreter::Next ScriptInterpreter::cmd_endloop(const Args&) {
  if (loops_.empty()) return Next::Step;
  Loop& loop = loops_.back();
  if (loop.count == -1) {
    // An endless loop stays on the stack and ends only through BREAK or the end of the script.
    lines_->seek(loop.start);
  } else if (loop.count-- >= 2) {
    lines_->seek(loop.start);
  } else {
    loops_.pop_back();
  }
  return Next::Step;
}

// Reads forward to the ENDLOOP that closes the innermost loop, past nested LOOP/ENDLOOP
// pairs; an ENDIF that closes an IF opened before closes that level. False at the end of
// the file.
bool ScriptInterpreter::skip_to_end_loop() {
  size_t nested_loops = 0;
  size_t nested_ifs = 0;
  while (const std::optional<std::string_view> line = lines_->next(&line_number_)) {
    const std::string_view word = first_word(*line);
    if (equal_ignoring_case(word, "LOOP")) {
      ++nested_loops;
    } else if (equal_ignoring_case(word, "ENDLOOP")) {
      if (nested_loops == 0) return true;
      --nested_loops;
    } else if (equal_ignoring_case(word, "IF")) {
      ++nested_ifs;
    } else if (equal_ignoring_case(word, "ENDIF")) {
      if (nested_ifs > 0) {
        --nested_ifs;
      } else {
        // In LOOP, IF, BREAK, ENDIF, ENDLOOP the skipped ENDIF belongs to the IF around the BREAK.
        // Its level must be closed here, because that line is never executed.
        close_if_level();
      }
    }
  }
  return false;
}

ScriptInterpreter::Next ScriptInterpreter::cmd_break(const Args&) {
  if (loops_.empty()) return Next::Step;
  // A failed search has read all lines, so the step that follows finds the end and finishes the
  // script.
  if (!skip_to_end_loop()) {
    warn(text::kBreakNoEndLoop, {}, false);
    return Next::Step;
  }
  loops_.pop_back();
  return Next::Step;
}

ScriptInterpreter::Next ScriptInterpreter::cmd_continue(const Args& args) {
  if (loops_.empty()) return Next::Step;
  if (!skip_to_end_loop()) {
    warn(text::kContinueNoEndLoop, {}, false);
    return Next::Step;
  }
  // The ENDLOOP line has been consumed by the search, so its work is done here: the pass is
  // counted, and the loop either repeats or is removed with reading going on behind it.
  return cmd_endloop(args);
}

ScriptInterpreter::Next ScriptInterpreter::cmd_exit(const Args&) {
  end_script();
  return Next::Hold;
}

ScriptInterpreter::Next ScriptInterpreter::cmd_quit(const Args&) {
  // The script is ended first, which also stops the timer, so nothing of it is still active when
  // the host begins to quit.
  end_script();
  host_.quit();
  return Next::Hold;
}

}  // namespace kivra::script
