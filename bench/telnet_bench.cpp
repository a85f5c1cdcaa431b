// Throughput of a burst of host output into the terminal's data path: over Telnet on loopback
// (TelnetClient: receiver thread, post, read through the Telnet layer) next to the same burst
// over a pty pair read the same way (the same receiver shape: poll, post, read until empty).
// Not a test; prints both figures side by side.
//
// Build from the source folder, after building kivra_telnet in BUILD (a Release build), as one
// command line:
//   g++ -std=c++20 -O2 -I. bench/telnet_bench.cpp -o telnet_bench
//       BUILD/terminal/connection/telnet/libkivra_telnet.a BUILD/platform/libkivra_platform.a
//       BUILD/common/libkivra_common.a -lpthread
// Run: ./telnet_bench [MiB] [rounds]   (defaults 64 and 5)
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "terminal/connection/telnet/telnet_client.h"
#include "terminal/connection/telnet/telnet_receiver.h"

using namespace kivra;

namespace {

// Joins the receiver's posting thread to the measuring thread. Data posts are counted rather than
// flagged, so posts that arrive before the measuring thread waits are not lost; host resolution is
// a flag that stays set.
class Window final : public Poster {
 public:
  void post(UserMessage message, intptr_t, intptr_t) override {
    std::lock_guard lock(mutex_);
    if (message == UserMessage::DataArrived) ++data_;
    if (message == UserMessage::HostResolved) resolved_ = true;
    changed_.notify_all();
  }
  void post_error_text(std::u16string) override {}
  // Waits for a data post (or the host resolved); false after 10 s of nothing.
  bool wait_data() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return data_ > 0; })) return false;
    // Each successful wait consumes one post: two posts made before the first wait satisfy two
    // waits. posts_ therefore counts posts taken, not posts made.
    --data_;
    ++posts_;
    return true;
  }
  bool wait_resolved() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return resolved_; });
  }
  long posts() const { return posts_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int data_ = 0;
  long posts_ = 0;
  bool resolved_ = false;
};

// Host output as a terminal sees it: lines of text ending in CR LF.
std::vector<uint8_t> burst(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    // A line is 81 bytes: 79 printable characters, then CR at index 79 and LF at index 80.
    const size_t column = i % 81;
    bytes[i] = column == 79 ? '\r' : column == 80 ? '\n' : static_cast<uint8_t>(' ' + (i * 7) % 95);
  }
  return bytes;
}

// Runs on the host thread and copes with partial writes. Any error but EINTR or EAGAIN ends it
// silently; the reader then comes up short, and its byte count marks the run as failed.
void write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 1 << 20));
    if (n > 0) done += static_cast<size_t>(n);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return;
    if (n < 0 && errno == EAGAIN) {
      pollfd out{fd, POLLOUT, 0};
      poll(&out, 1, 1000);
    }
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ok starts false, so a run that returns early during setup counts as failed.
struct Figure {
  double seconds = 0;
  long posts = 0;
  bool ok = false;
};

// Sets up listener and client on one thread, then times only the burst. The kernel completes the
// connection from the listen backlog, which is why connect() can come before accept4().
Figure run_telnet(const std::vector<uint8_t>& data) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener, 1);
  // The port was bound as 0, so the kernel picked a free one; this reads it back for the client's
  // address.
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  Window window;
  TelnetClient client(window);
  TelnetOpenSettings settings;
  settings.host_address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  settings.terminal_type_name = "WYSE-50";
  client.open(settings);
  Figure figure;
  if (!window.wait_resolved() || !client.connect().connected) return figure;
  const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  std::vector<uint8_t> buffer(kTelnetReceiveSize);
  size_t got = 0;
  const auto start = std::chrono::steady_clock::now();
  // Writing needs its own thread: a burst larger than the socket buffers blocks the writer until
  // this thread reads.
  std::thread host([&] { write_all(peer, data); });
  // Ends when the whole burst has arrived or no post comes for 10 s. A post may cover many reads,
  // so the inner loop reads until nothing is left.
  while (got < data.size() && window.wait_data()) {
    size_t n = 0;
    while ((n = client.read(buffer.data(), buffer.size(), false)) > 0) got += n;
  }
  // Taken before the join, so winding down the host thread is not timed.
  figure.seconds = seconds_since(start);
  figure.posts = window.posts();
  figure.ok = got == data.size();
  host.join();
  client.close();
  ::close(peer);
  ::close(listener);
  return figure;
}

// Same loop as run_telnet, but it reads the descriptor directly, with no Telnet layer between.
Figure run_pty(const std::vector<uint8_t>& data) {
  Figure figure;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return figure;
  // O_NONBLOCK makes read return -1 once the slave is empty, which ends the inner loop; a blocking
  // read would hang there.
  const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios raw{};
  tcgetattr(slave, &raw);
  // Raw mode must be set before data flows. Otherwise the tty would echo the burst back to the
  // master, translate CR and hold input until a line is complete.
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  Window window;
  TelnetReceiver receiver(window, monotonic_ms);
  receiver.start(slave);
  std::vector<uint8_t> buffer(kTelnetReceiveSize);
  size_t got = 0;
  const auto start = std::chrono::steady_clock::now();
  std::thread host([&] { write_all(master, data); });
  while (got < data.size() && window.wait_data()) {
    ssize_t n = 0;
    while ((n = ::read(slave, buffer.data(), buffer.size())) > 0) got += static_cast<size_t>(n);
    // Called after the slave has been read empty, once for each post taken.
    receiver.rearm_read();
  }
  figure.seconds = seconds_since(start);
  figure.posts = window.posts();
  figure.ok = got == data.size();
  host.join();
  // The receiver is stopped while the slave is still open, so it never works on a closed
  // descriptor.
  receiver.stop();
  ::close(slave);
  ::close(master);
  return figure;
}

// Takes a copy, so the caller's order survives the sort. An even count gives the upper middle
// value: index 2 of 4. The list must not be empty, which main ensures with at least one round.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Zero, negative or non-numeric arguments become 1.
  const size_t mib = argc > 1 ? std::max(1, atoi(argv[1])) : 64;
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  const std::vector<uint8_t> data = burst(mib << 20);
  std::vector<double> telnet, pty;
  long telnet_posts = 0, pty_posts = 0;
  for (int i = 0; i < rounds; ++i) {
    // Both paths run in every round on the same data, so a slow spell of the machine tends to
    // touch both figures.
    const Figure t = run_telnet(data);
    const Figure p = run_pty(data);
    if (!t.ok || !p.ok) {
      std::fprintf(stderr, "round %d: burst incomplete (telnet %d, pty %d)\n", i, t.ok, p.ok);
      return 1;
    }
    // MB here is 10^6 bytes while the burst is sized in MiB: 64 MiB is 67,108,864 bytes, so 0.5 s
    // gives 134.2 MB/s.
    telnet.push_back(static_cast<double>(data.size()) / t.seconds / 1e6);
    pty.push_back(static_cast<double>(data.size()) / p.seconds / 1e6);
    // Overwritten each round, so the printed post counts belong to the last round, not to the
    // median one.
    telnet_posts = t.posts;
    pty_posts = p.posts;
  }
  std::printf("%zu MiB burst, %d rounds, median (best)\n", mib, rounds);
  std::printf("  telnet loopback: %8.1f MB/s (%8.1f)  %ld posts\n", median(telnet),
              *std::max_element(telnet.begin(), telnet.end()), telnet_posts);
  std::printf("  pty pair:        %8.1f MB/s (%8.1f)  %ld posts\n", median(pty), *std::max_element(pty.begin(), pty.end()),
              pty_posts);
  // Above 1 means Telnet moved the burst faster than the pty pair.
  std::printf("  telnet / pty:    %8.2f\n", median(telnet) / median(pty));
  return 0;
}
