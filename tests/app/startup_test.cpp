// Start-up: the command line, and the real kivra program run as a subprocess beside a stub
// kvconfig that records each start, in a private home with its own store.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <string>

#include "tests/support/app_test_support.h"
#include "common/session_io.h"
#include "platform/store_sqlite.h"
#include "terminal/app/startup.h"

namespace kivra::app {
namespace {

using testing::pump_until;

TEST(StartupCommandLine, NameAndReturnMark) {
  const struct {
    const char* argument;  // nullptr: no argument at all
    std::u16string name;
    bool return_to_manager;
  } cases[] = {
      {"Demo", u"Demo", false},
      {"Demo\xC2\x80", u"Demo", true},
      {"Demo\xC2\x80\xC2\x80", u"Demo\u0080", true},  // exactly one mark is removed
      {"Caf\xC3\xA9", u"Caf\u00e9", false},             // 128 or more is not a mark by itself
      {"Caf\xC3\xA9\xC2\x80", u"Caf\u00e9", true},
      {"Demo\xC3\xBF", u"Demo\u00ff", false},
      {"-platform", u"-platform", false},               // no option parsing
      {" Demo ", u" Demo ", false},
      {"\xC2\x80", u"", true},
      {"", u"", true},
      {nullptr, u"", true},
  };
  for (const auto& c : cases) {
    const char* argv[] = {"kivra", c.argument, nullptr};
    const CommandLine line = parse_command_line(c.argument != nullptr ? 2 : 1, argv);
    EXPECT_EQ(line.session_name, c.name) << (c.argument ? c.argument : "(none)");
    EXPECT_EQ(line.return_to_manager, c.return_to_manager) << (c.argument ? c.argument : "(none)");
  }
}

TEST(StartupCommandLine, OnlyTheFirstArgumentCounts) {
  const char* argv[] = {"kivra", "Demo", "Other\xC2\x80", nullptr};
  const CommandLine line = parse_command_line(3, argv);
  EXPECT_EQ(line.session_name, u"Demo");
  EXPECT_FALSE(line.return_to_manager);
}

// ---- The program end to end -----------------------------------------------------------------

class StartupProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    for (const char* dir : {"home", "config", "cache", "runtime", "bin"}) ASSERT_TRUE(QDir(root.path()).mkpath(dir));
    QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // kivra looks for kvconfig beside its own binary, so both go into one folder.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KIVRA_PROGRAM), path("bin/kivra")));
    std::ofstream stub(path("bin/kvconfig").toStdString());
    stub << "#!/bin/sh\necho started >> \"$(dirname \"$0\")/kvconfig.ran\"\n";
    stub.close();
    const auto exec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    ASSERT_TRUE(QFile::setPermissions(path("bin/kvconfig"), exec));
    ASSERT_TRUE(QFile::setPermissions(path("bin/kivra"), exec));
  }

  QString path(const char* relative) const { return QDir(root.path()).filePath(QString::fromUtf8(relative)); }

  void provision(const std::u16string& name) {
    std::string error;
    auto store = open_sqlite_store(path("config/kivra/store.sqlite").toStdString(), error);
    ASSERT_TRUE(store) << error;
    SessionSettings settings = new_session_defaults();
    settings.name = name;
    ASSERT_TRUE(write_session(*store, settings));
  }

  void start(const QByteArray& argument, bool with_argument = true) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", path("home"));
    env.insert("XDG_CONFIG_HOME", path("config"));
    env.insert("XDG_CACHE_HOME", path("cache"));
    env.insert("XDG_RUNTIME_DIR", path("runtime"));
    process.setProcessEnvironment(env);
    // The argument goes through as raw bytes, so the UTF-8 of U+0080 reaches argv intact.
    process.setProgram(path("bin/kivra"));
    process.setArguments(with_argument ? QStringList{QString::fromUtf8(argument)} : QStringList{});
    process.start();
    ASSERT_TRUE(process.waitForStarted(30000));
  }

  // The close-signal handler is installed first thing; once the kernel reports SIGTERM as caught,
  // the signal closes the window whether or not it is up yet.
  bool wait_for_signal_handler() {
    const QString status = QStringLiteral("/proc/%1/status").arg(process.processId());
    return pump_until([&status] {
      QFile file(status);
      if (!file.open(QIODevice::ReadOnly)) return false;
      for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
      }
      return false;
    });
  }

  int terminate_and_wait() {
    EXPECT_TRUE(wait_for_signal_handler());
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    return wait_for_exit();
  }

  int wait_for_exit() {
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
    return process.exitCode();
  }

  bool manager_started() {
    return pump_until([this] { return QFile::exists(path("bin/kvconfig.ran")); });
  }
  // A start of the stub would have happened before kivra ended; checked once it has ended.
  bool manager_not_started() const { return !QFile::exists(path("bin/kvconfig.ran")); }

  QTemporaryDir root;
  QProcess process;
};

TEST_F(StartupProgramTest, UnknownSessionStartsTheManagerAndFails) {
  provision(u"Demo");
  start("NoSuchSession");
  EXPECT_EQ(wait_for_exit(), 1);
  EXPECT_TRUE(process.readAllStandardError().contains("no session named NoSuchSession\n"));
  EXPECT_TRUE(manager_started());
}

TEST_F(StartupProgramTest, NoArgumentStartsTheManagerAndFails) {
  start({}, false);
  EXPECT_EQ(wait_for_exit(), 1);
  EXPECT_TRUE(manager_started());
}

TEST_F(StartupProgramTest, BareNameRunsUntilTerminatedWithoutTheManager) {
  provision(u"Demo");
  start("Demo");
  EXPECT_EQ(terminate_and_wait(), 0);
  EXPECT_TRUE(manager_not_started());
}

TEST_F(StartupProgramTest, NameWithTheMarkReturnsToTheManager) {
  provision(u"Demo");
  start("Demo\xC2\x80");
  EXPECT_EQ(terminate_and_wait(), 0);
  EXPECT_TRUE(manager_started());
}

TEST_F(StartupProgramTest, NamesAreTakenAsTheyAre) {
  // "Café" must not lose its last character; "-platform" must not reach Qt as an option.
  for (const auto& [stored, argument] :
       {std::pair<std::u16string, QByteArray>{u"Caf\u00e9", "Caf\xC3\xA9"}, {u"-platform", "-platform"}}) {
    provision(stored);
    start(argument);
    EXPECT_EQ(terminate_and_wait(), 0) << argument.toStdString();
    EXPECT_TRUE(manager_not_started()) << argument.toStdString();
  }
}

TEST_F(StartupProgramTest, StoreThatCannotBeOpenedIsReportedAndTheManagerStarts) {
  // A folder where the database file belongs: the store cannot open it.
  ASSERT_TRUE(QDir(path("config")).mkpath("kivra/store.sqlite"));
  start("Demo");
  EXPECT_EQ(wait_for_exit(), 1);
  EXPECT_FALSE(process.readAllStandardError().trimmed().isEmpty());
  EXPECT_TRUE(manager_started());
}

}  // namespace
}  // namespace kivra::app
