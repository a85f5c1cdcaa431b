// Real programs for the integration tests: a program run with its input given and its output
// and exit status collected, a program writing into a descriptor, and a program on a pty of
// its own. Every wait is bounded by kGuardMs, against hangs only; a program still running at
// the guard is killed by its pid.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace kivra::integration {

inline constexpr int kGuardMs = 10000;

using Bytes = std::vector<uint8_t>;

inline Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string to_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// argv and envp for execve, kept alive with their strings.
class ArgList {
 public:
  explicit ArgList(std::vector<std::string> items) : items_(std::move(items)) {
    for (std::string& item : items_) pointers_.push_back(item.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> items_;
  std::vector<char*> pointers_;
};

// The environment of this process with `overrides` ("NAME=value") put in place.
inline std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& o : overrides) replaced = replaced || o.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

// A new empty file of our own in the temporary folder; its path, or "" on failure. The caller
// removes it.
inline std::string make_temp_file(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return {};
  close(fd);
  return pattern;
}

// A scratch folder, removed with everything in it.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "kivra-scratch") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // Writes a file into the folder; its path.
  std::string file(const std::string& name, const std::string& contents) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
};

// Waits for `pid` to end, within the guard; kills it when the guard passes. The exit status
// as waitpid reports it, or -1.
inline int wait_for_exit(pid_t pid) {
  // Through syscall(): Debian 12's <sys/pidfd.h> lacks the C linkage for C++.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd ended{pidfd, POLLIN, 0};
    if (poll(&ended, 1, kGuardMs) <= 0) kill(pid, SIGKILL);
    close(pidfd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Starts argv[0] (searched on PATH) with the given descriptors as its standard input, output
// and error; -1 in a slot means /dev/null. The pid, or -1.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in_fd, int out_fd,
                   int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int fds[3] = {in_fd, out_fd, err_fd};
  for (int slot = 0; slot < 3; ++slot) {
    if (fds[slot] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, fds[slot], slot);
    } else {
      posix_spawn_file_actions_addopen(&actions, slot, "/dev/null", slot == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  ArgList args(argv);
  ArgList envp(env);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.get(), envp.get());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

struct ProcessResult {
  int status = -1;  // as waitpid reports it
  std::string out;
  std::string err;
  bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Runs a program with `input` on its standard input and collects what it prints.
inline ProcessResult run_program(const std::vector<std::string>& argv, const std::string& input = {}) {
  ProcessResult result;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return result;
  const pid_t pid = spawn(argv, environment_with({}), in[0], out[1], err[1]);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  size_t written = 0;
  int in_fd = in[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  while (pid > 0 && (out_open || err_open)) {
    pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    if (poll(fds, 3, kGuardMs) <= 0) break;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      if (n <= 0) (i == 0 ? out_open : err_open) = false;
    }
    if (in_fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(in_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out[0]);
  close(err[0]);
  if (pid > 0) result.status = wait_for_exit(pid);
  return result;
}

// Runs `script` with /bin/sh, its standard output on `out_fd`, and waits for it to end. The
// exit status as waitpid reports it.
inline int run_script_into(const std::string& script, const std::vector<std::string>& env, int out_fd) {
  const pid_t pid = spawn({"/bin/sh", "-c", script}, environment_with(env), -1, out_fd, -1);
  return pid > 0 ? wait_for_exit(pid) : -1;
}

// Runs a program on a pty of its own (24 rows, 80 columns), as a host program runs on its
// terminal, and hands each chunk of its output to `on_output` until it has ended. False when
// it could not start or did not end within the guard.
inline bool run_on_own_pty(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::function<void(const Bytes&)>& on_output) {
  int master = -1, slave = -1;
  winsize size{24, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return false;
  (void)fcntl(master, F_SETFD, FD_CLOEXEC);
  (void)fcntl(slave, F_SETFD, FD_CLOEXEC);
  const pid_t pid = spawn(argv, environment_with(env), slave, slave, slave);
  close(slave);  // the program's end now holds the only slave descriptors
  bool ended = false;
  while (pid > 0) {
    pollfd in{master, POLLIN, 0};
    if (poll(&in, 1, kGuardMs) <= 0) break;
    uint8_t buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) on_output(Bytes(buffer, buffer + n));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // EIO: every slave descriptor is closed
      ended = true;
      break;
    }
  }
  close(master);
  const int status = pid > 0 ? wait_for_exit(pid) : -1;
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// All the output of a program run on its own pty.
inline Bytes capture_on_own_pty(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                bool* ok = nullptr) {
  Bytes all;
  const bool ran = run_on_own_pty(argv, env, [&](const Bytes& chunk) { all.insert(all.end(), chunk.begin(), chunk.end()); });
  if (ok != nullptr) *ok = ran;
  return all;
}

}  // namespace kivra::integration
