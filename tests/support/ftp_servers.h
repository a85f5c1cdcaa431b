// FTP servers on loopback for the fetch tests, each started by the test on a free port with a
// scratch root and stopped (by its pid) at the test's end: pyftpdlib, vsftpd standalone with
// its own configuration, and the scripted server for faults.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace kivra::script {

// A port nobody listens on right now.
inline int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(s);
  return ntohs(a.sin_port);
}

// True once something accepts connections on the port (bounded).
inline bool port_open(int port) {
  for (int i = 0; i < 500; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (ok) return true;
    ::usleep(10000);
  }
  return false;
}

// A server process, killed and reaped when this goes away.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool start(const std::vector<std::string>& argv, const std::string& output) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }
  bool running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

inline constexpr const char* kSystemPython = "/usr/bin/python3";

// pyftpdlib serving `root` anonymously, read-only; with `user`, only that user may log in.
inline bool start_pyftpdlib(ServerProcess& server, int port, const std::string& root, const std::string& output,
                            const std::string& user = {}) {
  std::vector<std::string> argv = {kSystemPython, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port), "-d", root};
  if (!user.empty()) argv.insert(argv.end(), {"-u", user, "-P", "not-anonymous"});
  return server.start(argv, output) && port_open(port);
}

// vsftpd standalone on `port`, anonymous only, `root` as its root; `extra` lines go into its
// configuration. The folder `dir` holds the configuration and its empty chroot folder.
inline bool start_vsftpd(ServerProcess& server, int port, const std::filesystem::path& dir, const std::string& root,
                         const std::string& extra = {}) {
  const std::filesystem::path empty = dir / "vsftpd-empty";
  std::filesystem::create_directories(empty);
  ::chmod(empty.c_str(), 0555);
  const std::filesystem::path config = dir / "vsftpd.conf";
  std::ofstream(config) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port
                        << "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=NO\n"
                        << "anon_root=" << root << "\nsecure_chroot_dir=" << empty.string()
                        << "\npasv_enable=YES\npasv_address=127.0.0.1\nseccomp_sandbox=NO\nxferlog_enable=NO\n"
                        << (::geteuid() == 0 ? "ftp_username=ftp\n" : "run_as_launching_user=YES\n") << extra;
  return server.start({"/usr/sbin/vsftpd", config.string()}, (dir / "vsftpd.out").string()) && port_open(port);
}

}  // namespace kivra::script
