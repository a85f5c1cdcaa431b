// What the scrollback and the text capture cost the parser: the same streams parsed plain,
// with a full 10,000-line scrollback, with the text capture writing to a file, and with both,
// in one run. Passes of every configuration are interleaved and the median of each is taken,
// so machine load touches all of them alike. libvterm runs beside it, plain and with its own
// scrollback callback filling a ring of the same size, as the peer's figure for the same work.
//
//   capture_bench [--passes N] [--folder DIR] [--only TEXT]
//       --only runs just the configurations whose name holds TEXT (to profile one of them)
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/streams.h"
#include "bench/terminals.h"
#include "common/session_io.h"
#include "terminal/capture/scrollback.h"
#include "terminal/capture/text_capture.h"
#include "terminal/emulation/framework.h"
#include "tools/replay.h"

namespace {

using namespace kivra;
using namespace kivra::bench;

constexpr uint32_t kTypeWyse50 = 14;
constexpr uint32_t kScrollbackLines = 10000;
constexpr size_t kPlainBytes = 4u << 20;
constexpr int kRedrawFrames = 400;
constexpr double kTarget = 0.90;  // within 10% of plain

// Kivra's terminal with the scrollback and the capture attached as the window attaches them.
class CaptureTerminal {
 public:
  CaptureTerminal(bool scrollback, bool capture, std::string capture_path)
      : settings_(new_session_defaults()), capture_path_(std::move(capture_path)), with_capture_(capture) {
    settings_.EmulationType = kTypeWyse50;
    session_ = TerminalSession::create(settings_, nullptr);
    context_ = &session_->context();
    TerminalParts parts;
    parts.source = &source_;
    parts.services = [this] {
      EmulationServices services;
      services.send_to_host = [](std::span<const uint8_t>) {};
      if (with_capture_) {
        services.capture = &capture_;
      }
      return services;
    };
    session_->assemble(std::move(parts));
    if (scrollback) {
      // Full from the start: every scroll drops the oldest line.
      const std::vector<Cell> row(80, Cell{'x', 0});
      for (uint32_t i = 0; i < kScrollbackLines; ++i) store_.add_line(row);
      store_.attach(*context_);
    }
  }
  ~CaptureTerminal() { ScrollbackStore::detach(*context_); }

  // Untimed: a fresh capture file for the next pass.
  void prepare() {
    if (with_capture_ && !capture_.start_replacing(capture_path_)) {
      std::fprintf(stderr, "capture_bench: cannot create %s\n", capture_path_.c_str());
      std::exit(1);
    }
  }
  void feed(std::string_view bytes) {
    source_.reset(bytes);
    while (!source_.empty() || context_->input_pos < context_->input_size) replay::run_data_turns(*context_);
    capture_.flush();  // the window writes the capture when the host stops, and when its buffer fills
  }
  void finish() { capture_.close(); }

 private:
  SessionSettings settings_;
  MemorySource source_;
  std::unique_ptr<TerminalSession> session_;
  TerminalContext* context_ = nullptr;
  ScrollbackStore store_{kScrollbackLines};
  TextCapture capture_;
  std::string capture_path_;
  bool with_capture_;
};

// libvterm with its screen's scrollback callback keeping each pushed line's characters in a
// ring of 10,000 lines of 132 bytes.
class VtermScrollback {
 public:
  explicit VtermScrollback(bool scrollback) : vt_(vterm_new(24, 80)), ring_(size_t{kScrollbackLines} * 132) {
    vterm_set_utf8(vt_, 0);
    VTermScreen* screen = vterm_obtain_screen(vt_);
    if (scrollback) {
      callbacks_.sb_pushline = [](int cols, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<VtermScrollback*>(user);
        char* line = self->ring_.data() + size_t{self->next_} * 132;
        const int n = std::min(cols, 132);
        for (int i = 0; i < n; ++i) line[i] = static_cast<char>(cells[i].chars[0]);
        self->next_ = self->next_ + 1 == kScrollbackLines ? 0 : self->next_ + 1;
        return 1;
      };
      vterm_screen_set_callbacks(screen, &callbacks_, this);
    }
    vterm_screen_reset(screen, 1);
  }
  ~VtermScrollback() { vterm_free(vt_); }
  VtermScrollback(const VtermScrollback&) = delete;
  VtermScrollback& operator=(const VtermScrollback&) = delete;
  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      const size_t n = std::min(bytes.size(), kChunkBytes);
      vterm_input_write(vt_, bytes.data(), n);
      bytes.remove_prefix(n);
    }
  }

 private:
  VTerm* vt_;
  VTermScreenCallbacks callbacks_{};
  std::vector<char> ring_;
  uint32_t next_ = 0;
};

struct Config {
  std::string name;
  std::function<void()> prepare;
  std::function<void(std::string_view)> feed;
  std::vector<double> seconds;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string only;  // --only: the configurations to run, by a part of their name

void run_stream(const char* title, const Stream& stream, int passes, const std::string& folder) {
  const std::string path = folder + "/capture.txt";
  CaptureTerminal plain(false, false, path), scrollback(true, false, path), capture(false, true, path),
      both(true, true, path);
  VtermScrollback vterm_plain(false), vterm_scrollback(true);
  auto kivra = [](CaptureTerminal& t) { return [&t](std::string_view b) { t.feed(b); }; };
  auto ready = [](CaptureTerminal& t) { return [&t] { t.prepare(); }; };
  auto peer = [](VtermScrollback& t) { return [&t](std::string_view b) { t.feed(b); }; };
  std::vector<Config> configs = {
      {"kivra plain", ready(plain), kivra(plain), {}},
      {"kivra + 10,000-line scrollback (full)", ready(scrollback), kivra(scrollback), {}},
      {"kivra + text capture", ready(capture), kivra(capture), {}},
      {"kivra + scrollback + capture", ready(both), kivra(both), {}},
      {"libvterm plain", [] {}, peer(vterm_plain), {}},
      {"libvterm + 10,000-line sb_pushline ring", [] {}, peer(vterm_scrollback), {}},
  };
  if (!only.empty()) {
    std::erase_if(configs, [](const Config& c) { return c.name.find(only) == std::string::npos; });
    for (Config& c : configs) {
      for (int pass = 0; pass < passes; ++pass) {
        c.prepare();
        c.feed(stream.bytes);
      }
    }
    return;
  }
  for (Config& c : configs) c.feed(stream.bytes);  // warm-up
  for (int pass = 0; pass < passes; ++pass) {
    for (Config& c : configs) {
      c.prepare();
      const auto start = std::chrono::steady_clock::now();
      c.feed(stream.bytes);
      c.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  capture.finish();
  both.finish();
  std::printf("\n%s (%zu bytes, median of %d interleaved passes)\n", title, stream.bytes.size(), passes);
  std::printf("  %-42s %10s %12s  %s\n", "configuration", "MB/s", "vs plain", "target");
  const double kivra_plain = median(configs[0].seconds);
  const double vterm_plain_s = median(configs[4].seconds);
  for (size_t i = 0; i < configs.size(); ++i) {
    const double s = median(configs[i].seconds);
    const bool ours = i < 4;
    const double ratio = (ours ? kivra_plain : vterm_plain_s) / s;
    const char* target = !ours || i == 0 ? "-" : ratio >= kTarget ? "met (within 10%)" : "MISSED (within 10%)";
    std::printf("  %-42s %10.1f %11.1f%%  %s\n", configs[i].name.c_str(), static_cast<double>(stream.bytes.size()) / s / 1e6,
                ratio * 100, target);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int passes = 15;
  std::string folder;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--passes") == 0) passes = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  if (folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    folder = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  }
  run_stream("(a) plain text, CR LF, scrolling (Wyse 50)", plain_text(kPlainBytes), passes, folder);
  run_stream("(b) full-screen redraw (Wyse 50)", redraw(Dialect::Wyse50, kRedrawFrames), passes, folder);
  std::remove((folder + "/capture.txt").c_str());
  return 0;
}
