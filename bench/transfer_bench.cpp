// Transfer throughput next to lrzsz, in one run: a file moved over a pty pair between the
// terminal's engine on its real receive path (a Connection on the pty's slave, the receive
// ring, run_transfer) and an lrzsz program on the master, both ways, and lrzsz to lrzsz on the
// same kind of line (sender on the master, receiver on the slave, each behind socat). Then
// ZMODEM again through a serial line paced at 115200 bit/s (the tests' line relay between two
// pty pairs), where what counts is the share of the line's 11520 bytes a second each pairing
// uses. Every run checks the received file's SHA-256. Prints MB/s (10^6 bytes a second) and
// the ratio to lrzsz.
//   transfer_bench [--mib N] [--xy-mib N] [--runs N] [--paced-kib N] [--paced-runs N] [--only PROTOCOL]
//   (ZMODEM: 32 MiB; YMODEM, XMODEM-1K: 8 MiB; paced: 256 KiB once, 0 KiB leaves it out;
//    --only zmodem, ymodem, xmodem-1k or paced)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "terminal/transfer/disk_file.h"
#include "terminal/transfer/frame/transfer_choices.h"
#include "terminal/transfer/frame/transfer_run.h"
#include "tests/support/transfer_test_support.h"
#include "tests/transfer_frame/frame_line.h"

namespace kivra::test {
namespace {

constexpr char kName[] = "payload.bin";

struct Protocol {
  const char* name;
  int id;
  std::vector<std::string> lrzsz_send;
  std::vector<std::string> lrzsz_receive;
};

const Protocol kProtocols[] = {
    {"zmodem", kProtocolZmodem, {"sz", "-q", "-b", kName}, {"rz", "-q", "-b", "-y"}},
    {"ymodem", kProtocolYmodem, {"sb", "-k", "-q", kName}, {"rb", "-q", "-y"}},
    {"xmodem-1k", kProtocolXmodem1K, {"sx", "-k", "-q", kName}, {"rx", "-c", "-q", kName}},
};

constexpr char kPacedRate[] = "115200";
constexpr double kPacedBytesPerSecond = 115200.0 / 10;  // start, 8 data bits, stop

std::string line_relay() { return std::string(KIVRA_BINARY_DIR) + "/tests/support/line_relay"; }

struct Pty {
  int master = -1;
  std::string slave;
};

Pty open_pty() {
  Pty pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  if (pty.master >= 0 && grantpt(pty.master) == 0 && unlockpt(pty.master) == 0 &&
      ptsname_r(pty.master, name, sizeof name) == 0)
    pty.slave = name;
  return pty;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The received file matches (XMODEM may add up to a block of padding).
bool arrived_whole(const std::string& path, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> got = read_file(path);
  if (got.size() < data.size() || got.size() > data.size() + 1024) return false;
  got.resize(data.size());
  return sha256_hex(got) == sha256_hex(data);
}

// The engine on the terminal's line, lrzsz on the far end; when paced, the line relay sits
// between the terminal's pty and lrzsz's. The seconds, or -1 on failure.
double kivra_run(const Protocol& p, bool kivra_sends, const std::vector<uint8_t>& data, bool paced = false) {
  TerminalLine line;
  ScratchDir far_dir, near_dir;
  if (!line.ok() || !write_file((kivra_sends ? near_dir : far_dir).file(kName), data)) return -1;
  TransferJob job;
  job.protocol = p.id;
  job.direction = kivra_sends ? TransferDirection::Send : TransferDirection::Receive;
  job.download_folder = near_dir.path();
  std::string error;
  if (kivra_sends) {
    job.sources.push_back(DiskFileSource::open(near_dir.file(kName), error));
  } else if (!sender_names_files(p.id)) {
    job.chosen_file = open_chosen_file(near_dir.file(kName), error);
  }
  HookedProgress progress;
  const std::vector<std::string>& peer_argv = kivra_sends ? p.lrzsz_receive : p.lrzsz_send;
  Pty far;
  std::unique_ptr<PtyChannel> far_slave;  // raw, and held open, before anything reaches it
  std::unique_ptr<PeerProcess> socat, program;
  if (paced) {
    far = open_pty();
    if (far.slave.empty()) return -1;
    far_slave = std::make_unique<PtyChannel>(far.slave);
  }
  const auto start = std::chrono::steady_clock::now();
  if (paced) {
    if (!line.attach_program({line_relay(), "--a", "-", "--b", far.slave, "--rate", kPacedRate}, near_dir.path()))
      return -1;
    run_on_master(far.master, peer_argv, far_dir.path(), far_dir.file("peer.log"), socat, program);
  } else if (!line.attach_program(peer_argv, far_dir.path())) {
    return -1;
  }
  const TransferOutcome outcome = run_transfer(line.context(), line.pump(), progress, job);
  const int peer = paced ? (program ? program->wait_exit() : -1) : line.wait_program();
  const double seconds = seconds_since(start);
  if (!outcome.ok || peer != 0) {
    std::fprintf(stderr, "%s %s: %s (peer exit %d)\n", p.name, kivra_sends ? "upload" : "download",
                 outcome.message.c_str(), peer);
    return -1;
  }
  return arrived_whole((kivra_sends ? far_dir : near_dir).file(kName), data) ? seconds : -1;
}

// lrzsz on both ends of a pty pair, each behind socat on a socketpair (a program that has
// the tty itself sets IXON on it, and the tty then eats XON and XOFF from XMODEM data); when
// paced, on two pty pairs with the line relay between them.
double lrzsz_run(const Protocol& p, const std::vector<uint8_t>& data, bool paced = false) {
  ScratchDir from, to;
  if (!write_file(from.file(kName), data)) return -1;
  if (paced) {
    const auto start = std::chrono::steady_clock::now();
    RelayedLine line({"--rate", kPacedRate}, p.lrzsz_receive, p.lrzsz_send, to.path(), from.path(), to.path());
    if (!line.ok()) return -1;
    const int received = line.wait_exit(0);
    const double seconds = seconds_since(start);
    line.wait_exit(1, 10000);
    if (received != 0) return -1;
    return arrived_whole(to.file(kName), data) ? seconds : -1;
  }
  const Pty pty = open_pty();
  if (pty.slave.empty()) return -1;
  const int master = pty.master;
  PtyChannel slave(pty.slave);  // raw before either program starts
  const int slave_fd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<PeerProcess> relays[2], receiver, sender;
  run_on_master(slave_fd, p.lrzsz_receive, to.path(), to.file("receiver.log"), relays[0], receiver);
  run_on_master(master, p.lrzsz_send, from.path(), from.file("sender.log"), relays[1], sender);
  const int received = receiver ? receiver->wait_exit() : -1;
  const double seconds = seconds_since(start);
  if (sender) sender->wait_exit(10000);
  if (received != 0) return -1;
  return arrived_whole(to.file(kName), data) ? seconds : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// ZMODEM through the paced line: each pairing's share of the line, and the difference to
// lrzsz's own share in points of the line. The failures.
int paced_runs(const Protocol& p, size_t kib, int runs) {
  const std::vector<uint8_t> data = random_bytes(kib << 10, 2020);
  std::vector<double> down, up, peer;
  for (int r = 0; r < runs; ++r) {
    down.push_back(kivra_run(p, false, data, true));
    up.push_back(kivra_run(p, true, data, true));
    peer.push_back(lrzsz_run(p, data, true));
  }
  int failures = 0;
  for (const auto& v : {down, up, peer})
    failures += static_cast<int>(std::count_if(v.begin(), v.end(), [](double s) { return s < 0; }));
  const auto share = [&](double seconds) { return 100.0 * static_cast<double>(data.size()) / seconds / kPacedBytesPerSecond; };
  const double lrzsz = share(median(peer));
  std::printf("\nthrough a line paced at %s bit/s, %zu KiB, median of %d runs; share of the line's bytes\n",
              kPacedRate, kib, runs);
  std::printf("%-10s %-9s %12s %12s %10s\n", "protocol", "direction", "kivra %", "lrzsz %", "points");
  for (const auto& [direction, times] : {std::pair{"download", down}, std::pair{"upload", up}}) {
    const double kivra = share(median(times));
    std::printf("%-10s %-9s %12.2f %12.2f %+10.2f\n", p.name, direction, kivra, lrzsz, kivra - lrzsz);
  }
  return failures;
}

int run(int argc, char** argv) {
  size_t mib = 32;
  size_t xy_mib = 8;  // the acknowledged protocols are slow enough that 8 MiB measure them well
  size_t paced_kib = 256;  // about 23 s a transfer at 115200 bit/s
  int paced_runs_wanted = 1;  // the paced line gives the same time to within milliseconds
  int runs = 3;
  const char* only = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mib") == 0) mib = static_cast<size_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--xy-mib") == 0) xy_mib = static_cast<size_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--paced-runs") == 0) paced_runs_wanted = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--paced-kib") == 0) paced_kib = static_cast<size_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  std::printf("over a pty pair, median of %d runs (interleaved); MB/s = 10^6 bytes/s\n", runs);
  std::printf("%-10s %4s %-9s %12s %12s %8s\n", "protocol", "MiB", "direction", "kivra MB/s", "lrzsz MB/s", "ratio");
  int failures = 0;
  for (const Protocol& p : kProtocols) {
    if (only != nullptr && std::strcmp(only, p.name) != 0) continue;
    const size_t size = p.id == kProtocolZmodem ? mib : xy_mib;
    const std::vector<uint8_t> data = random_bytes(size << 20, 2020);
    const double mb = static_cast<double>(data.size()) / 1e6;
    std::vector<double> down, up, peer;
    for (int r = 0; r < runs; ++r) {
      down.push_back(kivra_run(p, false, data));
      up.push_back(kivra_run(p, true, data));
      peer.push_back(lrzsz_run(p, data));
    }
    for (const auto& v : {down, up, peer})
      failures += static_cast<int>(std::count_if(v.begin(), v.end(), [](double s) { return s < 0; }));
    const double lrzsz = mb / median(peer);
    for (const auto& [direction, times] : {std::pair{"download", down}, std::pair{"upload", up}}) {
      const double kivra = mb / median(times);
      std::printf("%-10s %4zu %-9s %12.1f %12.1f %7.2fx\n", p.name, size, direction, kivra, lrzsz, kivra / lrzsz);
    }
  }
  if (paced_kib > 0 && (only == nullptr || std::strcmp(only, "paced") == 0))
    failures += paced_runs(kProtocols[0], paced_kib, paced_runs_wanted);
  if (failures > 0) std::printf("%d runs failed (a failed run counts as negative time)\n", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kivra::test

int main(int argc, char** argv) { return kivra::test::run(argc, argv); }
