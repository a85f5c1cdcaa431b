// kivra-replay: plays recorded host output through an emulation, with no window, and prints
// the screen a user would see. The bytes go through the terminal's own receive path and its
// budgeted UM_DATA_ARRIVED turns; the input is streamed, never held whole.
//
// Exit status: 0 done; 1 the input or the replies file could not be read or written;
// 2 bad usage, an unknown emulation name, or a family that has no emulation yet.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/emulation_types.h"
#include "common/session_io.h"
#include "common/session_settings.h"
#include "terminal/emulation/framework.h"
#include "terminal/session/terminal_session.h"
#include "tools/replay.h"

namespace {

using namespace kivra;

constexpr int kExitOk = 0;
constexpr int kExitIo = 1;
constexpr int kExitUsage = 2;
// The usage text repeats this value in words, so the two have to change together.
constexpr uint32_t kDefaultFeatures = 7;

// The names as the session manager lists them, wrapped under the option.
std::string emulation_names() {
  // Together with the 20 columns of indent, this keeps the list within 78 columns.
  constexpr size_t kWidth = 58;  // after the 20 columns of the option
  std::string text;
  size_t line = 0;
  for (uint32_t type = 0; type < kEmulationTypeCount; ++type) {
    const std::u16string_view name = emulation_type(type)->manager_name;
    if (type > 0) {
      // The 2 stands for the comma and space. At column 50 a name of 6 characters gives 58 and
      // stays, while one of 7 gives 59 and starts a new line.
      const bool wrap = line + name.size() + 2 > kWidth;
      text += wrap ? ",\n                    " : ", ";
      line = wrap ? 0 : line + 2;
    }
    // The cast keeps one byte per UTF-16 unit, which suits names made of ASCII characters only.
    for (char16_t unit : name) text.push_back(static_cast<char>(unit));
    line += name.size();
  }
  return text;
}

std::string usage_text() {
  return "usage: kivra-replay --emulation NAME [--columns 80|132] [--features N]\n"
         "                    [--attributes] [--replies FILE] FILE|-\n"
         "Plays host output from FILE (- for standard input) through the emulation and\n"
         "prints the screen: 25 lines of exactly COLUMNS characters (screen rows 1 to 24,\n"
         "then the status row; a blank cell prints as a space, a character outside\n"
         "32..126 as '?'), then \"cursor ROW COL\".\n"
         "  --emulation NAME  " + emulation_names() + "\n"
         "  --columns 80|132  the session's column mode (default 80)\n"
         "  --features N      the UserFeatures bits, decimal or 0x hex (default 7)\n"
         "  --attributes      after the cursor line, 25 lines of each cell's attribute\n"
         "                    byte as two lower-case hex digits, no separators\n"
         "  --replies FILE    write the bytes the terminal sends to the host (replies,\n"
         "                    answerback) to FILE\n"
         "Exit status: 0 done; 1 a file could not be read or written; 2 bad usage, or an\n"
         "emulation that is not available.\n";
}

// Filled in two steps: parse_arguments sets everything except `type`, which main adds after
// looking up the name. The name itself is kept for error messages.
struct Options {
  std::string emulation;
  uint32_t type = 0;
  uint32_t columns = 80;
  uint32_t features = kDefaultFeatures;
  bool attributes = false;
  // Unset means that no replies file was asked for, which differs from a name that happens to be
  // empty.
  std::optional<std::string> replies;
  std::string input;
};

// Returns the exit status, so main can report the problem and leave in one statement.
int usage_error(const std::string& problem) {
  std::fprintf(stderr, "kivra-replay: %s\n%s", problem.c_str(), usage_text().c_str());
  return kExitUsage;
}

// Gives -1 for a character that is no digit in the base: a is 10 in base 16 but -1 in base 10.
int digit_value(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal, or hexadecimal after 0x; the whole text, within 32 bits.
std::optional<uint32_t> parse_number(std::string_view text) {
  int base = 10;
  // A bare 0x is too short to count as a prefix, so it is read as decimal and fails at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Ten characters are enough for 4294967295, and even ten hex digits stay below 2^40, so the
  // 64-bit sum cannot overflow before the range check. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    const int digit = digit_value(c, base);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Fills `options`; a non-empty result is the usage problem.
std::string parse_arguments(int argc, char** argv, Options& options) {
  // Flags are used instead of testing for empty strings, because an empty argument is still one
  // that was given.
  bool have_emulation = false;
  bool have_input = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool takes_value = arg == "--emulation" || arg == "--columns" || arg == "--features" || arg == "--replies";
    // Checked once for all options with a value, so every argv[++i] below stays within argc. The
    // value is taken as it stands, even when it begins with a dash. A repeated option overwrites
    // the earlier one.
    if (takes_value && i + 1 >= argc) return std::string(arg) + " needs a value";
    if (arg == "--emulation") {
      options.emulation = argv[++i];
      have_emulation = true;
    } else if (arg == "--columns") {
      const std::optional<uint32_t> n = parse_number(argv[++i]);
      if (!n || (*n != 80 && *n != 132)) return "--columns takes 80 or 132";
      options.columns = *n;
    } else if (arg == "--features") {
      const std::optional<uint32_t> n = parse_number(argv[++i]);
      if (!n) return "--features takes a number";
      options.features = *n;
    } else if (arg == "--replies") {
      options.replies = argv[++i];
    } else if (arg == "--attributes") {
      options.attributes = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone dash is too short for this branch and goes on to be taken as the input.
      return "unknown option " + std::string(arg);
    } else if (have_input) {
      return "only one input FILE";
    } else {
      options.input = arg;
      have_input = true;
    }
  }
  // Tested after the loop, because options and input may come in any order.
  if (!have_emulation) return "--emulation is required";
  if (!have_input) return "no input FILE (use - for standard input)";
  return {};
}

SessionSettings session_for(const Options& options) {
  SessionSettings settings = new_session_defaults();
  settings.EmulationType = options.type;
  // The setting holds a mode and not a width: 1 for 132 columns, 0 for 80.
  settings.Columns = options.columns == 132 ? 1 : 0;
  settings.UserFeatures = options.features;
  return settings;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A pipe or terminal may take only part of the text, so the loop goes on from `done`. A result of
// 0 counts as failure, since retrying it could loop forever.
bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The input, standard input for "-", or -1 with errno set.
int open_input(const std::string& name) {
  return name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
}

// Streams the input through the terminal; then the replies are flushed and the screen printed.
int play(TerminalContext& context, const Options& options, int fd, std::FILE* replies) {
  const std::string input_name = options.input == "-" ? "standard input" : options.input;
  replay::StreamSource source(fd);
  // Must be set before the replay starts: replay_stream fills the source, but it is the receive
  // path that takes the bytes out of it.
  context.receive_source = &source;
  if (!replay::replay_stream(context, source)) {
    std::fprintf(stderr, "kivra-replay: cannot read %s: %s\n", input_name.c_str(), std::strerror(errno));
    return kExitIo;
  }
  // The callback that writes the replies ignores the result of fwrite, so failures surface here:
  // the flush catches what was still buffered, ferror what went wrong earlier. It comes before the
  // screen is written, so a failed replies file leaves standard output empty.
  if (replies != nullptr && (std::fflush(replies) != 0 || std::ferror(replies) != 0)) {
    std::fprintf(stderr, "kivra-replay: cannot write %s\n", options.replies->c_str());
    return kExitIo;
  }
  if (!write_all(STDOUT_FILENO, replay::screen_text(context, options.attributes))) {
    std::fprintf(stderr, "kivra-replay: cannot write the screen: %s\n", std::strerror(errno));
    return kExitIo;
  }
  return kExitOk;
}

int run_replay(const Options& options) {
  const SessionSettings settings = session_for(options);
  const std::unique_ptr<TerminalSession> session = TerminalSession::create(settings, nullptr);
  File replies;
  TerminalParts parts;
  parts.services = [&replies] {
    EmulationServices services;
    // Holds `replies` by reference and looks at it on every call, so it picks up the file opened
    // further down. While no file is open, the bytes are dropped.
    services.send_to_host = [&replies](std::span<const uint8_t> bytes) {
      if (replies) std::fwrite(bytes.data(), 1, bytes.size(), replies.get());
    };
    return services;
  };
  // Done before any file is opened, so an unavailable emulation leaves an existing replies file
  // untouched.
  if (!session->assemble(std::move(parts))) {
    std::fprintf(stderr, "emulation not available: %s\n", options.emulation.c_str());
    return kExitUsage;
  }
  const int fd = open_input(options.input);
  if (fd < 0) {
    const char* name = options.input == "-" ? "standard input" : options.input.c_str();
    std::fprintf(stderr, "kivra-replay: cannot read %s: %s\n", name, std::strerror(errno));
    return kExitIo;
  }
  int status = kExitIo;
  // Opening with wb empties the file, so this waits until the input has been opened successfully.
  if (options.replies) replies.reset(std::fopen(options.replies->c_str(), "wb"));
  if (options.replies && !replies) {
    std::fprintf(stderr, "kivra-replay: cannot write %s: %s\n", options.replies->c_str(), std::strerror(errno));
  } else {
    status = play(session->context(), options, fd, replies.get());
  }
  // Standard input was not opened here, so it is left open.
  if (fd != STDIN_FILENO) ::close(fd);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is recognised only as the sole argument. It goes to standard output with status 0,
  // whereas usage errors print the same text to standard error.
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(usage_text().c_str(), stdout);
    return kExitOk;
  }
  Options options;
  if (const std::string problem = parse_arguments(argc, argv, options); !problem.empty()) return usage_error(problem);
  // The name is looked up after parsing, so a mistake in the arguments is reported before an
  // unknown emulation.
  const std::optional<uint32_t> type = replay::emulation_type_named(options.emulation);
  if (!type) return usage_error("unknown emulation: " + options.emulation);
  options.type = *type;
  return run_replay(options);
}
