// What a backup or restore on a bad day does to the files around it: a failing write, an empty
// or replaced store, and restore files that are huge, endless or not backups at all.
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "kvconfig_fixture.h"

namespace kivra {
namespace {

using test::read_all;
using test::RunLimits;
using test::RunResult;
using KvconfigBackup = test::KvconfigRun;
namespace fs = std::filesystem;

constexpr long kMemoryBoundKb = 100 * 1024;

// Sessions "Session A", "Session B" ... from `first`, each with a LineConfig block of
// `block` bytes (its backup lines take three times as much).
void add_sessions(Store& store, int count, size_t block = 0, int first = 0) {
  for (int i = first; i < first + count; ++i) {
    SessionSettings s = new_session_defaults();
    s.name = u"Session " + std::u16string(1, static_cast<char16_t>(u'A' + i));
    s.LineConfig.assign(block, static_cast<uint8_t>(i));
    s.LineConfigSz = static_cast<uint32_t>(block);
    ASSERT_TRUE(write_session(store, s));
  }
}

// The previous backup stays byte for byte when the new one cannot be written whole.
TEST_F(KvconfigBackup, AFailedWriteLeavesThePreviousBackupAndNoTemporaryFile) {
  add_sessions(*open_store("home"), 3, 60000);
  const std::string file = dir_ + "/out/KivraBackup";
  fs::create_directories(dir_ + "/out");
  ASSERT_EQ(run("home", {"--backup", file}).status, 0);
  const std::string previous = read_all(file);
  add_sessions(*open_store("home"), 1, 60000, 3);  // the next backup is larger

  // Room for the store's own files, not for the new backup.
  RunLimits small;
  small.file_size = previous.size() + 100;
  const RunResult r = run("home", {"--backup", file}, small);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Cannot create backup file\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_TRUE(read_all(file) == previous);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/out"), fs::directory_iterator()), 1);

  // Without the limit the new backup replaces the file, keeping its mode.
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(run("home", {"--backup", file}).status, 0);
  EXPECT_GT(read_all(file).size(), previous.size());
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
}

// The same on a full file system: a small tmpfs in a mount namespace of its own, where the
// machine allows one (else the test is skipped).
TEST_F(KvconfigBackup, AFullFileSystemLeavesThePreviousBackup) {
  add_sessions(*open_store("home"), 3, 60000);
  const std::string previous_file = dir_ + "/previous";
  ASSERT_EQ(run("home", {"--backup", previous_file}).status, 0);
  add_sessions(*open_store("home"), 1, 60000, 3);
  const std::string mount = dir_ + "/small";
  fs::create_directories(mount);
  const size_t room = fs::file_size(previous_file) + 64 * 1024;  // not room for two
  const std::string script =
      "mount -t tmpfs -o size=" + std::to_string(room) + " tmpfs " + mount + " 2>/dev/null || exit 77\n"
      "cp " + previous_file + " " + mount + "/KivraBackup\n"
      "XDG_CONFIG_HOME=" + dir_ + "/home " KIVRA_BINARY_DIR "/manager/kvconfig --backup " + mount +
      "/KivraBackup 2>" + dir_ + "/err\n"
      "echo $? > " + dir_ + "/status\n"
      "cmp -s " + previous_file + " " + mount + "/KivraBackup && echo same > " + dir_ + "/same\n"
      "ls -A " + mount + " > " + dir_ + "/listing\n";
  std::ofstream(dir_ + "/full.sh") << script;
  const int rc = std::system(("unshare -rm sh " + dir_ + "/full.sh").c_str());
  if (!WIFEXITED(rc) || WEXITSTATUS(rc) == 77 || !fs::exists(dir_ + "/status")) {
    GTEST_SKIP() << "no mount namespace with a tmpfs here";
  }
  EXPECT_EQ(read_all(dir_ + "/status"), "1\n");
  EXPECT_EQ(read_all(dir_ + "/err").rfind("Cannot create backup file\n", 0), 0u) << read_all(dir_ + "/err");
  EXPECT_NE(read_all(dir_ + "/err").find("No space left on device"), std::string::npos);
  EXPECT_EQ(read_all(dir_ + "/same"), "same\n");
  EXPECT_EQ(read_all(dir_ + "/listing"), "KivraBackup\n");  // no temporary file left
}

TEST_F(KvconfigBackup, AStoreWithoutSessionsNeverReplacesABackupThatHasSome) {
  add_sessions(*open_store("full"), 2);
  const std::string file = dir_ + "/KivraBackup";
  ASSERT_EQ(run("full", {"--backup", file}).status, 0);
  const std::string good = read_all(file);
  open_store("empty");

  const RunResult refused = run("empty", {"--backup", file});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(dir_ + "/empty/kivra/store.sqlite"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find(file), std::string::npos) << refused.err;
  EXPECT_TRUE(read_all(file) == good);

  // A file without sessions, or a new one, takes the empty backup; --force replaces any.
  const std::string other = dir_ + "/Fresh";
  EXPECT_EQ(run("empty", {"--backup", other}).status, 0);
  EXPECT_EQ(read_all(other), "Kivra v4\r\n");
  EXPECT_EQ(run("empty", {"--backup", "--force", file}).status, 0);
  EXPECT_EQ(read_all(file), read_all(other));
}

// A store found damaged is set aside and replaced by an empty one: that run's backup stops,
// and every later start names the set-aside file until it is moved away.
TEST_F(KvconfigBackup, AfterADamagedStoreTheBackupStopsAndEveryStartSaysSo) {
  const std::string file = dir_ + "/KivraBackup";
  std::ofstream(file) << "Kivra v4\r\n";  // even a backup without sessions is kept this time
  fs::create_directories(dir_ + "/home/kivra");
  const std::string store_file = dir_ + "/home/kivra/store.sqlite";
  std::ofstream(store_file) << std::string(8192, 'x');

  const RunResult first = run("home", {"--backup", file});
  EXPECT_EQ(first.status, 1);
  EXPECT_NE(first.err.find("was damaged"), std::string::npos) << first.err;
  EXPECT_EQ(read_all(file), "Kivra v4\r\n");

  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(dir_ + "/home/kivra")) {
    if (entry.path().filename().string().starts_with("store.sqlite.damaged-")) kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--list"}, {"--backup", file}}) {
    const RunResult later = run("home", args);
    EXPECT_NE(later.err.find(kept[0]), std::string::npos) << later.err;
  }
  // kivra says the same at its start (here for a name without a session, with no kvconfig on
  // its PATH to start afterwards).
  RunLimits terminal;
  terminal.program = KIVRA_BINARY_DIR "/terminal/app/kivra";
  terminal.path_env = "/usr/bin:/bin";
  if (fs::exists(terminal.program)) {  // built with the windows
    const RunResult kivra = run("home", {"Nobody"}, terminal);
    EXPECT_NE(kivra.err.find("kivra: A damaged store was set aside"), std::string::npos) << kivra.err;
    EXPECT_NE(kivra.err.find(kept[0]), std::string::npos) << kivra.err;
  }

  fs::remove(kept[0]);
  EXPECT_EQ(run("home", {"--list"}).err, "");
}

// An endless file, a header followed by a 1 GB line, and a file over the size limit all end
// with a message, in bounded memory, with nothing written.
TEST_F(KvconfigBackup, HugeAndEndlessRestoreFilesEndInBoundedMemoryAndWriteNothing) {
  open_store("home");
  const RunResult zero = run("home", {"--restore", "/dev/zero"});
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(zero.err, "File not a Kivra backup\n");
  EXPECT_LT(zero.max_rss_kb, kMemoryBoundKb);

  const std::string fifo = dir_ + "/line";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::signal(SIGPIPE, SIG_IGN);  // kvconfig stops reading long before the end
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    out << "Kivra v4\r\n[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\Big]\r\n\"Phone\"=\"";
    const std::string chunk(1 << 20, '9');
    for (int i = 0; i < 1024 && out; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  });
  const RunResult line = run("home", {"--restore", fifo});
  writer.join();
  EXPECT_EQ(line.status, 1);
  EXPECT_EQ(line.err, "The restore file is larger than 256 MiB; nothing was restored.\n");
  EXPECT_LT(line.max_rss_kb, kMemoryBoundKb);

  const std::string sparse = dir_ + "/sparse";
  {
    std::ofstream out(sparse, std::ios::binary);
    out << "Kivra v4\r\n[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\Big]\r\n";
  }
  fs::resize_file(sparse, size_t{300} << 20);  // no disk used: a hole
  const RunResult large = run("home", {"--restore", sparse});
  EXPECT_EQ(large.status, 1);
  EXPECT_EQ(large.err, "The restore file is larger than 256 MiB; nothing was restored.\n");
  EXPECT_EQ(run("home", {"--list"}).out, "");
}

TEST_F(KvconfigBackup, DryRunPrintsTheSummaryAndWritesNothing) {
  {
    auto store = open_store("home");
    SessionSettings s = new_session_defaults();
    s.name = u"Office";
    s.HostAddress = u"old.example";
    ASSERT_TRUE(write_session(*store, s));
  }
  const std::string file = dir_ + "/changes";
  std::ofstream(file) << "Kivra v4\r\n"
                         "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\office]\r\n"
                         "\"HostAddress\"=\"new.example\"\r\n"
                         "\"EmulationType\"=dword:000000ff\r\n"
                         "[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\Shell]\r\n"
                         "\"ScriptName\"=\"/tmp/login.kvs\"\r\n"
                         "\"CommType\"=dword:00000002\r\n";
  const std::string summary =
      "Added: Shell\n"
      "Overwrote: office\n"
      "Change in office: HostAddress \"old.example\" -> \"new.example\"\n"
      "Change in Shell: ScriptName \"\" -> \"/tmp/login.kvs\"\n"
      "59 value(s) of added sessions came from the new-session defaults\n"
      "Skipped 1 line(s): 4 (1 out of range)\n";
  const RunResult dry = run("home", {"--restore", "--dry-run", file});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, summary + "Dry run: nothing was written.\n");
  EXPECT_EQ(run("home", {"--list"}).out, "Office\n");

  const RunResult real = run("home", {"--restore", file});
  EXPECT_EQ(real.out, summary);
  EXPECT_EQ(run("home", {"--list"}).out, "Office\nShell\n");
}

}  // namespace
}  // namespace kivra
