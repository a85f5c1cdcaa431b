// Transfers in the real window: an offscreen FrameWindow on a session whose line is a pty slave,
// with a real program on the host side of the pty (lrzsz behind socat, or the ZMODEM engine as a
// hostile sender on a thread of the test). Covers the host's ZMODEM start, safe names in the
// download folder, the Transfer menu's commands and dialogs, and what the window refuses while
// a transfer owns the line.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "tests/support/app_test_support.h"
#include "common/session_io.h"
#include "common/text.h"
#include "platform/clock.h"
#include "terminal/app/frame_window.h"
#include "terminal/app/terminal_widget.h"
#include "terminal/connection/connection.h"
#include "terminal/transfer/zmodem_sender.h"
#include "tests/support/transfer_test_support.h"

namespace kivra::app {
namespace {

using testing::pump_until;
namespace fs = std::filesystem;

// ---- Test doubles and helpers ------------------------------------------------------------

class ScriptedUi final : public Ui {
 public:
  std::vector<testing::ShownBox> boxes;
  std::vector<FileDialogRequest> requests;
  std::deque<std::optional<std::string>> answers;  // for choose_file, in turn

  BoxAnswer message_box(const std::u16string& title, const std::u16string& text, BoxIcon icon, BoxButtons) override {
    boxes.push_back({title, text, icon});
    return BoxAnswer::Ok;
  }
  std::optional<std::u16string> choose_file(const FileDialogRequest& request) override {
    requests.push_back(request);
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    if (!answer) return std::nullopt;
    return utf8_to_utf16(*answer);
  }
  bool clipboard_has_text() override { return false; }
  std::u16string clipboard_text() override { return {}; }
  void set_clipboard_text(const std::u16string&) override {}
};

// Answers the protocol dialogs (102, 103) as they open: the protocol to pick, or -1 for Cancel
// (also when no pick is queued). Records each dialog's caption and the protocol it opened on.
class ProtocolAnswers final : public QObject {
 public:
  ProtocolAnswers() { QCoreApplication::instance()->installEventFilter(this); }
  ~ProtocolAnswers() override { QCoreApplication::instance()->removeEventFilter(this); }

  std::deque<int> picks;
  std::vector<QString> captions;
  std::vector<int> opened_on;

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(watched);
    QComboBox* list = dialog != nullptr ? dialog->findChild<QComboBox*>(QStringLiteral("protocol_list")) : nullptr;
    if (event->type() != QEvent::Show || list == nullptr) return false;
    captions.push_back(dialog->windowTitle());
    opened_on.push_back(list->currentIndex());
    const int pick = picks.empty() ? -1 : picks.front();
    if (!picks.empty()) picks.pop_front();
    // Answered from inside the dialog's own loop.
    QMetaObject::invokeMethod(
        dialog,
        [dialog, list, pick] {
          if (pick < 0) {
            dialog->reject();
          } else {
            list->setCurrentIndex(pick);
            dialog->accept();
          }
        },
        Qt::QueuedConnection);
    return false;
  }
};

// The ZMODEM engine's end of the line: the pty master, read with poll. Keeps every byte the
// window sent.
class MasterChannel final : public TransferChannel {
 public:
  explicit MasterChannel(int fd) : fd_(fd) {}
  int read_byte(int64_t timeout_ms) override {
    pollfd in{fd_, POLLIN, 0};
    if (poll(&in, 1, static_cast<int>(std::max<int64_t>(timeout_ms, 0))) == 0) return kReadTimeout;
    uint8_t byte = 0;
    if (::read(fd_, &byte, 1) != 1) return kReadLineClosed;
    seen.push_back(byte);
    return byte;
  }
  void write(const uint8_t* data, size_t size) override {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else {
        pollfd out{fd_, POLLOUT, 0};
        if (poll(&out, 1, test::kTransferGuardMs) <= 0) return;
      }
    }
  }
  size_t output_pending() override { return 0; }
  void purge_input() override {
    pollfd in{fd_, POLLIN, 0};
    uint8_t scratch[4096];
    while (poll(&in, 1, 0) > 0 && ::read(fd_, scratch, sizeof scratch) > 0) {
    }
  }
  bool cancel_requested() override { return false; }
  int64_t now_ms() override { return monotonic_ms(); }

  std::vector<uint8_t> seen;

 private:
  int fd_;
};

// A file for the engine to send that calls `at` once, from the sender's thread, when the send
// has got past `trigger` bytes.
class TriggerSource final : public FileSource {
 public:
  TriggerSource(std::string name, std::vector<uint8_t> data, uint64_t trigger, std::function<void()> at)
      : inner_(std::move(name), std::move(data)), trigger_(trigger), at_(std::move(at)) {}
  std::string name_utf8() const override { return inner_.name_utf8(); }
  uint64_t size() const override { return inner_.size(); }
  int64_t mtime() const override { return 0; }
  int64_t read_at(uint64_t offset, uint8_t* dest, size_t capacity) override {
    if (offset >= trigger_ && at_) std::exchange(at_, nullptr)();
    return inner_.read_at(offset, dest, capacity);
  }

 private:
  test::MemorySource inner_;
  uint64_t trigger_;
  std::function<void()> at_;
};

// Runs `work` on the window thread (queued, so it runs between the transfer's steps) and waits
// for it, from another thread.
void on_window_thread(QObject* context, const std::function<void()>& work) {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  QMetaObject::invokeMethod(
      context,
      [&] {
        work();
        std::lock_guard lock(mutex);
        done = true;
        done_cv.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(mutex);
  done_cv.wait_for(lock, std::chrono::milliseconds(test::kTransferGuardMs), [&] { return done; });
}

std::vector<uint8_t> as_bytes(const std::string& text) { return {text.begin(), text.end()}; }

class AppTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = scratch_.file("home");
    fs::create_directories(home_);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      const char* value = getenv(name);
      saved_env_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", scratch_.file("config").c_str(), 1);
    setenv("XDG_CACHE_HOME", scratch_.file("cache").c_str(), 1);

    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    ASSERT_TRUE(master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0 &&
                ptsname_r(master_, name, sizeof name) == 0);
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);  // raw before any byte crosses
    ASSERT_GE(slave, 0);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    ::close(slave);

    settings_ = new_session_defaults();
    settings_.name = u"Line";
    settings_.CommType = 0;
    settings_.EmulationType = 10;  // Televideo 925: its parser sees the host's ZMODEM start
    settings_.CommDevName = utf8_to_utf16(name);
  }

  void TearDown() override {
    host_program_.reset();
    host_relay_.reset();
    if (master_ >= 0) ::close(master_);
    for (const auto& [name, value] : saved_env_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // The window on the session, with its line open.
  std::unique_ptr<FrameWindow> open_window() {
    auto frame = std::make_unique<FrameWindow>(settings_, &ui_);
    frame->show();
    EXPECT_TRUE(frame->create_terminal());
    EXPECT_TRUE(pump_until([&] { return line_is_open(*context(*frame)); }));
    return frame;
  }
  static TerminalContext* context(FrameWindow& frame) { return frame.terminal()->context(); }

  // An lrzsz program on the host side: socat relays the master to a socketpair that is the
  // program's standard input and output (it never has a tty, so its last bytes are not flushed
  // away).
  void run_on_host(const std::vector<std::string>& argv, const std::string& cwd) {
    int pair[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const std::string log = scratch_.file("host.log");
    host_relay_ = std::make_unique<test::PeerProcess>(std::vector<std::string>{"socat", "-t", "2", "FD:3", "FD:4"},
                                                      cwd, log, std::vector<test::FdMap>{{master_, 3}, {pair[1], 4}});
    host_program_ =
        std::make_unique<test::PeerProcess>(argv, cwd, log, std::vector<test::FdMap>{{pair[0], 0}, {pair[0], 1}});
    ::close(pair[0]);
    ::close(pair[1]);
    ASSERT_TRUE(host_relay_->started() && host_program_->started());
  }
  bool host_done() { return host_program_ && host_program_->wait_exit(0) >= 0; }
  int host_exit() { return host_program_ ? host_program_->wait_exit() : -1; }

  // What the window has sent to the master so far (read without waiting).
  std::string drain_master() {
    std::string got;
    char buffer[4096];
    pollfd in{master_, POLLIN, 0};
    while (poll(&in, 1, 0) > 0) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  std::string downloads() const { return home_ + "/Downloads"; }
  std::string row_text(FrameWindow& frame, int row) {
    std::string text;
    for (int col = 1; col <= 80; ++col) text.push_back(static_cast<char>(context(frame)->cell_at(row, col).ch));
    return text;
  }
  void type_key(FrameWindow& frame, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(frame.terminal(), &press);
  }

  test::ScratchDir scratch_;
  std::string home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
  int master_ = -1;
  SessionSettings settings_;
  ScriptedUi ui_;
  std::unique_ptr<test::PeerProcess> host_relay_;
  std::unique_ptr<test::PeerProcess> host_program_;
};

// ---- The host's ZMODEM start ------------------------------------------------------------

struct DownloadCase {
  const char* name;
  const char* user_dirs;  // $XDG_CONFIG_HOME/user-dirs.dirs, or nullptr
  const char* folder;     // the download folder below HOME
};

void PrintTo(const DownloadCase& c, std::ostream* out) { *out << c.name; }

class AppTransferDownload : public AppTransferTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(AppTransferDownload, HostZmodemStartLandsTheFileInTheDownloadFolder) {
  const DownloadCase& c = GetParam();
  if (c.user_dirs != nullptr) {
    fs::create_directories(scratch_.file("config"));
    ASSERT_TRUE(test::write_file(scratch_.file("config/user-dirs.dirs"), as_bytes(c.user_dirs)));
  }
  test::ScratchDir host_dir;
  const std::vector<uint8_t> data = test::random_bytes(size_t{1} << 20, 5);
  ASSERT_TRUE(test::write_file(host_dir.file("payload.bin"), data));
  auto frame = open_window();

  run_on_host({"sz", "-q", "-b", "payload.bin"}, host_dir.path());
  ASSERT_TRUE(pump_until([&] { return host_done() && !frame->terminal()->transfer_active(); }));
  EXPECT_EQ(host_exit(), 0);

  const std::string landed = home_ + "/" + c.folder + "/payload.bin";
  EXPECT_EQ(test::sha256_hex(test::read_file(landed)), test::sha256_hex(data));
  EXPECT_EQ(context(*frame)->transfer_running, 0);
  EXPECT_TRUE(ui_.boxes.empty());

  // The emulation has the line again: ESC * clears, then the text shows.
  ASSERT_EQ(::write(master_, "\x1b*done", 6), 6);
  EXPECT_TRUE(pump_until([&] { return row_text(*frame, 1).rfind("done", 0) == 0; }));
}

INSTANTIATE_TEST_SUITE_P(AppTransfer, AppTransferDownload,
                         ::testing::Values(DownloadCase{"default_downloads", nullptr, "Downloads"},
                                           DownloadCase{"xdg_download_dir",
                                                        "XDG_DOWNLOAD_DIR=\"$HOME/Incoming files\"\n",
                                                        "Incoming files"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(AppTransferTest, HostileSenderNamesNeverLeaveTheDownloadFolder) {
  fs::create_directories(downloads());
  ASSERT_TRUE(test::write_file(downloads() + "/taken.txt", as_bytes("mine")));
  struct Named {
    std::string sender;
    std::string stored;
  };
  const std::vector<Named> names = {
      {"../../x", "x"},
      {"/etc/passwd", "passwd"},
      {"a\\b", "b"},
      {std::string(300, 'n'), std::string(255, 'n')},
      {"ctl\x01\x1b[2Jname\x7f.txt", "ctl__[2Jname_.txt"},
      {"..", "received"},
      {"taken.txt", "taken(1).txt"},
  };
  std::vector<std::unique_ptr<test::MemorySource>> files;
  std::vector<FileSource*> list;
  for (size_t i = 0; i < names.size(); ++i) {
    files.push_back(std::make_unique<test::MemorySource>(names[i].sender, as_bytes("file " + std::to_string(i))));
    list.push_back(files.back().get());
  }
  auto frame = open_window();

  // The engine on the host side starts with ZRQINIT, as sz does.
  std::atomic<bool> sent{false};
  ZmodemResult result;
  std::thread host([&] {
    MasterChannel line(master_);
    test::RecordingProgress progress;
    result = ZmodemSender(line, progress).send(list);
    sent = true;
  });
  const bool ended = pump_until([&] { return sent.load() && !frame->terminal()->transfer_active(); });
  host.join();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(result.ok()) << result.message;

  std::set<std::string> expected = {"taken.txt"};
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].stored);
    expected.insert(names[i].stored);
    const std::string path = downloads() + "/" + names[i].stored;
    EXPECT_EQ(test::read_file(path), as_bytes("file " + std::to_string(i)));
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0111, 0u);  // never executable
  }
  EXPECT_EQ(test::read_file(downloads() + "/taken.txt"), as_bytes("mine"));
  // Nothing else in the home folder, and no "x" two folders above the download folder.
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(home_)) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(entry.path().parent_path().string(), downloads()) << entry.path();
    found.insert(entry.path().filename().string());
  }
  EXPECT_EQ(found, expected);
  EXPECT_FALSE(fs::exists(scratch_.file("x")));
  EXPECT_TRUE(ui_.boxes.empty());
}

// ---- What a running transfer refuses ----------------------------------------------------

TEST_F(AppTransferTest, KeysHotKeysAndTransferCommandsSendNothingWhileATransferRuns) {
  ProtocolAnswers dialogs;  // a Send File dialog that opened anyway is closed again at once
  auto frame = open_window();
  TerminalWidget& terminal = *frame->terminal();
  const size_t size = size_t{2} << 20;
  bool active_then = false;
  QString caption_then;
  int bar_maximum = -1;
  TriggerSource file("data.bin", test::random_bytes(size, 9), size / 4, [&] {
    // A typed Q, a function key, a user button and the Transfer command, in the middle.
    on_window_thread(frame.get(), [&] {
      active_then = terminal.transfer_active();
      type_key(*frame, Qt::Key_Q, QStringLiteral("Q"));
      frame->run_command(401, Qt::NoModifier);  // F1
      frame->run_command(2002, Qt::NoModifier);
      frame->run_command(501, Qt::NoModifier);
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* bar = widget->findChild<QProgressBar*>(QStringLiteral("progress"), Qt::FindDirectChildrenOnly);
        if (bar != nullptr && widget->isVisible()) {
          caption_then = widget->windowTitle();
          bar_maximum = bar->maximum();
        }
      }
    });
  });
  std::atomic<bool> sent{false};
  ZmodemResult result;
  MasterChannel line(master_);
  std::thread host([&] {
    test::RecordingProgress progress;
    result = ZmodemSender(line, progress).send({&file});
    sent = true;
  });
  const bool ended = pump_until([&] { return sent.load() && !terminal.transfer_active(); });
  host.join();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(result.ok()) << result.message;

  EXPECT_TRUE(active_then);
  EXPECT_EQ(caption_then, QStringLiteral("Zmodem receive of data.bin"));
  EXPECT_EQ(bar_maximum, static_cast<int>(size / 1024));
  EXPECT_TRUE(dialogs.captions.empty());  // no Send File dialog
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, kTransferRunningText);
  // Neither the Q nor F1's "^A @ CR" reached the host, during the transfer or after it.
  const std::string during(line.seen.begin(), line.seen.end());
  const std::string after = drain_master();
  EXPECT_EQ(during.find('Q'), std::string::npos);
  EXPECT_EQ(during.find('@'), std::string::npos);
  EXPECT_EQ(after.find('Q'), std::string::npos);
  EXPECT_EQ(after.find('@'), std::string::npos);
  EXPECT_EQ(test::sha256_hex(test::read_file(downloads() + "/data.bin")),
            test::sha256_hex(test::random_bytes(size, 9)));

  // With the transfer over, the same key reaches the host.
  type_key(*frame, Qt::Key_Q, QStringLiteral("Q"));
  std::string typed;
  for (int i = 0; i < 100 && typed.empty(); ++i) {
    pollfd in{master_, POLLIN, 0};
    if (poll(&in, 1, 100) > 0) typed = drain_master();
  }
  EXPECT_EQ(typed, "Q");
}

TEST_F(AppTransferTest, CloseDuringATransferCancelsItFirstThenCloses) {
  auto frame = open_window();
  TerminalWidget& terminal = *frame->terminal();
  // Each close request, and whether a transfer was running when it came.
  struct CloseWatch final : QObject {
    TerminalWidget* terminal = nullptr;
    std::vector<bool> active;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Close) active.push_back(terminal->transfer_active());
      return false;
    }
  } watch;
  watch.terminal = &terminal;
  frame->installEventFilter(&watch);

  const size_t size = size_t{4} << 20;
  TriggerSource file("big.bin", test::random_bytes(size, 3), size / 8,
                     [&] { QMetaObject::invokeMethod(frame.get(), [&] { frame->close(); }, Qt::QueuedConnection); });
  std::atomic<bool> sent{false};
  ZmodemResult result;
  std::thread host([&] {
    MasterChannel line(master_);
    test::RecordingProgress progress;
    result = ZmodemSender(line, progress).send({&file});
    sent = true;
  });
  const bool ended = pump_until([&] { return sent.load() && frame->closing(); });
  host.join();
  ASSERT_TRUE(ended);

  EXPECT_FALSE(result.ok());  // the window cancelled the transfer
  EXPECT_EQ(watch.active, (std::vector<bool>{true, false}));
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(context(*frame)->transfer_running, 0);
  EXPECT_FALSE(fs::exists(downloads() + "/big.bin"));  // a cancelled receive leaves no part
  EXPECT_TRUE(ui_.boxes.empty());
  frame->removeEventFilter(&watch);
}

// ---- The Transfer menu's commands -------------------------------------------------------

TEST_F(AppTransferTest, SendFileAsksProtocolThenFileAndRemembersBoth) {
  fs::create_directories(home_ + "/Documents");
  fs::create_directories(home_ + "/outbox");
  const std::string path = home_ + "/outbox/report.bin";
  const std::vector<uint8_t> data = test::random_bytes(300000, 21);
  ASSERT_TRUE(test::write_file(path, data));
  ProtocolAnswers dialogs;
  auto frame = open_window();
  test::ScratchDir host_dir;
  run_on_host({"rz", "-q", "-b"}, host_dir.path());

  dialogs.picks = {kProtocolZmodem};
  ui_.answers = {path};
  frame->command_action(501)->trigger();
  ASSERT_TRUE(pump_until([&] { return host_done() && !frame->terminal()->transfer_active(); }));
  EXPECT_EQ(host_exit(), 0);
  EXPECT_EQ(test::sha256_hex(test::read_file(host_dir.file("report.bin"))), test::sha256_hex(data));

  // The second time: the dialog opens on the last choice, the file dialog in the last folder.
  dialogs.picks = {kProtocolYmodem};
  frame->run_command(501, Qt::NoModifier);  // the file dialog is cancelled
  dialogs.picks = {-1};
  frame->run_command(501, Qt::NoModifier);
  EXPECT_EQ(dialogs.captions, (std::vector<QString>(3, QStringLiteral("Send File"))));
  EXPECT_EQ(dialogs.opened_on, (std::vector<int>{kProtocolZmodem, kProtocolZmodem, kProtocolYmodem}));
  ASSERT_EQ(ui_.requests.size(), 2u);
  for (const FileDialogRequest& request : ui_.requests) {
    EXPECT_EQ(request.title, u"Enter Send File");
    EXPECT_EQ(request.filter, u"All Files (*.*)");
    EXPECT_FALSE(request.save);
  }
  EXPECT_EQ(ui_.requests[0].initial_folder, utf8_to_utf16(home_ + "/Documents"));  // the documents folder
  EXPECT_EQ(ui_.requests[1].initial_folder, utf8_to_utf16(home_ + "/outbox"));     // then the last folder
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(AppTransferTest, ReceiveFileWithANamingProtocolAsksNoFile) {
  ProtocolAnswers dialogs;
  auto frame = open_window();
  test::ScratchDir host_dir;
  const std::vector<uint8_t> data = test::random_bytes(100000, 31);
  ASSERT_TRUE(test::write_file(host_dir.file("incoming.dat"), data));
  // The receive is posted first, so it owns the line before sz's first byte comes.
  dialogs.picks = {kProtocolZmodem};
  frame->run_command(502, Qt::NoModifier);
  run_on_host({"sz", "-q", "-b", "incoming.dat"}, host_dir.path());
  ASSERT_TRUE(pump_until([&] { return host_done() && !frame->terminal()->transfer_active(); }));
  EXPECT_EQ(host_exit(), 0);
  EXPECT_EQ(test::sha256_hex(test::read_file(downloads() + "/incoming.dat")), test::sha256_hex(data));
  EXPECT_EQ(dialogs.captions, std::vector<QString>{QStringLiteral("Receive File")});
  EXPECT_EQ(dialogs.opened_on, std::vector<int>{kProtocolXmodem});  // the first time
  EXPECT_TRUE(ui_.requests.empty());

  // Xmodem names no file: the save dialog asks, in the download folder at first.
  dialogs.picks = {kProtocolXmodem};
  frame->run_command(502, Qt::NoModifier);
  ASSERT_EQ(ui_.requests.size(), 1u);
  EXPECT_EQ(ui_.requests[0].title, u"Enter Receive File");
  EXPECT_EQ(ui_.requests[0].filter, u"All Files (*.*)");
  EXPECT_TRUE(ui_.requests[0].save);
  EXPECT_EQ(ui_.requests[0].initial_folder, utf8_to_utf16(downloads()));
  EXPECT_EQ(dialogs.opened_on.back(), kProtocolZmodem);

  // Named there, the file is made at once and the XMODEM receive writes into it.
  const std::string chosen = home_ + "/chosen.dat";
  dialogs.picks = {kProtocolXmodem1K};
  ui_.answers = {chosen};
  frame->run_command(502, Qt::NoModifier);
  EXPECT_TRUE(fs::exists(chosen));
  run_on_host({"sx", "-q", "-b", "-k", "incoming.dat"}, host_dir.path());
  ASSERT_TRUE(pump_until([&] { return host_done() && !frame->terminal()->transfer_active(); }));
  EXPECT_EQ(host_exit(), 0);
  const std::vector<uint8_t> arrived = test::read_file(chosen);
  // XMODEM carries no length: the last block's padding stays.
  ASSERT_GE(arrived.size(), data.size());
  EXPECT_LT(arrived.size() - data.size(), 1024u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), arrived.begin()));
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(AppTransferTest, SendTextFileSendsTheLinesWithoutAProtocolDialog) {
  ProtocolAnswers dialogs;
  const std::string path = home_ + "/notes.txt";
  const std::string text = "first line\nsecond line\nlast";
  ASSERT_TRUE(test::write_file(path, as_bytes(text)));
  settings_.TransferCharDelay = 0;
  settings_.TransferLineDelay = 0;
  settings_.TransferPaceFlag = 0;
  auto frame = open_window();
  ui_.answers = {path};
  frame->run_command(503, Qt::NoModifier);
  std::string received;
  ASSERT_TRUE(pump_until([&] {
    received += drain_master();
    return received.size() >= text.size() && !frame->terminal()->transfer_active();
  }));
  EXPECT_EQ(received, text);
  EXPECT_TRUE(dialogs.captions.empty());
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(AppTransferTest, RefusedChoicesSayWhy) {
  ProtocolAnswers dialogs;
  auto frame = open_window();
  // A file that cannot be opened, with ZMODEM and with Kermit: both ask for the file first.
  dialogs.picks = {kProtocolZmodem, kProtocolKermit};
  ui_.answers = {home_ + "/no-such-file", home_ + "/no-such-file"};
  frame->run_command(501, Qt::NoModifier);
  frame->run_command(501, Qt::NoModifier);
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  ASSERT_EQ(ui_.boxes.size(), 2u);
  for (const auto& box : ui_.boxes) {
    EXPECT_EQ(box.title, u"Warning");
    EXPECT_EQ(box.text, u"Error opening file");
  }
  EXPECT_EQ(ui_.requests.size(), 2u);
  EXPECT_FALSE(frame->terminal()->transfer_active());
  EXPECT_EQ(context(*frame)->transfer_running, 0);
}

// ---- Transfers by script ----------------------------------------------------------------

// Each script line waits for its transfer's end; the host side runs the matching lrzsz
// program, and every file arrives whole.
TEST_F(AppTransferTest, ScriptsSendAndReceiveWithLrzsz) {
  test::ScratchDir host_dir, local_dir;
  const std::vector<uint8_t> up = test::random_bytes(300000, 11), down = test::random_bytes(200000, 12),
                             one = test::random_bytes(5000, 13), two = test::random_bytes(70000, 14),
                             xmodem = test::random_bytes(64 * 1024, 15),
                             // whole 128-byte blocks: XMODEM pads the last one
                             xmodem_up = test::random_bytes(128 * 300, 16), ymodem = test::random_bytes(90000, 17);
  fs::create_directories(local_dir.file("batch/sub"));
  ASSERT_TRUE(test::write_file(local_dir.file("up.bin"), up) && test::write_file(local_dir.file("batch/one.bin"), one) &&
              test::write_file(local_dir.file("batch/two.bin"), two) &&
              test::write_file(host_dir.file("down.bin"), down) && test::write_file(host_dir.file("x.bin"), xmodem) &&
              test::write_file(local_dir.file("xup.bin"), xmodem_up) && test::write_file(host_dir.file("y.bin"), ymodem));
  struct Case {
    std::vector<std::string> host;
    std::string script;
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> expected;  // path, content
  };
  const std::vector<Case> cases = {
      {{"rz", "-b", "-q", "-y"}, "SENDFILE ZMODEM \"" + local_dir.file("up.bin") + "\"\n", {{host_dir.file("up.bin"), &up}}},
      {{"sz", "-b", "-q", "down.bin"}, "RECEIVEFILE zmodem\n", {{downloads() + "/down.bin", &down}}},
      {{"rb", "-b", "-q", "-y"}, "SENDFOLDER YMODEM " + local_dir.file("batch") + "/\n",
       {{host_dir.file("one.bin"), &one}, {host_dir.file("two.bin"), &two}}},
      {{"sx", "-b", "-q", "-k", "x.bin"}, "RECEIVEFILE XMODEM1K got.bin\n", {{downloads() + "/got.bin", &xmodem}}},
      {{"rx", "-b", "-q", "-c", "xup.bin"}, "SENDFILE XMODEM \"" + local_dir.file("xup.bin") + "\"\n",
       {{host_dir.file("xup.bin"), &xmodem_up}}},
      {{"sb", "-b", "-q", "y.bin"}, "RECEIVEFILE YMODEM\n", {{downloads() + "/y.bin", &ymodem}}},
  };
  auto frame = open_window();
  script::ScriptInterpreter& script = frame->terminal()->script()->interpreter();
  for (const Case& c : cases) {
    run_on_host(c.host, host_dir.path());
    ASSERT_TRUE(test::write_file(local_dir.file("script.txt"), as_bytes(c.script)));
    ASSERT_TRUE(script.run_file(local_dir.file("script.txt"))) << c.script;
    ASSERT_TRUE(pump_until([&] { return host_done() && !frame->terminal()->transfer_active() && !script.running(); }))
        << c.script;
    EXPECT_EQ(host_exit(), 0) << c.script;
    for (const auto& [path, content] : c.expected) {
      EXPECT_EQ(test::sha256_hex(test::read_file(path)), test::sha256_hex(*content)) << path;
    }
  }
  EXPECT_TRUE(ui_.boxes.empty());
}

// ---- PLAYSOUND ---------------------------------------------------------------------------

// A mono 16-bit WAV of `ms` milliseconds of a quiet tone.
std::vector<uint8_t> wave_file(int ms) {
  const uint32_t rate = 8000, samples = rate * static_cast<uint32_t>(ms) / 1000, data = samples * 2;
  std::vector<uint8_t> out;
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  auto tag = [&](const char* text) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(text[i]));
  };
  tag("RIFF"), put(36 + data, 4), tag("WAVE"), tag("fmt "), put(16, 4), put(1, 2), put(1, 2), put(rate, 4);
  put(rate * 2, 4), put(2, 2), put(16, 2), tag("data"), put(data, 4);
  for (uint32_t i = 0; i < samples; ++i) put((i / 8) % 2 != 0 ? 2000u : static_cast<uint32_t>(-2000) & 0xFFFF, 2);
  return out;
}

// The script's next line waits for the end of the sound, while the window keeps running. The
// sound plays through a private PulseAudio server with a null sink, which takes it in real time.
TEST_F(AppTransferTest, PlaySoundWaitsForTheEndOfTheSound) {
  test::ScratchDir pulse_dir;
  const std::string socket = pulse_dir.file("pulse.sock");
  test::PeerProcess pulse({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                           "-F", "/dev/null", "--load=module-null-sink sink_name=null",
                           "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                          pulse_dir.path(), pulse_dir.file("pulse.log"), {});
  ASSERT_TRUE(pulse.started());
  if (!pump_until([&] { return fs::exists(socket); })) GTEST_SKIP() << "pulseaudio did not start here";
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  saved_env_.emplace_back("PULSE_SERVER", std::nullopt);

  test::ScratchDir dir;
  ASSERT_TRUE(test::write_file(dir.file("chime.wav"), wave_file(600)));
  const std::string text = "PLAYSOUND \"" + dir.file("chime.wav") + "\"\nTRANSMIT \"after\"\n";
  ASSERT_TRUE(test::write_file(dir.file("sound.txt"), as_bytes(text)));
  auto frame = open_window();
  script::ScriptInterpreter& script = frame->terminal()->script()->interpreter();
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(10);
  ASSERT_TRUE(script.run_file(dir.file("sound.txt")));
  ASSERT_TRUE(pump_until([&] { return script.holds_input(); }));
  std::string sent;
  ASSERT_TRUE(pump_until([&] {
    sent += drain_master();
    return !script.holds_input();
  }));
  const int ticks_while_playing = ticks;
  ASSERT_TRUE(pump_until([&] {
    sent += drain_master();
    return sent == "after";
  })) << sent;
  EXPECT_TRUE(ui_.boxes.empty());
  // The window ran its timers while the sound played: it was never blocked.
  EXPECT_GT(ticks_while_playing, 0);
}

}  // namespace
}  // namespace kivra::app
