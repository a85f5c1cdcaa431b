// kvconfig run as a program, against stores in private XDG_CONFIG_HOME folders.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/session_io.h"
#include "platform/store_sqlite.h"

// Gives each test a temporary folder and runs a program in a child process against a store inside
// it. A test fills a store through open_store, calls run with the same home name, and then checks
// the exit status, the captured output or the store itself. The home name is what ties the two
// together, so different names give separate stores within one test. Both output files are reused,
// and each run truncates them.
extern char** environ;

namespace kivra::test {

namespace fs = std::filesystem;

struct RunResult {
  // Stays -1 when the fork fails or the program is ended by a signal, so it can't be mistaken for
  // an exit code.
  int status = -1;
  std::string out, err;
  long max_rss_kb = 0;  // the program's peak resident memory
};

// Limits set in the child before kvconfig starts.
struct RunLimits {
  rlim_t file_size = RLIM_INFINITY;  // RLIMIT_FSIZE, bytes
  std::string program = KIVRA_BINARY_DIR "/manager/kvconfig";
  std::string path_env;  // PATH for the program; empty: the caller's
};

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class KvconfigRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kivra-kvconfig-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name afterwards.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The store kvconfig opens when XDG_CONFIG_HOME is dir_/<home>.
  std::unique_ptr<Store> open_store(const std::string& home) {
    fs::create_directories(dir_ + "/" + home + "/kivra");
    std::string error;
    auto store = open_sqlite_store(dir_ + "/" + home + "/kivra/store.sqlite", error);
    EXPECT_TRUE(store) << error;
    return store;
  }

  RunResult run(const std::string& home, const std::vector<std::string>& args, const RunLimits& limits = {}) {
    const std::string& program = limits.program;
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string_view var(*e);
      // The inherited entries are dropped before new ones are added, since a duplicate name would
      // leave it open which value the program sees.
      if (var.starts_with("XDG_CONFIG_HOME=") || (!limits.path_env.empty() && var.starts_with("PATH="))) continue;
      env_text.emplace_back(var);
    }
    if (!limits.path_env.empty()) env_text.push_back("PATH=" + limits.path_env);
    env_text.push_back("XDG_CONFIG_HOME=" + dir_ + "/" + home);
    std::vector<char*> env, argv{const_cast<char*>(program.c_str())};
    // Pointers are taken only once env_text is complete; a later push_back could move the strings
    // and leave them dangling.
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_text(args);
    for (std::string& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";

    const pid_t pid = fork();
    if (pid == 0) {
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
      // The limit survives execve and holds for every regular file the child writes, including its
      // captured output and the store, not just a backup.
      const rlimit fsize{limits.file_size, limits.file_size};
      if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) _exit(126);
      execve(program.c_str(), argv.data(), env.data());
      _exit(127);
    }
    RunResult r;
    int status = 0;
    rusage usage {};
    // wait4 reports the usage of this one child, so earlier runs don't raise the peak memory
    // figure.
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.max_rss_kb = usage.ru_maxrss;
    r.out = read_all(out);
    r.err = read_all(err);
    return r;
  }

  std::string dir_;
};

}  // namespace kivra::test
