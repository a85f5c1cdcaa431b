/*
 * Gives transfer engines something to talk to and records what they did. SimulatedLine joins two
 * engines on two threads, which take strict turns over in-memory queues and a simulated clock.
 * ScriptedChannel serves one engine from prepared bytes and a reaction to its writes. PtyChannel
 * reaches real programs started by PeerProcess, with socat carrying bytes between the pty master
 * and the program; RelayedLine puts a line_relay process between two such ends. In-memory sources,
 * sinks and a progress recorder take the place of files and a user interface.
 */
#include "tests/support/transfer_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/clock.h"

// Handed to posix_spawnp, so child processes inherit the test's environment.
extern char** environ;

namespace kivra::test {

namespace {

// splitmix64: small, fast and the same on every platform.
uint64_t next_random(uint64_t& state) {
  // The state advances on each call, so the same seed replays the same sequence.
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits, which a double holds exactly, and scales them into 0 up to but not
// including 1. A rate of 1.0 therefore matches on each draw, and a rate of 0 on none.
double unit_random(uint64_t& state) { return static_cast<double>(next_random(state) >> 11) * 0x1.0p-53; }

// Simulated time past which a read reports the line closed: an engine that loops for ever
// on its time-outs ends instead of hanging the test.
constexpr int64_t kSimulatedGuardMs = 7LL * 24 * 3600 * 1000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// SimulatedLine

namespace {

// One way of the line: the fault settings, the bytes that got through them, and the records of
// what was written.
struct Direction {
  std::deque<uint8_t> inbox;  // delivered to the receiving end, not yet read
  LineFaults faults;
  uint64_t random_state = 0;
  LineStats stats;
  // Bytes as the writer gave them, before any fault.
  std::vector<uint8_t> log;
  bool hung_up = false;

  // Stream index below which random faults are held back.
  uint64_t clean_until = 0;  // spacing after the last fault

  FaultAction decide(uint64_t index, uint8_t byte) {
    // A filter replaces the random faults entirely: the rates, the byte window and the spacing are
    // not looked at.
    if (faults.filter) return faults.filter(index, byte);
    const double r = unit_random(random_state);  // drawn for every byte: faults depend on the index only
    if (index < faults.first_byte || index >= faults.last_byte || index < clean_until) return FaultAction::Pass;
    FaultAction action = FaultAction::Pass;
    // One draw is compared with stacked ranges. With corrupt 0.01, drop 0.02 and duplicate 0.03, a
    // draw of 0.005 corrupts, 0.025 drops, 0.05 duplicates and 0.5 passes.
    if (r < faults.corrupt) {
      action = FaultAction::Corrupt;
    } else if (r < faults.corrupt + faults.drop) {
      action = FaultAction::Drop;
    } else if (r < faults.corrupt + faults.drop + faults.duplicate) {
      action = FaultAction::Duplicate;
    }
    // A fault at index 10 with spacing 5 sets this to 16: bytes 11 to 15 pass, and 16 is the first
    // that may be hit again.
    if (action != FaultAction::Pass) clean_until = index + 1 + faults.spacing;
    return action;
  }
};

// Runnable does not mean running, since an end also needs the turn. Waiting means parked in
// read_byte with a deadline. Finished ends are not scheduled again.
enum class EndState { Runnable, Waiting, Finished };

}  // namespace

// Exactly one end runs at a time: the one holding the turn. It keeps the turn until it waits
// in read_byte with nothing to read, or finishes; then the other end runs if it has something
// to do, and otherwise the clock jumps to the earliest deadline. So a run is the same on
// every machine: it depends on the engines and the seeds only.
struct SimulatedLine::Shared {
  // Guards every field below; the threads of both ends and the test's own calls go through it.
  std::mutex mutex;
  std::condition_variable changed;
  // Simulated milliseconds. Moves only in schedule(), when neither end has anything to do.
  int64_t now = 0;
  Direction direction[2];  // direction e is written by end e
  EndState state[2] = {EndState::Runnable, EndState::Runnable};
  int turn = 0;
  // Read only while that end is Waiting.
  int64_t deadline[2] = {0, 0};
  bool cancelled[2] = {false, false};
  // The largest value stands for no limit. A limit of 0 cancels before the first byte.
  uint64_t cancel_after[2] = {UINT64_MAX, UINT64_MAX};
  uint64_t received[2] = {0, 0};

  bool cancel_set(int end) const { return cancelled[end] || received[end] >= cancel_after[end]; }
  // What can end a wait without moving the clock. An end reads the direction that the other end
  // writes, hence 1 - end.
  bool has_news(int end) const {
    const Direction& in = direction[1 - end];
    return !in.inbox.empty() || in.hung_up || cancel_set(end);
  }

  // Waits (guarded against hangs) until `end` holds the turn.
  bool acquire(std::unique_lock<std::mutex>& lock, int end) {
    // Measured in real time, unlike the line's own time-outs. Both conditions are needed, because
    // the turn can stay with an end that has finished.
    return changed.wait_for(lock, std::chrono::milliseconds(kTransferGuardMs),
                            [&] { return turn == end && state[end] == EndState::Runnable; });
  }

  // The turn holder stopped: the other end first, so an answer comes before a time-out.
  void schedule() {
    const int order[2] = {1 - turn, turn};
    int next = -1;
    for (int e : order) {
      if (state[e] == EndState::Runnable || (state[e] == EndState::Waiting && has_news(e))) {
        next = e;
        break;
      }
    }
    if (next < 0) {
      // Nobody can go on, so time passes. With now at 100, the other end due at 400 and this one
      // at 250, the clock jumps to 250 and this end gets its time-out. On a tie the other end goes
      // first.
      int64_t earliest = INT64_MAX;
      for (int e : order) {
        if (state[e] == EndState::Waiting && deadline[e] < earliest) {
          earliest = deadline[e];
          next = e;
        }
      }
      if (next < 0) return;  // both finished
      now = std::max(now, earliest);
    }
    // acquire() tests state and turn together, so both are set before the waiters are woken.
    state[next] = EndState::Runnable;
    turn = next;
    changed.notify_all();
  }

  // Gives the next byte or a kRead code. Each pass looks at cancel, data, hang-up and deadline in
  // that order, so a byte that is already there wins over an expired deadline.
  int read_byte(int end, int64_t timeout_ms) {
    std::unique_lock lock(mutex);
    if (!acquire(lock, end)) return kReadLineClosed;
    const int64_t until = now + std::max<int64_t>(0, timeout_ms);
    Direction& in = direction[1 - end];
    for (;;) {
      if (cancel_set(end)) return kReadCancelled;
      if (!in.inbox.empty()) {
        const uint8_t byte = in.inbox.front();
        in.inbox.pop_front();
        ++received[end];
        return byte;
      }
      // Looked at after the inbox, so bytes written before a hang-up are still delivered.
      if (in.hung_up || now >= kSimulatedGuardMs) return kReadLineClosed;
      // A time-out of 0 returns here at once and keeps the turn, so the other end gets no chance
      // to answer.
      if (now >= until) return kReadTimeout;
      // schedule() reads both the state and the deadline, so they are set before the call. It may
      // hand the turn straight back, and then acquire() returns without waiting.
      state[end] = EndState::Waiting;
      deadline[end] = until;
      schedule();
      if (!acquire(lock, end)) return kReadLineClosed;
    }
  }

  // What `end` may read now without a wait, moved into `held` (counted as received, up to a
  // cancel_after_received limit); nothing once Cancel is set.
  void take_waiting(int end, std::vector<uint8_t>& held) {
    held.clear();
    std::unique_lock lock(mutex);
    if (!acquire(lock, end) || cancel_set(end)) return;
    std::deque<uint8_t>& inbox = direction[1 - end].inbox;
    // Cannot wrap, because cancel_set() was false and so received is below the limit. With a limit
    // of 100, 90 received and 50 waiting, 10 bytes are taken and Cancel is set from then on.
    const uint64_t allowed = cancel_after[end] - received[end];
    const size_t count = static_cast<size_t>(std::min<uint64_t>({inbox.size(), allowed, kTakeAtMost}));
    held.assign(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(count));
    inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(count));
    received[end] += count;
  }
  static constexpr uint64_t kTakeAtMost = 16384;

  // The writer keeps the turn, so the other end sees these bytes only once the writer waits or
  // finishes.
  void write(int end, const uint8_t* data, size_t size) {
    std::unique_lock lock(mutex);
    acquire(lock, end);
    Direction& out = direction[end];
    for (size_t i = 0; i < size; ++i) {
      // Counts bytes as written, so dropped and doubled bytes do not shift the index that faults
      // are decided on.
      const uint64_t index = out.stats.written++;
      out.log.push_back(data[i]);
      switch (out.decide(index, data[i])) {
        case FaultAction::Pass:
          out.inbox.push_back(data[i]);
          break;
        case FaultAction::Drop:
          ++out.stats.dropped;
          break;
        case FaultAction::Corrupt:
          ++out.stats.corrupted;
          // The mask lies between 1 and 255 and is never 0, so the byte always changes. A
          // remainder of 0 gives mask 1 and turns 0x41 into 0x40.
          out.inbox.push_back(static_cast<uint8_t>(data[i] ^ (1 + next_random(out.random_state) % 255)));
          break;
        case FaultAction::Duplicate:
          ++out.stats.duplicated;
          out.inbox.push_back(data[i]);
          out.inbox.push_back(data[i]);
          break;
      }
    }
  }
};

// Bytes taken by received() are held here and handed out before the line's next ones.
class SimulatedLine::End final : public TransferChannel {
 public:
  End(Shared& shared, int index) : shared_(shared), index_(index) {}
  int read_byte(int64_t timeout_ms) override {
    // Held bytes were counted as received when they were taken, so they are handed out first and
    // without a look at Cancel.
    if (next_ < held_.size()) return held_[next_++];
    return shared_.read_byte(index_, timeout_ms);
  }
  std::span<const uint8_t> received() override {
    // Refills only when everything held has been used, so repeated calls without skip() show the
    // same bytes. A refill or a purge invalidates a span given out earlier.
    if (next_ == held_.size()) {
      shared_.take_waiting(index_, held_);
      next_ = 0;
    }
    return std::span<const uint8_t>(held_).subspan(next_);
  }
  // Limited to the held bytes; the line's inbox is not touched.
  void skip(size_t count) override { next_ += std::min(count, held_.size() - next_); }
  void write(const uint8_t* data, size_t size) override { shared_.write(index_, data, size); }
  // write() puts bytes straight into the other end's inbox, so nothing is ever queued for sending.
  size_t output_pending() override { return 0; }
  // Input can sit in two places, here and in the line's inbox, and both are emptied. Bytes the
  // other end writes later still arrive.
  void purge_input() override {
    held_.clear();
    next_ = 0;
    std::unique_lock lock(shared_.mutex);
    shared_.acquire(lock, index_);
    shared_.direction[1 - index_].inbox.clear();
  }
  // Waits for the turn first, so the question is answered at a point fixed by the simulated order
  // and not by thread timing.
  bool cancel_requested() override {
    std::unique_lock lock(shared_.mutex);
    shared_.acquire(lock, index_);
    return shared_.cancel_set(index_);
  }
  int64_t now_ms() override {
    std::unique_lock lock(shared_.mutex);
    shared_.acquire(lock, index_);
    return shared_.now;
  }

 private:
  Shared& shared_;
  int index_;
  std::vector<uint8_t> held_;
  size_t next_ = 0;
};

SimulatedLine::SimulatedLine(LineFaults a_to_b, LineFaults b_to_a) : shared_(std::make_unique<Shared>()) {
  shared_->direction[0].faults = std::move(a_to_b);
  shared_->direction[1].faults = std::move(b_to_a);
  // Done after the faults are moved in, because the seed comes with them. Each direction has its
  // own sequence.
  for (Direction& d : shared_->direction) d.random_state = d.faults.seed;
  ends_[0] = std::make_unique<End>(*shared_, 0);
  ends_[1] = std::make_unique<End>(*shared_, 1);
}

// Defined here, where Shared and End are complete types, as destroying them requires.
SimulatedLine::~SimulatedLine() = default;

TransferChannel& SimulatedLine::a() { return *ends_[0]; }
TransferChannel& SimulatedLine::b() { return *ends_[1]; }

// Has to be called once an end's engine returns. Without it the turn would stay with the dead end
// and the other would sit out the real-time guard.
void SimulatedLine::finish(int end) {
  std::lock_guard lock(shared_->mutex);
  shared_->state[end] = EndState::Finished;
  if (shared_->turn == end) shared_->schedule();
  shared_->changed.notify_all();
}

// Closes the direction written by `end`. The turn does not move here; the reader finds out when it
// is next scheduled or reads.
void SimulatedLine::hang_up(int end) {
  std::lock_guard lock(shared_->mutex);
  shared_->direction[end].hung_up = true;
}

void SimulatedLine::cancel(int end) {
  std::lock_guard lock(shared_->mutex);
  shared_->cancelled[end] = true;
}

// The count covers all bytes delivered to `end` since the start, not just those after this call.
void SimulatedLine::cancel_after_received(int end, uint64_t bytes) {
  std::lock_guard lock(shared_->mutex);
  shared_->cancel_after[end] = bytes;
}

LineStats SimulatedLine::stats(int direction) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->direction[direction].stats;
}

std::vector<uint8_t> SimulatedLine::written_by(int end) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->direction[end].log;
}

int64_t SimulatedLine::now_ms() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->now;
}

// End 0 holds the first turn whichever thread starts first. The lambdas capture by reference,
// which works because both threads are joined before the return.
void run_both(SimulatedLine& line, const std::function<void(TransferChannel&)>& at_a,
              const std::function<void(TransferChannel&)>& at_b) {
  std::thread first([&] {
    at_a(line.a());
    line.finish(0);
  });
  std::thread second([&] {
    at_b(line.b());
    line.finish(1);
  });
  first.join();
  second.join();
}

// ---------------------------------------------------------------------------------------------
// ScriptedChannel

int ScriptedChannel::read_byte(int64_t timeout_ms) {
  if (cancelled_) return kReadCancelled;
  if (next_ < inbox_.size()) return inbox_[next_++];
  if (hung_up_ || now_ >= kSimulatedGuardMs) return kReadLineClosed;
  // Nobody else can supply bytes during the wait, so the whole time-out passes at once on the
  // channel's own clock.
  now_ += std::max<int64_t>(0, timeout_ms);
  return kReadTimeout;
}

// Shows the unread bytes without using them up: next_ is not moved.
std::span<const uint8_t> ScriptedChannel::received() {
  if (cancelled_) return {};
  return std::span<const uint8_t>(inbox_).subspan(next_);
}

void ScriptedChannel::write(const uint8_t* data, size_t size) {
  written_.insert(written_.end(), data, data + size);
  ++writes_;
  // Runs last, so the reaction finds this write already recorded. It gets its own copy of the
  // bytes.
  if (react_) react_(*this, std::vector<uint8_t>(data, data + size));
}

// ---------------------------------------------------------------------------------------------
// PtyChannel

namespace {

// 8 bits, no echo, no flow control, reads return what is there.
void make_raw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return;
  // cfmakeraw leaves IXOFF and IXANY alone, so flow control is cleared separately below; otherwise
  // the XON and XOFF values inside binary data could be taken out of the stream.
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &tio);
}

int open_raw_tty(const std::string& path) {
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal. O_NONBLOCK fits
  // PtyChannel, which waits in poll and not in read.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios tio{};
  // Doubles as a check that the path is a terminal at all.
  if (tcgetattr(fd, &tio) != 0) {
    ::close(fd);
    return -1;
  }
  make_raw(fd);
  return fd;
}

// A new pty: its master and the path of its slave; master -1 on failure.
struct NewPty {
  int master = -1;
  std::string slave;
};

NewPty open_pty() {
  NewPty pty;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  // The slave can be opened only after grantpt and unlockpt. A failure at any step closes the
  // master, and the result keeps -1.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    if (master >= 0) ::close(master);
    return pty;
  }
  pty.master = master;
  pty.slave = name;
  return pty;
}

}  // namespace

// Takes over `master` and closes it on every path, so callers must not use it afterwards. Bytes go
// from the master through socat and a socket pair to the program's standard input and output.
void run_on_master(int master, const std::vector<std::string>& argv, const std::string& cwd,
                   const std::string& log_path, std::unique_ptr<PeerProcess>& relay,
                   std::unique_ptr<PeerProcess>& program) {
  int pair[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
    // The -t 2 lets socat carry on for up to two seconds after one side ends, so the last bytes
    // can still cross.
    relay = std::make_unique<PeerProcess>(std::vector<std::string>{"socat", "-t", "2", "FD:3", "FD:4"}, cwd,
                                          log_path, std::vector<FdMap>{{master, 3}, {pair[1], 4}});
    // One socket end serves as both input and output; the program's standard error still goes to
    // the log.
    program = std::make_unique<PeerProcess>(argv, cwd, log_path, std::vector<FdMap>{{pair[0], 0}, {pair[0], 1}});
  }
  // Only the children hold these now: when socat ends, the slave sees the hang-up.
  for (int fd : pair)
    if (fd >= 0) ::close(fd);
  ::close(master);
}

PtyChannel::PtyChannel(const std::string& path) : fd_(open_raw_tty(path)) {}

// Takes ownership of `fd`, which the destructor closes. A negative one makes a channel whose reads
// report the line closed.
PtyChannel::PtyChannel(int fd) : fd_(fd) {
  if (fd_ < 0) return;
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  make_raw(fd_);
}

PtyChannel::~PtyChannel() {
  if (fd_ >= 0) ::close(fd_);
}

int PtyChannel::read_byte(int64_t timeout_ms) {
  if (cancel_) return kReadCancelled;
  // One read may have fetched many bytes; the rest are served from here without a system call.
  if (begin_ < end_) return buffer_[begin_++];
  if (closed_ || fd_ < 0) return kReadLineClosed;
  const int64_t until = monotonic_ms() + std::max<int64_t>(0, timeout_ms);
  for (;;) {
    const int64_t left = std::max<int64_t>(0, until - monotonic_ms());
    pollfd in{fd_, POLLIN, 0};
    // Waits in slices of at most a second so that cancel_ is looked at in between. A time-out of
    // 2500 ms takes slices of about 1000, 1000 and 500.
    const int ready = poll(&in, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (cancel_) return kReadCancelled;
    if (ready < 0 && errno != EINTR) return kReadLineClosed;
    if (ready > 0) {
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n > 0) {
        begin_ = 0;
        end_ = static_cast<size_t>(n);
        return buffer_[begin_++];
      }
      // End of file or a real error, such as the one a pty gives after a hang-up, is remembered in
      // closed_. EAGAIN and EINTR only mean another round.
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        closed_ = true;
        return kReadLineClosed;
      }
    }
    // Reported only after a poll with no time left, so a byte that arrives during the last slice
    // is still read.
    if (ready == 0 && left == 0) return kReadTimeout;
  }
}

void PtyChannel::write(const uint8_t* data, size_t size) {
  size_t done = 0;
  while (fd_ >= 0 && done < size) {
    pollfd out{fd_, POLLOUT, 0};
    if (poll(&out, 1, kTransferGuardMs) <= 0) return;  // the far side stopped reading: give up
    // The descriptor does not block and may take only part of the data, so the loop goes on from
    // `done`.
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    if (n > 0) done += static_cast<size_t>(n);
  }
}

size_t PtyChannel::output_pending() {
  int queued = 0;
  // A closed channel or a failed query counts as nothing pending.
  if (fd_ < 0 || ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

std::span<const uint8_t> PtyChannel::received() {
  if (cancel_) return {};
  return std::span<const uint8_t>(buffer_).subspan(begin_, end_ - begin_);
}

void PtyChannel::purge_input() {
  // Drops the bytes already read into buffer_; the tcflush below drops those still in the kernel.
  begin_ = end_ = 0;
  if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
}

int64_t PtyChannel::now_ms() { return monotonic_ms(); }

// ---------------------------------------------------------------------------------------------
// Processes

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::string& log_path, const std::vector<FdMap>& fds) {
  if (argv.empty()) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added, so the mappings in `fds` come later and can
  // replace these defaults for 0, 1 and 2.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Append mode lets several processes share one log without overwriting each other, as socat and
  // its program do in run_on_master.
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Copies above the targets first, so no mapping overwrites another's source; dup2 onto the
  // target then clears close-on-exec.
  std::vector<int> copies;
  // Take the mappings 5 to 3 and 3 to 4: done directly, the first would replace descriptor 3
  // before the second copied it.
  for (const FdMap& map : fds) copies.push_back(fcntl(map.source, F_DUPFD_CLOEXEC, 64));
  for (size_t i = 0; i < fds.size(); ++i)
    if (copies[i] >= 0) posix_spawn_file_actions_adddup2(&actions, copies[i], fds[i].target);
  // Added after the log is opened, so a relative log path is resolved in the test's folder and not
  // in `cwd`.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group, stopped as one
  // 0 makes the child's pid the group's id, which is why the destructor can signal -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own descriptors by now. Copies left open here would keep the far side from
  // seeing a hang-up.
  for (int copy : copies)
    if (copy >= 0) ::close(copy);
  // Set before the thread starts, because the thread waits on it. A failed start leaves no thread
  // to join.
  pid_ = pid;
  if (pid_ <= 0) return;
  waiter_ = std::thread([this] {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    // The shell's convention: exit code 3 gives 3, and an end by SIGTERM, signal 15, gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    done_ = true;
    exited_.notify_all();
  });
}

PeerProcess::~PeerProcess() {
  if (pid_ <= 0) return;
  {
    std::unique_lock lock(mutex_);
    if (!done_) {
      kill(-pid_, SIGTERM);  // the group we started: socat and the program it runs
      // wait_for releases the mutex while it waits, so the waiter thread can set done_. A group
      // that ignores SIGTERM for ten seconds is killed.
      if (!exited_.wait_for(lock, std::chrono::seconds(10), [&] { return done_; })) kill(-pid_, SIGKILL);
    }
  }
  // Needed even when the process has long ended, since destroying a joinable std::thread
  // terminates the test program.
  waiter_.join();
}

// Gives -1 both when the process never started and when the guard passes. The status is kept, so
// asking again gives the same answer.
int PeerProcess::wait_exit(int guard_ms) {
  std::unique_lock lock(mutex_);
  if (pid_ <= 0) return -1;
  if (!exited_.wait_for(lock, std::chrono::milliseconds(guard_ms), [&] { return done_; })) return -1;
  return status_;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kivra-xfer-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // An empty path means the folder was never made.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

PtyPeer::PtyPeer(const std::vector<std::string>& peer_argv, const std::string& cwd,
                 const std::string& log_path) {
  const NewPty pty = open_pty();
  if (pty.master < 0) return;
  channel_ = std::make_unique<PtyChannel>(pty.slave);  // raw before the peer can send its first byte
  // run_on_master takes over the master; on the other branch it is still ours to close.
  if (channel_->ok()) {
    run_on_master(pty.master, peer_argv, cwd, log_path, relay_, program_);
  } else {
    ::close(pty.master);
  }
}

// The program stops first, then the slave closes, and the relay between them goes last.
PtyPeer::~PtyPeer() {
  program_.reset();
  channel_.reset();
  relay_.reset();
}

// The slave stays open until the program has ended, so its last output can still be taken in.
// Closing it then lets socat end by itself, with a guard of its own; the status returned is the
// program's.
int PtyPeer::close_and_wait(int guard_ms) {
  const int status = wait_exit(guard_ms);
  channel_.reset();
  if (relay_) relay_->wait_exit(guard_ms);
  return status;
}

bool PtyPeer::ok() const {
  return channel_ && channel_->ok() && relay_ && relay_->started() && program_ && program_->started();
}

// ---------------------------------------------------------------------------------------------
// Data and files

std::vector<uint8_t> random_bytes(size_t count, uint64_t seed) {
  std::vector<uint8_t> bytes(count);
  uint64_t state = seed;
  // Each draw fills eight bytes, lowest first, whatever the machine's byte order. For 10 bytes the
  // second draw supplies 2. With the same seed, a shorter result is the start of a longer one.
  for (size_t i = 0; i < count; i += 8) {
    const uint64_t value = next_random(state);
    for (size_t k = 0; k < 8 && i + k < count; ++k) bytes[i + k] = static_cast<uint8_t>(value >> (8 * k));
  }
  return bytes;
}

namespace {

constexpr uint32_t kSha256Round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must be 1 to 31, since shifting a 32-bit value by 32 is undefined; the calls below use 2 to
// 25.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes the 64 bytes at `p` into `h`, which carries the state from block to block.
void sha256_block(uint32_t h[8], const uint8_t* p) {
  uint32_t w[64];
  // Words are read high byte first: 01 02 03 04 becomes 0x01020304.
  for (int i = 0; i < 16; ++i)
    w[i] = static_cast<uint32_t>(p[4 * i]) << 24 | static_cast<uint32_t>(p[4 * i + 1]) << 16 |
           static_cast<uint32_t>(p[4 * i + 2]) << 8 | p[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t v[8];
  std::copy(h, h + 8, v);
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
    const uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
    const uint32_t t1 = v[7] + s1 + choice + kSha256Round[i] + w[i];
    const uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
    const uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    // Moves v[0] to v[6] up by one place, from the back because the ranges overlap. The sums above
    // need the old values, so they are worked out first.
    std::copy_backward(v, v + 7, v + 8);
    v[4] += t1;
    v[0] = t1 + s0 + majority;
  }
  for (int i = 0; i < 8; ++i) h[i] += v[i];
}

}  // namespace

std::string sha256_hex(const std::vector<uint8_t>& data) {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::vector<uint8_t> padded(data);
  // Taken from the original data, since the padding must not count towards the length.
  const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  // Pads to whole 64-byte blocks with the length in the last 8 bytes. 3 bytes become 4, then 52
  // zeros and the length make one block; 56 bytes no longer leave room and need two.
  padded.push_back(0x80);
  while (padded.size() % 64 != 56) padded.push_back(0);
  for (int i = 7; i >= 0; --i) padded.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  for (size_t i = 0; i < padded.size(); i += 64) sha256_block(h, padded.data() + i);
  static const char digits[] = "0123456789abcdef";
  std::string text;
  // Eight words of eight digits, highest digit first, give 64 lowercase characters.
  for (uint32_t word : h)
    for (int shift = 28; shift >= 0; shift -= 4) text += digits[(word >> shift) & 0xF];
  return text;
}

std::vector<uint8_t> read_file(const std::string& path) {
  // A file that cannot be opened reads as empty, just like one with no content.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

int64_t MemorySource::read_at(uint64_t offset, uint8_t* dest, size_t capacity) {
  if (offset >= data_.size()) return 0;
  // Cut to what is left: offset 8 in 10 bytes with capacity 4 gives 2. At or past the end the
  // result is 0.
  const size_t count = std::min<size_t>(capacity, data_.size() - static_cast<size_t>(offset));
  std::memcpy(dest, data_.data() + offset, count);
  return static_cast<int64_t>(count);
}

namespace {

// Shares its MemoryFile with the factory, so a test can look at the data and the closing state
// after the sink is gone.
class MemorySink final : public FileSink {
 public:
  MemorySink(std::shared_ptr<MemoryFile> file, bool fail_writes) : file_(std::move(file)), fail_(fail_writes) {}
  bool write(const uint8_t* data, size_t size) override {
    if (fail_ || file_->closed) return false;
    file_->data.insert(file_->data.end(), data, data + size);
    return true;
  }
  uint64_t size_written() const override { return file_->data.size(); }
  bool close(bool keep) override {
    file_->closed = true;
    file_->kept = keep;
    return true;
  }
  std::string path_utf8() const override { return "memory/" + file_->sender_name; }

 private:
  std::shared_ptr<MemoryFile> file_;
  bool fail_;
};

}  // namespace

std::unique_ptr<FileSink> MemorySinkFactory::create(const std::string& sender_name, uint64_t announced_size,
                                                    std::string& error) {
  // Counts the files created so far, and a refused create adds none. The refusal is therefore
  // reset below, or the next call would get the same index and fail again.
  const size_t index = files_.size();
  if (index == fail_create_) {
    error = create_error_;
    fail_create_ = SIZE_MAX;
    return nullptr;
  }
  auto file = std::make_shared<MemoryFile>();
  file->sender_name = sender_name;
  file->announced_size = announced_size;
  files_.push_back(file);
  // The file is created and listed as usual; only its writes fail.
  return std::make_unique<MemorySink>(file, index == fail_writes_);
}

void RecordingProgress::file_started(const std::string& name_utf8, uint64_t size) {
  // The same lock covers every report and every query, so an engine's thread can report while the
  // test reads.
  std::lock_guard lock(mutex_);
  names_.push_back(name_utf8);
  sizes_.push_back(size);
}

void RecordingProgress::bytes_done(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  // Only the latest count is kept, while names, sizes and texts pile up.
  last_bytes_ = bytes;
}

void RecordingProgress::status_text(const std::string& text) {
  std::lock_guard lock(mutex_);
  texts_.push_back(text);
}

std::vector<std::string> RecordingProgress::names() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, because a reference would be read after the lock is gone.
  return names_;
}

std::vector<uint64_t> RecordingProgress::sizes() const {
  std::lock_guard lock(mutex_);
  return sizes_;
}

std::vector<std::string> RecordingProgress::texts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}

uint64_t RecordingProgress::last_bytes() const {
  std::lock_guard lock(mutex_);
  return last_bytes_;
}

// ---------------------------------------------------------------------------------------------
// RelayedLine

RelayedLine::RelayedLine(const std::vector<std::string>& relay_flags, const std::vector<std::string>& a_program,
                         const std::vector<std::string>& b_program, const std::string& a_cwd,
                         const std::string& b_cwd, const std::string& log_dir)
    : log_dir_(log_dir) {
  NewPty pty[2] = {open_pty(), open_pty()};
  bool opened = pty[0].master >= 0 && pty[1].master >= 0;
  // Both slaves raw before anything is written to them; held open for the whole run.
  for (int i = 0; i < 2 && opened; ++i) {
    slave_fd_[i] = open_raw_tty(pty[i].slave);
    opened = slave_fd_[i] >= 0;
  }
  if (opened) {
    std::vector<std::string> argv = {std::string(KIVRA_BINARY_DIR) + "/tests/support/line_relay", "--a", pty[0].slave, "--b", pty[1].slave};
    argv.insert(argv.end(), relay_flags.begin(), relay_flags.end());
    line_relay_ = std::make_unique<PeerProcess>(argv, log_dir, log_dir + "/relay.log");
    // Without a program for end a, the test itself plays that end through engine_, straight on the
    // pty master.
    if (a_program.empty()) {
      engine_ = std::make_unique<PtyChannel>(pty[0].master);
      // Marks the master as handed over, so the loop at the end closes only those still held here,
      // such as after a failed open.
      pty[0].master = -1;
    } else {
      run_on_master(pty[0].master, a_program, a_cwd, log_dir + "/a.log", socat_[0], program_[0]);
      pty[0].master = -1;
    }
    run_on_master(pty[1].master, b_program, b_cwd, log_dir + "/b.log", socat_[1], program_[1]);
    pty[1].master = -1;
  }
  for (const NewPty& p : pty)
    if (p.master >= 0) ::close(p.master);
}

// Stops the ends before the relay between them, and lets go of the slaves last.
RelayedLine::~RelayedLine() {
  for (auto& p : program_) p.reset();
  engine_.reset();
  for (auto& s : socat_) s.reset();
  line_relay_.reset();
  for (int fd : slave_fd_)
    if (fd >= 0) ::close(fd);
}

bool RelayedLine::ok() const {
  // End b always needs a program; end a needs either a working engine channel or a program.
  if (!line_relay_ || !line_relay_->started() || !program_[1] || !program_[1]->started()) return false;
  return engine_ ? engine_->ok() : program_[0] && program_[0]->started();
}

int RelayedLine::wait_exit(int end, int guard_ms) {
  // Also -1 for an end that the engine plays, or after stop().
  return program_[end] ? program_[end]->wait_exit(guard_ms) : -1;
}

std::string RelayedLine::stop() {
  engine_.reset();
  for (auto& p : program_) p.reset();
  for (auto& s : socat_) s.reset();
  line_relay_.reset();  // SIGTERM: it writes its report and ends
  // Read only now, because resetting line_relay_ waits until the process has ended and its report
  // is complete. The log holds its standard output and error together.
  const std::vector<uint8_t> report = read_file(log_dir_ + "/relay.log");
  return std::string(report.begin(), report.end());
}

}  // namespace kivra::test
