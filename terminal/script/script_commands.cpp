// The commands that talk to the host: WAIT, TRANSMIT, PAUSE, SENDKEY, CONNECT, the transfers
// and PLAYSOUND.
#include <array>
#include <ctime>

#include "common/text.h"
#include "terminal/app/input/ascii_case.h"
#include "terminal/app/input/user_path.h"
#include "terminal/script/script_files.h"
#include "terminal/script/script_interpreter.h"
#include "terminal/script/send_key_names.h"
#include "terminal/transfer/frame/transfer_view.h"

namespace kivra::script {

using input::equal_ignoring_case;

namespace {

struct TransferType {
  std::string_view name;
  int protocol;
};
constexpr std::array<TransferType, 9> kTransferTypes = {{
    {"KERMIT", kProtocolKermit}, {"XMODEM", kProtocolXmodem}, {"XMODEM1K", kProtocolXmodem1K},
    {"XMODEM1KG", kProtocolXmodem1KG}, {"YMODEM", kProtocolYmodem}, {"YMODEMG", kProtocolYmodemG},
    {"ZMODEM", kProtocolZmodem}, {"ASCII", kProtocolAscii}, {"TEXT", kProtocolAscii},
}};

std::optional<int> transfer_type(std::string_view word) {
  for (const TransferType& type : kTransferTypes) {
    if (equal_ignoring_case(word, type.name)) return type.protocol;
  }
  return std::nullopt;
}

bool sender_names_files(int protocol) {
  return protocol == kProtocolKermit || protocol == kProtocolYmodem || protocol == kProtocolYmodemG ||
         protocol == kProtocolZmodem;
}

// A WAIT time-out: FOREVER is none; a positive number is seconds; anything else (no
// argument included) the default.
std::optional<int64_t> wait_time_out(std::string_view argument) {
  if (equal_ignoring_case(argument, "FOREVER")) return std::nullopt;
  const int32_t seconds = script_number(argument);
  return seconds > 0 ? int64_t{seconds} * 1000 : kDefaultWaitMs;
}

// The line's number as the detail of a warning about a string that may be secret.
std::string line_detail(size_t number) { return "in line " + std::to_string(number); }

}  // namespace

// ---- WAIT, TRANSMIT, PAUSE, SENDKEY, CONNECT ----------------------------------------------

ScriptInterpreter::Next ScriptInterpreter::cmd_wait(const Args& args) {
  std::string_view strings[kWaitStrings] = {nth_argument(args, 0), {}, {}};
  std::string_view time_out;
  if (args.size() >= 4) {
    strings[1] = args[1];
    strings[2] = args[2];
    time_out = args[3];
  } else if (args.size() == 3) {
    strings[1] = args[1];
    (is_quoted(args[2]) ? strings[2] : time_out) = args[2];
  } else if (args.size() == 2) {
    (is_quoted(args[1]) ? strings[1] : time_out) = args[1];
  }
  const ScriptString first = parse_script_string(strings[0]);
  if (first.error != StringError::None) {
    // A script that cannot tell what to wait for would idle forever: it ends here.
    warn(first.error == StringError::NoBeginning ? text::kNoBeginning : text::kNoEnd, strings[0]);
    end_script();
    return Next::Hold;
  }
  matcher_.clear();
  matcher_.set(0, first.bytes);
  for (size_t i = 1; i < kWaitStrings; ++i) {
    if (strings[i].empty()) continue;
    const ScriptString other = parse_script_string(strings[i]);
    if (other.error == StringError::None) matcher_.set(i, other.bytes);
  }
  wait_result_ = 0;
  wait_for(Wait::Match);
  if (const std::optional<int64_t> ms = wait_time_out(time_out)) host_.start_timer(*ms);
  return Next::Hold;
}

ScriptInterpreter::Next ScriptInterpreter::cmd_transmit(const Args& args) {
  const ScriptString parsed = parse_script_string(nth_argument(args, 0));
  if (parsed.error != StringError::None) {
    // The text may be a password: the warning names the line, not the argument.
    warn(parsed.error == StringError::NoBeginning ? text::kNoBeginning : text::kNoEnd, line_detail(line_number_));
    return Next::Step;
  }
  host_.transmit(parsed.bytes);
  return Next::Step;
}

ScriptInterpreter::Next ScriptInterpreter::cmd_pause(const Args& args) {
  const int32_t seconds = script_number(nth_argument(args, 0));
  if (seconds <= 0) return Next::Step;
  wait_for(Wait::Pause);
  host_.start_timer(int64_t{seconds} * 1000);
  return Next::Hold;
}

ScriptInterpreter::Next ScriptInterpreter::cmd_sendkey(const Args& args) {
  const std::optional<SendKey> key = parse_send_key(nth_argument(args, 0));
  if (!key) {
    warn(text::kInvalidSendKey, nth_argument(args, 0));
    return Next::Step;
  }
  host_.send_key(key->vk, key->shift, key->ctrl, key->alt);
  return Next::Step;
}

ScriptInterpreter::Next ScriptInterpreter::cmd_connect(const Args& args) {
  startup_ = Startup::Connect;
  wait_for(Wait::Connect);
  std::optional<std::string> address;
  if (!args.empty()) address = std::string(unquote(args[0]));
  host_.connect(address);
  return Next::Hold;
}

// ---- Transfers and sounds -----------------------------------------------------------------

// The transfer type of a command's first argument; a warning when it is none.
std::optional<int> ScriptInterpreter::checked_type(const Args& args) {
  const std::optional<int> protocol = transfer_type(nth_argument(args, 0));
  if (!protocol) warn(text::kInvalidType, nth_argument(args, 0));
  return protocol;
}

// Waits for the end of a transfer that started; warns and goes on when it did not.
ScriptInterpreter::Next ScriptInterpreter::wait_for_transfer(bool started, std::u16string_view failure,
                                                             std::string_view detail) {
  if (!started) {
    warn(failure, detail);
    return Next::Step;
  }
  wait_for(Wait::Transfer);
  return Next::Hold;
}

ScriptInterpreter::Next ScriptInterpreter::cmd_sendfile(const Args& args) {
  const std::optional<int> protocol = checked_type(args);
  if (!protocol) return Next::Step;
  const std::string_view name = unquote(nth_argument(args, 1));
  const bool started = !name.empty() && host_.send_file(*protocol, input::resolve_user_path(name));
  return wait_for_transfer(started, text::kOpenFile, name);
}

ScriptInterpreter::Next ScriptInterpreter::cmd_receivefile(const Args& args) {
  const std::optional<int> protocol = checked_type(args);
  if (!protocol) return Next::Step;
  if (sender_names_files(*protocol)) {
    if (!host_.receive_file(*protocol, {})) return Next::Step;
    wait_for(Wait::Transfer);
    return Next::Hold;
  }
  return receive_named(*protocol, unquote(nth_argument(args, 1)));
}

// XMODEM into a file of the script's naming (or the date and time), and the text capture.
ScriptInterpreter::Next ScriptInterpreter::receive_named(int protocol, std::string_view argument) {
  const std::string name = argument.empty() ? dated_name(std::time(nullptr)) : std::string(argument);
  const std::string path = receive_path(name);
  if (protocol == kProtocolAscii) {
    if (!host_.toggle_capture(path)) warn(text::kOpenFile, name);
    return Next::Step;
  }
  // Nothing is overwritten: a taken name gets a number, as every received file does.
  const std::optional<std::string> created = create_new_file(path);
  return wait_for_transfer(created && host_.receive_file(protocol, *created), text::kOpenFile, name);
}

ScriptInterpreter::Next ScriptInterpreter::cmd_sendfolder(const Args& args) {
  const std::optional<int> protocol = transfer_type(nth_argument(args, 0));
  if (protocol != kProtocolYmodem && protocol != kProtocolYmodemG && protocol != kProtocolZmodem) {
    warn(text::kFolderType, nth_argument(args, 0));
    return Next::Step;
  }
  std::string_view folder = unquote(nth_argument(args, 1));
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
  const std::string resolved = input::resolve_user_path(folder);
  const std::vector<std::string> names = resolved.empty() ? std::vector<std::string>{} : folder_files(resolved);
  return wait_for_transfer(!names.empty() && host_.send_folder(*protocol, resolved, names), text::kNoFolderFiles,
                           folder);
}

ScriptInterpreter::Next ScriptInterpreter::cmd_playsound(const Args& args) {
  const std::string_view name = unquote(nth_argument(args, 0));
  if (name.empty()) {
    host_.beep();
    return Next::Step;
  }
  if (!host_.play_sound(input::resolve_user_path(name))) {
    warn(text::kOpenFile, name);
    return Next::Step;
  }
  wait_for(Wait::Sound);
  return Next::Hold;
}

}  // namespace kivra::script
