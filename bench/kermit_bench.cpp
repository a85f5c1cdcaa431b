// Kermit throughput next to C-Kermit, in one run, with 2048-byte packets stop-and-wait: a
// file moved between the terminal's engine on its real receive path (a Connection on a pty's
// slave, the receive ring, run_transfer) and C-Kermit, both ways, and C-Kermit to C-Kermit on
// the same kind of line. Each line is a socat pty hop on either side; with --relay the two
// sides are joined by line_relay paced at 115200 bit/s, else directly. Every run checks the
// received file's SHA-256. Prints bytes a second, the fraction of the line rate reached, and
// the ratio to C-Kermit. On the paced line it also prints what the relay carried: the bytes on
// the line for each byte of the file (both directions: prefixes, packet framing, answers), and
// the share of the time the line was busy with them. Their quotient is the fraction reached,
// so the two tell the protocol's cost from idle time (turnaround, waits). C-Kermit prefixes
// only the control characters a line is known to need ("cautious"); the terminal prefixes
// every one, so C-Kermit with every control prefixed is measured too, as the like for like.
//   kermit_bench [--relay PATH] [--mib N] [--paced-kib N] [--runs N]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "terminal/transfer/disk_file.h"
#include "terminal/transfer/frame/transfer_run.h"
#include "tests/support/transfer_test_support.h"
#include "tests/transfer_frame/frame_line.h"

namespace kivra::test {
namespace {

constexpr char kName[] = "payload.bin";
constexpr unsigned kPacket = 2048;
constexpr double kLineRate = 115200;  // bit/s; the relay counts 10 bits a byte

bool wait_for_path(const std::string& path) {
  struct stat info {};
  for (int i = 0; i < 500; ++i) {
    if (::stat(path.c_str(), &info) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The line between two tty paths: `near` and `far` are what the two programs open. The near
// side may instead be a pty master of ours (the terminal's line), handed to socat.
class BenchLine {
 public:
  BenchLine(const std::string& relay, int near_master) {
    const std::string join = relay.empty() ? dir_.file("far") : dir_.file("near-relay");
    if (near_master >= 0) {
      start({"socat", "FD:3", "pty,raw,echo=0,link=" + join}, {{near_master, 3}});
    } else {
      start({"socat", "pty,raw,echo=0,link=" + dir_.file("near"), "pty,raw,echo=0,link=" + join});
    }
    if (!relay.empty()) {
      start({"socat", "pty,raw,echo=0,link=" + dir_.file("far-relay"), "pty,raw,echo=0,link=" + dir_.file("far")});
      wait_for_path(dir_.file("near-relay"));
      wait_for_path(dir_.file("far-relay"));
      relay_ = std::make_unique<PeerProcess>(
          std::vector<std::string>{relay, "--a", dir_.file("near-relay"), "--b", dir_.file("far-relay"), "--rate", "115200"},
          dir_.path(), dir_.file("relay.log"));
    }
    ok_ = wait_for_path(dir_.file("far")) && (near_master >= 0 || wait_for_path(dir_.file("near")));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the relay has opened both ends
  }
  bool ok() const { return ok_; }
  std::string near() const { return dir_.file("near"); }
  std::string far() const { return dir_.file("far"); }

  // Ends the relay and gives the bytes it carried, both directions (0 without a relay).
  uint64_t stop_relay() {
    if (!relay_) return 0;
    relay_.reset();  // the relay reports on SIGTERM
    std::ifstream report(dir_.file("relay.log"));
    uint64_t total = 0;
    std::string direction;
    unsigned long long bytes = 0;
    while (report >> direction >> bytes) {
      if (direction == "a2b:" || direction == "b2a:") total += bytes;
      report.ignore(1 << 10, '\n');
    }
    return total;
  }

 private:
  void start(const std::vector<std::string>& argv, const std::vector<FdMap>& fds = {}) {
    processes_.push_back(std::make_unique<PeerProcess>(argv, dir_.path(), dir_.file("line.log"), fds));
  }
  ScratchDir dir_;
  std::vector<std::unique_ptr<PeerProcess>> processes_;
  std::unique_ptr<PeerProcess> relay_;
  bool ok_ = false;
};

// C-Kermit on `line`, stop-and-wait with 2048-byte packets, sending kName or receiving;
// `prefix_all`: every control character prefixed, as the terminal's engine sends them.
std::unique_ptr<PeerProcess> ckermit(const std::string& line, bool send, const ScratchDir& dir,
                                     bool prefix_all = false) {
  std::ofstream take(dir.file(send ? "send.ksc" : "receive.ksc"));
  take << "set line " << line << "\nset speed 115200\nset carrier-watch off\nset flow none\n"
       << "set exit hangup off\nset protocol kermit {} {} {}\nset file type binary\n"
       << "set file names literal\nset reliable off\nset streaming off\nset window 1\n"
       << (prefix_all ? "set prefixing all\n" : "") << "set receive packet-length " << kPacket << "\n"
       << (send ? std::string("send ") + kName : std::string("receive")) << "\nexit\n";
  take.close();
  return std::make_unique<PeerProcess>(
      std::vector<std::string>{"kermit", "-Y", "-q", "-C", std::string("take ") + dir.file(send ? "send.ksc" : "receive.ksc")},
      dir.path(), dir.file("kermit.log"));
}

// A Send-Init that reaches C-Kermit before it has opened its line is flushed, and the sender
// then waits its whole time-out: every sender starts once the receiver is up.
void wait_until_receiving() { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool same(const std::string& path, const std::vector<uint8_t>& data) {
  return sha256_hex(read_file(path)) == sha256_hex(data);
}

// One transfer: its seconds (-1 when it failed) and the bytes the relay carried.
struct Run {
  double seconds = -1;
  uint64_t wire = 0;
};

// The terminal's engine on its line, C-Kermit on the far end.
Run kivra_run(const std::string& relay, bool kivra_sends, const std::vector<uint8_t>& data) {
  TerminalLine line;
  ScratchDir far_dir, near_dir;
  if (!line.ok() || !write_file((kivra_sends ? near_dir : far_dir).file(kName), data)) return {};
  line.settings().KermitRcvSize = kPacket;
  line.settings().KermitSendSize = kPacket;
  BenchLine wire(relay, line.master());
  if (!wire.ok()) return {};
  TransferJob job;
  job.protocol = kProtocolKermit;
  job.direction = kivra_sends ? TransferDirection::Send : TransferDirection::Receive;
  job.download_folder = near_dir.path();
  std::string error;
  if (kivra_sends) job.sources.push_back(DiskFileSource::open(near_dir.file(kName), error));
  HookedProgress progress;
  auto peer = ckermit(wire.far(), !kivra_sends, far_dir);
  if (kivra_sends) wait_until_receiving();
  const auto start = std::chrono::steady_clock::now();
  // The transfer is over when C-Kermit ends: its last packet is acknowledged. (A receive then
  // waits a moment for a sender's optional finish packet; that tail is not counted.)
  int exit = -1;
  double seconds = -1;
  std::thread peer_end([&] {
    exit = peer->wait_exit();
    seconds = seconds_since(start);
  });
  const TransferOutcome outcome = run_transfer(line.context(), line.pump(), progress, job);
  peer_end.join();
  const uint64_t carried = wire.stop_relay();
  if (!outcome.ok || exit != 0) {
    std::fprintf(stderr, "kivra %s: %s (C-Kermit exit %d)\n", kivra_sends ? "send" : "receive", outcome.message.c_str(),
                 exit);
    return {};
  }
  if (!same((kivra_sends ? far_dir : near_dir).file(kName), data)) return {};
  return {seconds, carried};
}

Run ckermit_run(const std::string& relay, const std::vector<uint8_t>& data, bool prefix_all) {
  ScratchDir from, to;
  if (!write_file(from.file(kName), data)) return {};
  BenchLine wire(relay, -1);
  if (!wire.ok()) return {};
  auto receiver = ckermit(wire.far(), false, to);
  wait_until_receiving();
  const auto start = std::chrono::steady_clock::now();
  auto sender = ckermit(wire.near(), true, from, prefix_all);
  const int received = receiver->wait_exit();
  const double seconds = seconds_since(start);
  sender->wait_exit(10000);
  const uint64_t carried = wire.stop_relay();
  if (received != 0 || !same(to.file(kName), data)) return {};
  return {seconds, carried};
}

// The run with the median time (a failed run counts as the shortest).
Run median(std::vector<Run> v) {
  std::sort(v.begin(), v.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  return v.empty() ? Run{} : v[v.size() / 2];
}

// Printable bytes only (no prefixing), as a text file is.
std::vector<uint8_t> text_bytes(size_t size) {
  std::vector<uint8_t> data = random_bytes(size, 4044);
  for (uint8_t& b : data) b = static_cast<uint8_t>(' ' + 1 + b % 90);
  return data;
}

int failures = 0;  // runs that failed, over all measurements

// What a run on the paced line shows: the fraction of the line rate reached, the line's bytes
// per file byte, and the share of the time the line was busy.
struct LineUse {
  double fraction, expansion, busy;
};
LineUse line_use(const Run& run, size_t file_bytes) {
  const double line_bytes_per_s = kLineRate / 10;
  const double bytes = static_cast<double>(file_bytes);
  return {bytes / run.seconds / line_bytes_per_s, static_cast<double>(run.wire) / bytes,
          static_cast<double>(run.wire) / line_bytes_per_s / run.seconds};
}
void print_line_use(const char* who, const LineUse& u) {
  std::printf("  %s %5.1f%% (%.3f B/B, busy %5.1f%%)", who, 100 * u.fraction, u.expansion, 100 * u.busy);
}

void measure(const char* line_name, const std::string& relay, const char* kind, const std::vector<uint8_t>& data,
             int runs, bool paced) {
  std::vector<Run> down, up, peer, peer_all;
  for (int r = 0; r < runs; ++r) {
    down.push_back(kivra_run(relay, false, data));
    up.push_back(kivra_run(relay, true, data));
    peer.push_back(ckermit_run(relay, data, false));
    if (paced) peer_all.push_back(ckermit_run(relay, data, true));
  }
  for (const auto& v : {down, up, peer, peer_all})
    failures += static_cast<int>(std::count_if(v.begin(), v.end(), [](const Run& r) { return r.seconds < 0; }));
  const double bytes = static_cast<double>(data.size());
  const Run ck = median(peer);
  for (const auto& [direction, times] : {std::pair{"receive", down}, std::pair{"send", up}}) {
    const Run kv = median(times);
    std::printf("%-6s %-7s %7zu KiB %-8s %10.0f B/s %10.0f B/s %6.2fx", line_name, kind, data.size() >> 10, direction,
                bytes / kv.seconds, bytes / ck.seconds, ck.seconds / kv.seconds);
    if (paced) {
      print_line_use("of line: kivra", line_use(kv, data.size()));
      print_line_use("C-Kermit", line_use(ck, data.size()));
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  if (paced) {
    std::printf("%-6s %-7s %7zu KiB C-Kermit to C-Kermit, every control character prefixed:", line_name, kind,
                data.size() >> 10);
    print_line_use("", line_use(median(peer_all), data.size()));
    std::printf("\n");
  }
}

int run(int argc, char** argv) {
  std::string relay;
  size_t mib = 4;
  size_t paced_kib = 64;  // about 6 s a run at 115200 bit/s
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--relay") == 0) relay = std::filesystem::absolute(argv[i + 1]).string();
    if (std::strcmp(argv[i], "--mib") == 0) mib = static_cast<size_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--paced-kib") == 0) paced_kib = static_cast<size_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  std::printf("Kermit, %u-byte packets, window 1; median of %d runs (interleaved); kivra next to C-Kermit to C-Kermit\n",
              kPacket, runs);
  std::printf("On the 115200 bit/s line: the share of the line rate reached, (line bytes per file byte, time the\n"
              "line was busy); the share reached is the busy time divided by the line bytes per file byte.\n");
  std::printf("%-6s %-7s %11s %-8s %14s %14s %7s\n", "line", "data", "size", "kivra", "kivra", "C-Kermit", "ratio");
  measure("pty", "", "binary", random_bytes(mib << 20, 4043), runs, false);
  measure("pty", "", "text", text_bytes(mib << 20), runs, false);
  if (relay.empty()) {
    std::printf("(no --relay: the 115200 bit/s line is not measured)\n");
  } else {
    measure("115200", relay, "binary", random_bytes(paced_kib << 10, 4043), runs, true);
    measure("115200", relay, "text", text_bytes(paced_kib << 10), runs, true);
  }
  if (failures > 0) std::printf("%d runs failed (a failed run counts as negative time)\n", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kivra::test

int main(int argc, char** argv) { return kivra::test::run(argc, argv); }
