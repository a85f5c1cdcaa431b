// The folders of platform/paths.h, with HOME and the XDG variables pointed at a temporary folder.
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace kivra {
namespace {

using test::ScopedEnv;
namespace fs = std::filesystem;

// Asks the path functions for folders and programs while HOME and the XDG variables point into a
// temporary folder, then compares both the returned strings and what is on disk afterwards. The
// fixture sets the environment before each test, and a test that needs other values lays its own
// ScopedEnv over it. Some calls create or narrow folders as a side effect, so the order of calls
// and checks matters, and the permission bits are read from the file system.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class PathsTest : public ::testing::Test {
 protected:
  // Only the home folder is made here; the config and cache folders are left for the tests or the
  // code under test to create.
  void SetUp() override { fs::create_directory(home_); }

  // Members are built in this order: home_ needs dir_, and the variables need both.
  test::TempDir dir_;
  std::string home_ = dir_ / "home";
  ScopedEnv home_env_{"HOME", home_};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", dir_ / "config"};
  ScopedEnv cache_env_{"XDG_CACHE_HOME", dir_ / "cache"};
};

TEST_F(PathsTest, PrivateFoldersComeFromTheXdgVariablesAndAreOwnerOnly) {
  EXPECT_EQ(paths::config_dir(), dir_ / "config/kivra");
  EXPECT_EQ(paths::store_file(), dir_ / "config/kivra/store.sqlite");
  // Nothing in the test made this folder, so the calls above must have created it with owner-only
  // rights.
  EXPECT_EQ(mode_of(dir_ / "config/kivra"), 0700u);

  fs::create_directories(dir_ / "cache/kivra");
  // chmod is not subject to the umask, so the folder surely starts out wider than 0700.
  chmod((dir_ / "cache/kivra").c_str(), 0755);
  EXPECT_EQ(paths::private_dir(), dir_ / "cache/kivra");
  EXPECT_EQ(mode_of(dir_ / "cache/kivra"), 0700u);  // narrowed when it was wider
  EXPECT_EQ(paths::home_dir(), home_);
}

TEST_F(PathsTest, MissingOrRelativeXdgVariablesFallBackToTheHomeFolders) {
  // A relative value is treated like an unset one, which the cache variable shows on the next
  // line.
  ScopedEnv config("XDG_CONFIG_HOME", std::string("relative/config"));
  ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
  EXPECT_EQ(paths::config_dir(), home_ + "/.config/kivra");
  EXPECT_EQ(paths::private_dir(), home_ + "/.cache/kivra");
  EXPECT_EQ(mode_of(home_ + "/.cache/kivra"), 0700u);
}

TEST_F(PathsTest, UserFoldersDefaultBesideHome) {
  // A missing documents folder gives the home folder and is not created, while the download folder
  // below is.
  EXPECT_EQ(paths::documents_dir(), home_);  // no ~/Documents yet
  fs::create_directory(home_ + "/Documents");
  EXPECT_EQ(paths::documents_dir(), home_ + "/Documents");
  EXPECT_EQ(paths::desktop_dir(), home_ + "/Desktop");
  EXPECT_EQ(paths::download_dir(), home_ + "/Downloads");
  EXPECT_TRUE(fs::is_directory(home_ + "/Downloads"));
}

TEST_F(PathsTest, UserFoldersComeFromUserDirsWithHomeExpanded) {
  fs::create_directories(dir_ / "config");
  // The lines cover escaped quotes, leading blanks, a trailing slash, an absolute path without
  // $HOME and entries that no call here asks for.
  test::write_file(dir_ / "config/user-dirs.dirs",
                   "# written by xdg-user-dirs-update\n"
                   "XDG_DESKTOP_DIR=\"$HOME/Bureau \\\"du\\\" jour\"\n"
                   "  XDG_DOCUMENTS_DIR=\"$HOME/Papiers/\"\n"
                   "XDG_DOWNLOAD_DIR=\"" + dir_.path() + "/dl/new\"\n"
                   "XDG_MUSIC_DIR=\"relative/ignored\"\n"
                   "XDG_TEMPLATES_DIR=\"$HOME\"\n");
  EXPECT_EQ(paths::desktop_dir(), home_ + "/Bureau \"du\" jour");
  EXPECT_EQ(paths::documents_dir(), home_);  // configured but missing
  fs::create_directory(home_ + "/Papiers");
  // The trailing slash of the configured value is dropped.
  EXPECT_EQ(paths::documents_dir(), home_ + "/Papiers");
  EXPECT_EQ(paths::download_dir(), dir_ / "dl/new");
  EXPECT_TRUE(fs::is_directory(dir_ / "dl/new"));
}

TEST_F(PathsTest, ProgramsAreFoundBesideTheBinaryThenOnAbsolutePathEntries) {
  const std::string exe_dir = paths::executable_dir();
  EXPECT_EQ(fs::canonical("/proc/self/exe").parent_path().string(), exe_dir);

  const std::string bin = dir_ / "bin";
  fs::create_directory(bin);
  test::write_file(bin + "/kivra-probe", "#!/bin/sh\n");
  chmod((bin + "/kivra-probe").c_str(), 0755);
  test::write_file(bin + "/not-runnable", "data");
  chmod((bin + "/not-runnable").c_str(), 0644);
  // Runnable and placed in the folder that becomes the current one, so only a search of the
  // current folder could find it.
  test::write_file(dir_ / "here-probe", "#!/bin/sh\n");
  chmod((dir_ / "here-probe").c_str(), 0755);

  const std::string old_cwd = fs::current_path().string();
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  {
    // Two empty entries and a dot, each of which would mean the current folder in a usual PATH
    // search, come before the one absolute entry.
    ScopedEnv path("PATH", "::.:" + bin);
    EXPECT_EQ(paths::find_program("test_platform"), exe_dir + "/test_platform");  // beside the binary
    EXPECT_EQ(paths::find_program("kivra-probe"), bin + "/kivra-probe");
    EXPECT_EQ(paths::find_program("not-runnable"), "");
    EXPECT_EQ(paths::find_program("here-probe"), "");  // the current folder is never searched
    // This path does exist from the current folder, so it is the slash in the name that rules it
    // out.
    EXPECT_EQ(paths::find_program("bin/kivra-probe"), "");
    EXPECT_EQ(paths::find_program(""), "");
  }
  // The working folder belongs to the whole process, so it is put back for the tests that follow.
  ASSERT_EQ(chdir(old_cwd.c_str()), 0);
}

}  // namespace
}  // namespace kivra
