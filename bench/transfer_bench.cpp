// Transfer throughput next to lrzsz, in one run: a file moved over a pty pair between the
// terminal's engine on its real receive path (a Connection on the pty's slave, the receive
// ring, run_transfer) and an lrzsz program on the master, both ways, and lrzsz to lrzsz on the
// same kind of line (sender on the master, receiver on the slave, each behind socat). Every run checks the
// received file's SHA-256. Prints MB/s (10^6 bytes a second) and the ratio to lrzsz.
//   transfer_bench [--mib N] [--xy-mib N] [--runs N] [--only PROTOCOL]
//   (ZMODEM: 32 MiB; YMODEM, XMODEM-1K: 8 MiB; --only zmodem, ymodem or xmodem-1k)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/transfer/disk_file.h"
#include "terminal/transfer/frame/transfer_choices.h"
#include "terminal/transfer/frame/transfer_run.h"
#include "tests/transfer/transfer_test_support.h"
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

// The engine on the terminal's line, lrzsz on the far end. The seconds, or -1 on failure.
double kivra_run(const Protocol& p, bool kivra_sends, const std::vector<uint8_t>& data) {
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
  const auto start = std::chrono::steady_clock::now();
  if (!line.attach_program(kivra_sends ? p.lrzsz_receive : p.lrzsz_send, far_dir.path())) return -1;
  const TransferOutcome outcome = run_transfer(line.context(), line.pump(), progress, job);
  const int peer = line.wait_program();
  const double seconds = seconds_since(start);
  if (!outcome.ok || peer != 0) {
    std::fprintf(stderr, "%s %s: %s (peer exit %d)\n", p.name, kivra_sends ? "upload" : "download",
                 outcome.message.c_str(), peer);
    return -1;
  }
  return arrived_whole((kivra_sends ? far_dir : near_dir).file(kName), data) ? seconds : -1;
}

// lrzsz on both ends of a pty pair, each behind socat on a socketpair (a program that has
// the tty itself sets IXON on it, and the tty then eats XON and XOFF from XMODEM data).
double lrzsz_run(const Protocol& p, const std::vector<uint8_t>& data) {
  ScratchDir from, to;
  if (!write_file(from.file(kName), data)) return -1;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) return -1;
  PtyChannel slave(name);  // raw before either program starts
  const int slave_fd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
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

int run(int argc, char** argv) {
  size_t mib = 32;
  size_t xy_mib = 8;  // the acknowledged protocols are slow enough that 8 MiB measure them well
  int runs = 3;
  const char* only = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mib") == 0) mib = static_cast<size_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--xy-mib") == 0) xy_mib = static_cast<size_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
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
  if (failures > 0) std::printf("%d runs failed (a failed run counts as negative time)\n", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kivra::test

int main(int argc, char** argv) { return kivra::test::run(argc, argv); }
