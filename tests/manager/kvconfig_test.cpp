// kvconfig run as a program, against stores in private XDG_CONFIG_HOME folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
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

extern char** environ;

namespace kivra {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out, err;
};

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Kvconfig : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kivra-kvconfig-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
  }
  void TearDown() override {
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

  RunResult run(const std::string& home, const std::vector<std::string>& args) {
    const std::string program = KIVRA_BINARY_DIR "/manager/kvconfig";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      if (std::string_view(*e).substr(0, 16) != "XDG_CONFIG_HOME=") env_text.emplace_back(*e);
    }
    env_text.push_back("XDG_CONFIG_HOME=" + dir_ + "/" + home);
    std::vector<char*> env, argv{const_cast<char*>(program.c_str())};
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
      execve(program.c_str(), argv.data(), env.data());
      _exit(127);
    }
    RunResult r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = read_all(out);
    r.err = read_all(err);
    return r;
  }

  std::string dir_;
};

// Every value of every session key, as stored.
std::vector<std::pair<std::u16string, std::vector<StoreValue>>> dump(Store& store) {
  std::vector<std::pair<std::u16string, std::vector<StoreValue>>> sessions;
  for (const std::u16string& name : list_sessions(store)) {
    auto key = store.open_key(session_key_path(name), Store::Access::Read);
    std::vector<StoreValue> values;
    for (size_t i = 0; key; ++i) {
      auto v = key->enum_value(i);
      if (!v) break;
      values.push_back(std::move(*v));
    }
    sessions.emplace_back(name, std::move(values));
  }
  return sessions;
}

TEST_F(Kvconfig, BackupThenRestoreIntoAnEmptyStoreGivesBackEveryValue) {
  {
    auto store = open_store("source");
    SessionSettings office = new_session_defaults();
    office.name = u"Office";
    office.Enquiry = u"say \"hi\"";
    office.PrintFontName = u"Caf\u00E9 Mono";
    ASSERT_TRUE(write_session(*store, office));  // an empty LineConfig

    SessionSettings modem = new_session_defaults();
    modem.name = u"Caf\u00E9 \u00FF";
    modem.CommType = 1;
    modem.Phone = std::u16string(255, u'9');
    modem.LineConfig.resize(3000);
    for (size_t i = 0; i < modem.LineConfig.size(); ++i) modem.LineConfig[i] = static_cast<uint8_t>(i * 7);
    modem.LineConfigSz = 3000;
    modem.ScrollbackLimit = 0xFFFFFFFFu;
    ASSERT_TRUE(write_session(*store, modem));

    // Values beyond the record travel too: a long string the handheld format would have cut.
    auto key = store->open_key(session_key_path(u"Office"), Store::Access::All);
    ASSERT_TRUE(set_string(*key, u"CommandKeyName", std::u16string(5000, u'k')));
    store->flush();
  }
  const std::string file = dir_ + "/KivraBackup";
  std::ofstream(file) << std::string(200000, 'x');  // an older, longer file is replaced

  const RunResult backup = run("source", {"--backup", file});
  ASSERT_EQ(backup.status, 0) << backup.err;
  EXPECT_EQ(read_all(file).substr(0, 10), "Kivra v4\r\n");
  EXPECT_LT(read_all(file).size(), 200000u);

  const RunResult restore = run("empty", {"--restore", file});
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(restore.out, "Added: Office\nAdded: Caf\xC3\xA9 \xC3\xBF\n");

  auto source = open_store("source");
  auto restored = open_store("empty");
  const auto want = dump(*source);
  const auto got = dump(*restored);
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(got.size(), want.size());
  for (size_t s = 0; s < want.size(); ++s) {
    EXPECT_EQ(got[s].first, want[s].first);
    ASSERT_EQ(got[s].second.size(), want[s].second.size());
    for (size_t v = 0; v < want[s].second.size(); ++v) {
      const StoreValue& a = want[s].second[v];
      const StoreValue& b = got[s].second[v];
      EXPECT_EQ(b.name, a.name);
      EXPECT_EQ(b.type, a.type);
      EXPECT_EQ(b.data, a.data);
    }
  }

  // A second restore of the same file overwrites what is there.
  const RunResult again = run("empty", {"--restore", file});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "Overwrote: Office\nOverwrote: Caf\xC3\xA9 \xC3\xBF\n");
}

TEST_F(Kvconfig, ListsSessionNamesAsUtf8WithOrWithoutTheOption) {
  {
    auto store = open_store("home");
    for (std::u16string_view name : {u"Office", u"Caf\u00E9", u"\u6771\u4EAC"}) {
      SessionSettings s = new_session_defaults();
      s.name = std::u16string(name);
      ASSERT_TRUE(write_session(*store, s));
    }
  }
  const std::string expected = "Office\nCaf\xC3\xA9\n\xE6\x9D\xB1\xE4\xBA\xAC\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--list"}}) {
    const RunResult r = run("home", args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Kvconfig, ReportsFailuresWithTheProductMessagesAndExitCodes) {
  const std::string not_backup = dir_ + "/upper";
  std::ofstream(not_backup) << "KIVRA v4\r\n[HKEY_LOCAL_MACHINE\\Software\\Norhaven\\Kivra\\A]\r\n";
  const std::string junk = dir_ + "/junk";
  std::ofstream(junk) << "Kivra v4\r\nnot a line of the format\r\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {{"--restore", dir_ + "/missing"}, 1, "", "Cannot open restore file\n"},
      {{"--restore", not_backup}, 1, "", "File not a Kivra backup\n"},
      {{"--restore", junk}, 0, "Skipped 1 line(s): 2\n", ""},
      {{"--backup", dir_ + "/no/such/folder/file"}, 1, "", "Cannot create backup file\n"},
      {{"--backup"}, 2, "", "usage: kvconfig [--list | --backup FILE | --restore FILE]\n"},
      {{"--list", "extra"}, 2, "", "usage: kvconfig [--list | --backup FILE | --restore FILE]\n"},
      {{"Office"}, 2, "", "usage: kvconfig [--list | --backup FILE | --restore FILE]\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run("home", c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  // The refused header changed nothing.
  EXPECT_EQ(run("home", {}).out, "");
}

TEST_F(Kvconfig, BackupRefusesACharacterAbove255AndWritesNoFile) {
  {
    auto store = open_store("home");
    SessionSettings s = new_session_defaults();
    s.name = u"Price \u20AC";
    ASSERT_TRUE(write_session(*store, s));
  }
  const std::string file = dir_ + "/KivraBackup";
  const RunResult r = run("home", {"--backup", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Session \"Price \xE2\x82\xAC\": name holds a character above 255 (U+20AC)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace kivra
