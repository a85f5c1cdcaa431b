// Shared pieces of the transfer tests, for every protocol engine:
//
// - SimulatedLine: two in-memory TransferChannel ends joined by a line that corrupts, drops and
//   duplicates bytes on a fixed seed (or by a scripted filter). The ends take turns: one runs
//   until it waits in read_byte with nothing to read, then the other runs if it has something
//   to do, else the simulated clock jumps to the earliest deadline. So a 10 s protocol
//   time-out costs nothing, and a run depends only on the engines and the seed, never on the
//   machine. Each end is driven by one thread; run_both() runs two engines on their own
//   threads and marks each end finished when its engine returns. End a has the first turn.
// - ScriptedChannel: a peer written as a script on one thread, answering the engine's writes.
// - PtyChannel: a TransferChannel over a pty opened raw, read with poll.
// - PeerProcess: a child process started from an argument list, stopped by its pid.
//   PtyPeer puts it together for lrzsz: a pty whose slave the engine opens, socat holding the
//   master and relaying it to a socketpair that is the lrzsz program's standard input and
//   output (so the program has no tty and its closing tcflush cannot eat its last bytes).
// - Memory sources, sinks, a sink factory and a progress recorder; random data; SHA-256.
//
// Every wait is bounded only as a guard against hangs; nothing here measures time.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "terminal/transfer/transfer_io.h"

namespace kivra::test {

inline constexpr int kTransferGuardMs = 120000;  // real time, against hangs only

// ---------------------------------------------------------------------------------------------
// The simulated line

// What the line does with one byte.
enum class FaultAction { Pass, Drop, Corrupt, Duplicate };

// Faults of one direction. Rates are per byte, drawn from a generator seeded with `seed`; only
// bytes with an index in [first_byte, last_byte) are touched, and at least `spacing` bytes
// pass untouched after each fault. When `filter` is set it decides instead (index of the byte
// in this direction, counted from 0, and its value).
struct LineFaults {
  uint64_t seed = 1;
  double corrupt = 0.0;
  double drop = 0.0;
  double duplicate = 0.0;
  uint64_t first_byte = 0;
  uint64_t last_byte = UINT64_MAX;
  uint64_t spacing = 0;
  std::function<FaultAction(uint64_t index, uint8_t byte)> filter;
};

// Corrupts, drops and duplicates bytes, each at `rate`, on `seed`.
inline LineFaults uniform_faults(uint64_t seed, double rate) {
  LineFaults faults;
  faults.seed = seed;
  faults.corrupt = faults.drop = faults.duplicate = rate;
  return faults;
}

// What happened on one direction.
struct LineStats {
  uint64_t written = 0;  // bytes the sending end wrote
  uint64_t corrupted = 0;
  uint64_t dropped = 0;
  uint64_t duplicated = 0;
};

class SimulatedLine {
 public:
  // Direction 0 carries what end a() writes to end b(); direction 1 the reverse.
  explicit SimulatedLine(LineFaults a_to_b = {}, LineFaults b_to_a = {});
  ~SimulatedLine();
  SimulatedLine(const SimulatedLine&) = delete;
  SimulatedLine& operator=(const SimulatedLine&) = delete;

  TransferChannel& a();
  TransferChannel& b();

  // The end's driver is done: it takes no more turns, so the other end's waits run out at
  // once. A driver that stops using its end must call this, or the other end waits for ever.
  void finish(int end);
  // The other end reads kReadLineClosed once it has read what was already delivered.
  void hang_up(int end);
  // read_byte of `end` answers kReadCancelled from now on / once it has received `bytes`.
  void cancel(int end);
  void cancel_after_received(int end, uint64_t bytes);

  LineStats stats(int direction) const;
  std::vector<uint8_t> written_by(int end) const;  // everything the end wrote, before faults
  int64_t now_ms() const;                            // the simulated clock

  class End;

 private:
  friend class End;
  struct Shared;
  std::unique_ptr<Shared> shared_;
  std::unique_ptr<End> ends_[2];
};

// Runs `at_a` on end a() and `at_b` on end b(), each on its own thread, and returns when both
// have returned.
void run_both(SimulatedLine& line, const std::function<void(TransferChannel&)>& at_a,
              const std::function<void(TransferChannel&)>& at_b);

// A peer written as a script, on one thread: the engine's reads take what the test fed, and
// each write of the engine runs `react`, which may feed the answer. Time is simulated: a read
// with nothing fed returns kReadTimeout at once and moves the clock by its time-out.
class ScriptedChannel final : public TransferChannel {
 public:
  using Reaction = std::function<void(ScriptedChannel& line, const std::vector<uint8_t>& written)>;
  explicit ScriptedChannel(Reaction react = {}) : react_(std::move(react)) {}

  void feed(const std::vector<uint8_t>& bytes) { inbox_.insert(inbox_.end(), bytes.begin(), bytes.end()); }
  void hang_up() { hung_up_ = true; }          // reads report kReadLineClosed once the fed bytes are read
  void cancel() { cancelled_ = true; }
  const std::vector<uint8_t>& written() const { return written_; }  // everything the engine wrote
  size_t writes() const { return writes_; }

  int read_byte(int64_t timeout_ms) override;
  std::span<const uint8_t> received() override;
  void skip(size_t count) override { next_ += std::min(count, inbox_.size() - next_); }
  void write(const uint8_t* data, size_t size) override;
  size_t output_pending() override { return 0; }
  void purge_input() override {
    inbox_.clear();
    next_ = 0;
  }
  bool cancel_requested() override { return cancelled_; }
  int64_t now_ms() override { return now_; }

 private:
  Reaction react_;
  std::vector<uint8_t> inbox_;
  size_t next_ = 0;
  std::vector<uint8_t> written_;
  size_t writes_ = 0;
  bool hung_up_ = false;
  bool cancelled_ = false;
  int64_t now_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Real lines

// A TransferChannel over a tty device opened raw (8 bits, no echo, no flow control).
class PtyChannel final : public TransferChannel {
 public:
  explicit PtyChannel(const std::string& path);
  explicit PtyChannel(int fd);  // takes a descriptor it then owns (a pty master, say)
  ~PtyChannel() override;
  PtyChannel(const PtyChannel&) = delete;
  PtyChannel& operator=(const PtyChannel&) = delete;

  bool ok() const { return fd_ >= 0; }
  void request_cancel() { cancel_ = true; }

  int read_byte(int64_t timeout_ms) override;
  std::span<const uint8_t> received() override;  // what the last read left
  void skip(size_t count) override { begin_ += std::min(count, end_ - begin_); }
  void write(const uint8_t* data, size_t size) override;
  size_t output_pending() override;
  void purge_input() override;
  bool cancel_requested() override { return cancel_; }
  int64_t now_ms() override;

 private:
  int fd_ = -1;
  bool closed_ = false;
  std::atomic<bool> cancel_{false};
  std::array<uint8_t, 4096> buffer_{};
  size_t begin_ = 0;
  size_t end_ = 0;
};

// A child process started from an argument list (no shell) in `cwd`, in its own process
// group. Standard input is /dev/null and standard output and error are appended to
// `log_path`, unless `fds` maps descriptors of ours onto them (or onto others, such as 3).
// Stopped by its pid (SIGTERM to its group) if still running when destroyed.
struct FdMap {
  int source;  // ours
  int target;  // the child's
};

class PeerProcess {
 public:
  PeerProcess(const std::vector<std::string>& argv, const std::string& cwd, const std::string& log_path,
              const std::vector<FdMap>& fds = {});
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits for the exit (guarded); the exit code, 128 + signal, or -1 on the guard.
  int wait_exit(int guard_ms = kTransferGuardMs);

 private:
  pid_t pid_ = -1;
  std::mutex mutex_;
  std::condition_variable exited_;
  bool done_ = false;
  int status_ = -1;
  std::thread waiter_;
};

// A scratch folder under the temporary directory, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs `argv` with a socketpair as its standard input and output, and socat relaying that
// socketpair to the tty descriptor `master` (a pty master, usually), which only the children
// hold afterwards: it is closed here.
void run_on_master(int master, const std::vector<std::string>& argv, const std::string& cwd,
                   const std::string& log_path, std::unique_ptr<PeerProcess>& relay,
                   std::unique_ptr<PeerProcess>& program);

// An lrzsz program on a pty line: a fresh pty whose slave the engine opens (channel(), raw
// before anything runs), and socat holding the master (as its descriptor 3) and relaying it to
// a socketpair whose other end is the program's standard input and output. So the program
// never has a tty, and its closing tcflush cannot eat its own last bytes. The program runs
// in `cwd`; its messages and socat's go to `log_path`.
class PtyPeer {
 public:
  PtyPeer(const std::vector<std::string>& peer_argv, const std::string& cwd, const std::string& log_path);
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  bool ok() const;
  PtyChannel& channel() { return *channel_; }
  // Waits for the program's exit: its exit code, 128 + signal, or -1 on the guard.
  int wait_exit(int guard_ms = kTransferGuardMs) { return program_ ? program_->wait_exit(guard_ms) : -1; }
  // wait_exit(), then closes the engine's end, which ends socat; channel() is gone afterwards.
  int close_and_wait(int guard_ms = kTransferGuardMs);

 private:
  std::unique_ptr<PtyChannel> channel_;
  std::unique_ptr<PeerProcess> program_;
  std::unique_ptr<PeerProcess> relay_;
};

// A line with the line relay (tests/support/line_relay.cpp) in the middle, so the bytes can be
// paced, dropped or flipped on a fixed seed:
//
//   end a: the engine on a pty master    pty 1   line_relay   pty 2   end b: a program behind
//          (a_program empty), or a       <---->  --a --b  <---->      socat, as in PtyPeer
//          program behind socat
//
// `relay_flags` are the relay's options (--drop-every, --flip-every, --seed, --dir, --rate);
// its a2b is the direction from end a to end b. Logs go to `log_dir` (a.log, b.log, relay.log).
class RelayedLine {
 public:
  RelayedLine(const std::vector<std::string>& relay_flags, const std::vector<std::string>& a_program,
              const std::vector<std::string>& b_program, const std::string& a_cwd, const std::string& b_cwd,
              const std::string& log_dir);
  ~RelayedLine();
  RelayedLine(const RelayedLine&) = delete;
  RelayedLine& operator=(const RelayedLine&) = delete;

  bool ok() const;
  PtyChannel& engine() { return *engine_; }  // end a, when it is the engine
  // Waits for the program at end 0 (a) or 1 (b) to exit: its exit code, 128 + signal, -1.
  int wait_exit(int end, int guard_ms = kTransferGuardMs);
  // Ends everything still running (the engine's end is closed) and gives the relay's report.
  std::string stop();

 private:
  std::string log_dir_;
  int slave_fd_[2] = {-1, -1};
  std::unique_ptr<PtyChannel> engine_;
  std::unique_ptr<PeerProcess> line_relay_;
  std::unique_ptr<PeerProcess> socat_[2];
  std::unique_ptr<PeerProcess> program_[2];
};

// ---------------------------------------------------------------------------------------------
// Files in memory and on disk

std::vector<uint8_t> random_bytes(size_t count, uint64_t seed);
std::string sha256_hex(const std::vector<uint8_t>& data);
std::vector<uint8_t> read_file(const std::string& path);         // empty when missing
bool write_file(const std::string& path, const std::vector<uint8_t>& data);

class MemorySource final : public FileSource {
 public:
  MemorySource(std::string name, std::vector<uint8_t> data, int64_t mtime = 0)
      : name_(std::move(name)), data_(std::move(data)), mtime_(mtime) {}
  std::string name_utf8() const override { return name_; }
  uint64_t size() const override { return data_.size(); }
  int64_t mtime() const override { return mtime_; }
  int64_t read_at(uint64_t offset, uint8_t* dest, size_t capacity) override;

 private:
  std::string name_;
  std::vector<uint8_t> data_;
  int64_t mtime_;
};

// A received file kept in memory; what happened to it stays readable after the engine is done.
struct MemoryFile {
  std::string sender_name;
  uint64_t announced_size = 0;
  std::vector<uint8_t> data;
  bool closed = false;
  bool kept = false;
};

class MemorySinkFactory final : public FileSinkFactory {
 public:
  std::unique_ptr<FileSink> create(const std::string& sender_name, uint64_t announced_size,
                                   std::string& error) override;
  // Makes the n-th create (from 0) fail with `error`, or the n-th sink's writes fail.
  void fail_create(size_t index, std::string error) { fail_create_ = index, create_error_ = std::move(error); }
  void fail_writes(size_t index) { fail_writes_ = index; }
  const std::vector<std::shared_ptr<MemoryFile>>& files() const { return files_; }

 private:
  std::vector<std::shared_ptr<MemoryFile>> files_;
  size_t fail_create_ = SIZE_MAX;
  std::string create_error_;
  size_t fail_writes_ = SIZE_MAX;
};

class RecordingProgress final : public TransferProgress {
 public:
  void file_started(const std::string& name_utf8, uint64_t size) override;
  void bytes_done(uint64_t bytes) override;
  void status_text(const std::string& text) override;

  std::vector<std::string> names() const;
  std::vector<uint64_t> sizes() const;
  std::vector<std::string> texts() const;
  uint64_t last_bytes() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
  std::vector<uint64_t> sizes_;
  std::vector<std::string> texts_;
  uint64_t last_bytes_ = 0;
};

}  // namespace kivra::test
