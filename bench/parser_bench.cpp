// Host output into the screen buffer, no window: Kivra's Televideo-group parser next to
// libvterm, on streams of the same shape in each one's own dialect, in one run. Prints the
// Google Benchmark lines, then one table: MB/s of each, the work per second (frames, curses
// sessions) and the ratio of work per second, which is the fair comparison when the two
// dialects need different byte counts for the same screen.
//
//   parser_bench [--recording-wy50 FILE --recording-vt100 FILE] [benchmark flags]
//   parser_bench --emit plain|redraw-wy50|redraw-tvi925|redraw-dg|redraw-hp|redraw-ansi|redraw-viewpoint|
//                redraw-adm|session-wy50|session-vt100
//                BYTES [--recording-... FILE]
//       writes a stream of about BYTES to standard output (for the memory measurement, or to
//       look at a stream with kivra-replay)
//   parser_bench --vterm-replay FILE
//       streams FILE through libvterm in device-sized chunks (its peak memory, next to
//       kivra-replay's)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/streams.h"
#include "bench/terminals.h"

namespace {

using namespace kivra::bench;

// These numbers go to the KivraTerminal constructor in register_pair. Each must match the dialect
// of the stream it is paired with in make_pairs, or the row would time a parser on another
// terminal's sequences.
constexpr uint32_t kTypeWyse50 = 14;
constexpr uint32_t kTypeTelevideo925 = 10;
constexpr uint32_t kTypeViewpoint = 13;
constexpr uint32_t kTypeLear = 5;
constexpr uint32_t kTypeDataGeneral410 = 1;
constexpr uint32_t kTypeHp2392 = 4;
constexpr size_t kPlainBytes = 4u << 20;
constexpr int kRedrawFrames = 400;
constexpr size_t kSessionBytes = 4u << 20;

// One table row and the two benchmarks behind it. The title is also the key that joins them:
// register_pair builds the benchmark names from it and print_table looks the medians up by the
// same names, so two pairs with one title would overwrite each other's result.
struct Pair {
  std::string title;
  std::string unit;  // what Stream::units counts
  uint32_t kivra_type;
  // Shared, because several pairs use one stream and the registered benchmark lambdas hold it too.
  std::shared_ptr<Stream> kivra;
  std::shared_ptr<Stream> vterm;
  double target = 0;  // the ratio of work per second to reach; 0: none
};

// An unopenable file gives nullopt and an empty one an empty string; make_pairs leaves out the
// session row for either.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same number of passes over each recording, so both do the same curses session's work.
void add_session_pair(std::vector<Pair>& pairs, const std::string& wy50, const std::string& vt100) {
  auto kivra = std::make_shared<Stream>(repeated(wy50, kSessionBytes));
  auto vterm = std::make_shared<Stream>();
  // One copy of the vt100 recording per session counted on the other side: with 3 units, i runs 0,
  // 1, 2 and three copies are appended. The byte totals may differ, the number of sessions does
  // not.
  for (double i = 0; i < kivra->units; ++i) vterm->bytes += vt100;
  vterm->units = kivra->units;
  // No target is given, so it stays 0 and the table shows "-".
  pairs.push_back({"(c) curses session (TERM=wy50 / vt100)", "sessions", kTypeWyse50, kivra, vterm});
}

std::vector<Pair> make_pairs(const std::optional<std::string>& wy50, const std::optional<std::string>& vt100) {
  // Both sides parse this same object, so for plain text the ratio of units is also the ratio of
  // MB/s.
  auto plain = std::make_shared<Stream>(plain_text(kPlainBytes));
  auto ansi_redraw = std::make_shared<Stream>(redraw(Dialect::Ansi, kRedrawFrames));
  std::vector<Pair> pairs = {
      {"(a) plain text, CR LF, scrolling", "bytes", kTypeWyse50, plain, plain, 4},
      {"(b) full-screen redraw", "frames", kTypeWyse50,
       std::make_shared<Stream>(redraw(Dialect::Wyse50, kRedrawFrames)), ansi_redraw, 3},
      {"    redraw, embedded ESC G (Tvi925)", "frames", kTypeTelevideo925,
       std::make_shared<Stream>(redraw(Dialect::Televideo925Embedded, kRedrawFrames)), ansi_redraw},
      {"    redraw, ADDS Viewpoint", "frames", kTypeViewpoint,
       std::make_shared<Stream>(redraw(Dialect::Viewpoint, kRedrawFrames)), ansi_redraw},
      {"    redraw, Lear Siegler ADM", "frames", kTypeLear, std::make_shared<Stream>(redraw(Dialect::Adm, kRedrawFrames)),
       ansi_redraw},
      {"    plain text (D410)", "bytes", kTypeDataGeneral410, plain, plain},
      {"    redraw, DLE addresses (D410)", "frames", kTypeDataGeneral410,
       std::make_shared<Stream>(redraw(Dialect::DataGeneral, kRedrawFrames)), ansi_redraw},
      {"(a) plain text, HP 2392 (72-row memory)", "bytes", kTypeHp2392, plain, plain, 4},
      {"(b) full-screen redraw, HP 2392", "frames", kTypeHp2392,
       std::make_shared<Stream>(redraw(Dialect::Hp2392, kRedrawFrames)), ansi_redraw, 3},
  };
  // Both recordings are needed, since a session row with one side could not give a ratio.
  if (wy50 && vt100 && !wy50->empty() && !vt100->empty()) add_session_pair(pairs, *wy50, *vt100);
  return pairs;
}

void register_pair(const Pair& pair) {
  // Copied out of the pair so that the lambda, which runs only later in RunSpecifiedBenchmarks,
  // owns what it uses.
  auto kivra_stream = pair.kivra;
  const uint32_t type = pair.kivra_type;
  benchmark::RegisterBenchmark(("kivra/" + pair.title).c_str(), [kivra_stream, type](benchmark::State& state) {
    // Built before the timed loop, so construction is not measured. The same terminal takes every
    // iteration, each pass starting from the screen the last one left.
    KivraTerminal terminal(type);
    for (auto _ : state) terminal.feed(kivra_stream->bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kivra_stream->bytes.size()));
  })->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true);
  auto vterm_stream = pair.vterm;
  // Unit, minimum time and repetitions must stay equal to those of the kivra benchmark: the
  // reporter assumes milliseconds, and the table's footer states 5 repetitions.
  benchmark::RegisterBenchmark(("libvterm/" + pair.title).c_str(), [vterm_stream](benchmark::State& state) {
    VtermTerminal terminal;
    for (auto _ : state) terminal.feed(vterm_stream->bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * vterm_stream->bytes.size()));
  })->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true);
}

// Keeps the median time per pass of every benchmark, in seconds.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // Colour codes are used only when standard output is a terminal, so redirected output stays
  // plain text.
  MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // The adjusted time is in the benchmark's own unit, milliseconds here, so 50 becomes 0.05 s.
      // function_name is the registered name without the suffixes the library adds for minimum
      // time and repeats, which is why print_table can find it by title.
      if (run.aggregate_name == "median") seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / 1e3;
    }
  }
  std::map<std::string, double> seconds;
};

void print_table(const std::vector<Pair>& pairs, const MedianReporter& reporter) {
  std::printf("\n%-38s %10s %10s %12s %12s %9s %14s %14s %7s  %s\n", "stream", "bytes", "bytes", "kivra MB/s",
              "vterm MB/s", "unit", "kivra unit/s", "vterm unit/s", "ratio", "target");
  std::printf("%-38s %10s %10s\n", "", "kivra", "vterm");
  for (const Pair& p : pairs) {
    const auto kivra = reporter.seconds.find("kivra/" + p.title);
    const auto vterm = reporter.seconds.find("libvterm/" + p.title);
    // A benchmark flag such as a filter can leave one or both sides unrun; the row is then
    // skipped.
    if (kivra == reporter.seconds.end() || vterm == reporter.seconds.end()) continue;
    const double k_mb = static_cast<double>(p.kivra->bytes.size()) / kivra->second / 1e6;
    const double v_mb = static_cast<double>(p.vterm->bytes.size()) / vterm->second / 1e6;
    // Units in one pass over seconds for one pass. 400 frames in 0.01 s is 40,000 a second;
    // against 0.04 s for libvterm, 10,000 a second, the ratio is 4.00 and a target of 3 is met.
    const double k_units = p.kivra->units / kivra->second;
    const double v_units = p.vterm->units / vterm->second;
    const double ratio = k_units / v_units;
    char target[32] = "-";
    if (p.target > 0) std::snprintf(target, sizeof target, "%s (%.0fx)", ratio >= p.target ? "met" : "MISSED", p.target);
    std::printf("%-38s %10zu %10zu %12.1f %12.1f %9s %14.0f %14.0f %6.2fx  %s\n", p.title.c_str(), p.kivra->bytes.size(),
                p.vterm->bytes.size(), k_mb, v_mb, p.unit.c_str(), k_units, v_units, ratio, target);
  }
  std::printf("(median of 5 repetitions; ratio = kivra unit/s over libvterm unit/s; for plain text the bytes are"
              " the same)\n");
}

int emit(const std::string& kind, size_t bytes, const std::optional<std::string>& wy50,
         const std::optional<std::string>& vt100) {
  Stream stream;
  // Redraw streams are sized in frames, taking about 2000 bytes for each: 100,000 bytes asks for
  // 51 frames. The + 1 gives at least one frame for a small or zero count, and the cap of
  // 1,048,576 keeps the cast within int.
  const int frames = static_cast<int>(std::min<size_t>(bytes / 2000 + 1, 1u << 20));
  if (kind == "plain") stream = plain_text(bytes);
  else if (kind == "redraw-wy50") stream = redraw(Dialect::Wyse50, frames);
  else if (kind == "redraw-tvi925") stream = redraw(Dialect::Televideo925Embedded, frames);
  else if (kind == "redraw-dg") stream = redraw(Dialect::DataGeneral, frames);
  else if (kind == "redraw-hp") stream = redraw(Dialect::Hp2392, frames);
  else if (kind == "redraw-ansi") stream = redraw(Dialect::Ansi, frames);
  else if (kind == "redraw-viewpoint") stream = redraw(Dialect::Viewpoint, frames);
  else if (kind == "redraw-adm") stream = redraw(Dialect::Adm, frames);
  else if (kind == "session-wy50" && wy50) stream = repeated(*wy50, bytes);
  else if (kind == "session-vt100" && vt100) stream = repeated(*vt100, bytes);
  else {
    // Also reached by a session kind whose recording was not given or could not be opened. The
    // message goes to standard error because standard output carries the stream.
    std::fprintf(stderr, "parser_bench: --emit plain|redraw-wy50|redraw-tvi925|redraw-dg|redraw-hp|redraw-ansi|redraw-viewpoint|redraw-adm|session-wy50|"
                         "session-vt100 BYTES (sessions need their recording)\n");
    return 2;
  }
  return std::fwrite(stream.bytes.data(), 1, stream.bytes.size(), stdout) == stream.bytes.size() ? 0 : 1;
}

int vterm_replay(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(path.c_str());
    return 1;
  }
  // One terminal for the whole file, so an escape sequence split between two reads is continued by
  // the next chunk.
  VtermTerminal terminal;
  // A single reused buffer keeps the file's size out of the peak memory being measured.
  std::vector<char> chunk(kChunkBytes);
  ssize_t n = 0;
  while ((n = ::read(fd, chunk.data(), chunk.size())) > 0) terminal.feed(std::string_view(chunk.data(), static_cast<size_t>(n)));
  ::close(fd);
  // read leaves n at 0 at the end of the file and at -1 on an error, which becomes exit status 1.
  return n == 0 ? 0 : 1;
}

// Whether emit_kind or vterm_replay is set decides which mode main runs; with neither, the
// benchmarks run.
struct Arguments {
  std::optional<std::string> wy50, vt100, emit_kind, vterm_replay;
  size_t emit_bytes = 0;
  std::vector<char*> rest;  // for Google Benchmark
};

Arguments parse(int argc, char** argv) {
  Arguments a;
  // Initialize expects an argument vector that begins with the program name.
  a.rest.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    // An option lacking its value fails this test and ends up in rest with the benchmark flags.
    if (arg == "--recording-wy50" && has_value) a.wy50 = read_file(argv[++i]);
    else if (arg == "--recording-vt100" && has_value) a.vt100 = read_file(argv[++i]);
    else if (arg == "--vterm-replay" && has_value) a.vterm_replay = argv[++i];
    else if (arg == "--emit" && i + 2 < argc) {
      a.emit_kind = argv[++i];
      // Text that is not a number gives 0.
      a.emit_bytes = std::strtoull(argv[++i], nullptr, 10);
    } else a.rest.push_back(argv[i]);
  }
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args = parse(argc, argv);
  // Both special modes return before the benchmark library starts, so its output cannot mix with
  // the emitted stream or its memory add to the replay's. If both are requested, emit wins.
  if (args.emit_kind) return emit(*args.emit_kind, args.emit_bytes, args.wy50, args.vt100);
  if (args.vterm_replay) return vterm_replay(*args.vterm_replay);
  int rest_count = static_cast<int>(args.rest.size());
  // Initialize removes the flags it recognises from rest and lowers rest_count to match.
  benchmark::Initialize(&rest_count, args.rest.data());
  const std::vector<Pair> pairs = make_pairs(args.wy50, args.vt100);
  for (const Pair& pair : pairs) register_pair(pair);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the run, which is what fills the reporter's medians.
  print_table(pairs, reporter);
  benchmark::Shutdown();
  return 0;
}
