// ZMODEM over a Telnet session: lrzsz runs behind a real telnetd on loopback, the terminal's
// Telnet connection carries the transfer through the same channel the window uses, with the
// options the terminal uses on every line. The file holds every byte value, 0xFF included,
// which Telnet must double on the way and undouble on arrival, and every control character,
// which lrzsz sends raw unless told to escape them all (-e; it then also sends ZSINIT).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "common/session_io.h"
#include "common/text.h"
#include "platform/clock.h"
#include "terminal/connection/connection.h"
#include "terminal/screen/terminal_context.h"
#include "terminal/transfer/disk_file.h"
#include "terminal/transfer/frame/line_channel.h"
#include "terminal/transfer/zmodem.h"
#include "terminal/transfer/zmodem_receiver.h"
#include "terminal/transfer/zmodem_sender.h"
#include "tests/support/telnet_support.h"
#include "tests/support/transfer_test_support.h"

namespace kivra {
namespace {

// Stands in for the window's event loop: a pump returns once something was posted.
class WaitingPoster final : public Poster, public TransferPump {
 public:
  void post(UserMessage message, intptr_t, intptr_t) override {
    std::lock_guard lock(mutex_);
    if (message == UserMessage::HostResolved) resolved_ = true;
    ++posts_;
    posted_.notify_all();
  }
  void post_error_text(std::u16string) override {}
  void pump(int64_t wait_ms) override {
    std::unique_lock lock(mutex_);
    posted_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return posts_ != seen_; });
    seen_ = posts_;
  }
  bool cancel_requested() override { return false; }
  bool wait_resolved() {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, std::chrono::milliseconds(test::kGuardMs), [this] { return resolved_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  uint64_t posts_ = 0, seen_ = 0;
  bool resolved_ = false;
};

class NullProgress final : public TransferProgress {
 public:
  void file_started(const std::string&, uint64_t) override {}
  void bytes_done(uint64_t) override {}
  void status_text(const std::string&) override {}
};

// Every byte value, several times over, then random bytes.
std::vector<uint8_t> every_byte_file() {
  std::vector<uint8_t> data;
  for (int round = 0; round < 64; ++round) {
    for (int b = 0; b < 256; ++b) data.push_back(static_cast<uint8_t>(b));
  }
  const std::vector<uint8_t> noise = test::random_bytes(200 * 1024, 255);
  data.insert(data.end(), noise.begin(), noise.end());
  return data;
}

class ZmodemOverTelnet : public ::testing::TestWithParam<const char*> {
 protected:
  // A host program for telnetd: a shell script that runs `command` in the scratch folder.
  std::string host_program(const std::string& command) {
    const std::string path = scratch.file("host.sh");
    std::ofstream(path) << "#!/bin/sh\ncd '" << scratch.path() << "' || exit 1\nexec " << command << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  // The terminal's side: a Telnet session to the server, connected.
  bool connect_to(const test::Telnetd& server) {
    settings.CommType = 2;
    settings.HostAddress = utf8_to_utf16("127.0.0.1:" + std::to_string(server.port()));
    context = create_terminal_context(settings, nullptr);
    connection = std::make_unique<Connection>(*context, settings, poster);
    conn_open(*context);
    if (!poster.wait_resolved()) return false;
    return connection->telnet_connect().empty() && connection->line_state() == LineState::Open;
  }

  test::ScratchDir scratch;
  SessionSettings settings = new_session_defaults();
  WaitingPoster poster;
  std::unique_ptr<TerminalContext> context;
  std::unique_ptr<Connection> connection;
  NullProgress progress;
};

TEST_P(ZmodemOverTelnet, HostSendsEveryByteValue) {
  const std::vector<uint8_t> data = every_byte_file();
  ASSERT_TRUE(test::write_file(scratch.file("all.bin"), data));
  test::Telnetd server;
  ASSERT_TRUE(server.start(host_program(std::string("sz -q -b ") + GetParam() + " all.bin")));
  ASSERT_TRUE(connect_to(server));

  const std::string downloads = scratch.file("downloads");
  ASSERT_EQ(mkdir(downloads.c_str(), 0700), 0);
  DownloadSinkFactory sinks(downloads);
  context->transfer_running = 1;
  LineChannel channel(*context, poster);
  ZmodemReceiver receiver(channel, progress, sinks, zmodem_terminal_options());
  const ZmodemResult result = receiver.receive();
  context->transfer_running = 0;
  ASSERT_TRUE(result.ok()) << result.message;
  EXPECT_EQ(test::sha256_hex(test::read_file(downloads + "/all.bin")), test::sha256_hex(data));
}

TEST_P(ZmodemOverTelnet, TerminalSendsEveryByteValue) {
  const std::vector<uint8_t> data = every_byte_file();
  const std::string source_path = scratch.file("outgoing.bin");
  ASSERT_TRUE(test::write_file(source_path, data));
  const std::string incoming = scratch.file("incoming");
  ASSERT_EQ(mkdir(incoming.c_str(), 0700), 0);
  test::Telnetd server;
  ASSERT_TRUE(server.start(host_program(std::string("sh -c 'cd incoming && exec rz -q -b ") + GetParam() + "'")));
  ASSERT_TRUE(connect_to(server));

  std::string error;
  std::unique_ptr<DiskFileSource> source = DiskFileSource::open(source_path, error);
  ASSERT_TRUE(source) << error;
  context->transfer_running = 1;
  LineChannel channel(*context, poster);
  ZmodemSender sender(channel, progress, zmodem_terminal_options());
  const ZmodemResult result = sender.send({source.get()});
  context->transfer_running = 0;
  ASSERT_TRUE(result.ok()) << result.message;
  // rz has written and closed the file once it answered the end of the session.
  const int64_t give_up = monotonic_ms() + test::kGuardMs;
  while (test::read_file(incoming + "/outgoing.bin").size() < data.size() && monotonic_ms() < give_up) {
    poster.pump(50);
  }
  EXPECT_EQ(test::sha256_hex(test::read_file(incoming + "/outgoing.bin")), test::sha256_hex(data));
}

// "": lrzsz escapes only the ZMODEM set, as the terminal does; "-e": every control character.
INSTANTIATE_TEST_SUITE_P(Escaping, ZmodemOverTelnet, ::testing::Values("", "-e"),
                         [](const auto& p) { return std::string(*p.param ? "escape_all" : "zmodem_set"); });

}  // namespace
}  // namespace kivra
