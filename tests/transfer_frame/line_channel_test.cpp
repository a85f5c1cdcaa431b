// The channel over the terminal's line: a real pty opened by the terminal's Connection. First
// the channel's own promises, then the protocol dispatch running XMODEM and ZMODEM through it
// against lrzsz on the far end.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/session_settings.h"
#include "terminal/connection/connection.h"
#include "terminal/receive/receive_path.h"
#include "terminal/transfer/disk_file.h"
#include "terminal/transfer/frame/transfer_choices.h"
#include "terminal/transfer/frame/transfer_run.h"
#include "tests/support/transfer_test_support.h"
#include "tests/transfer_frame/frame_line.h"

namespace kivra {
namespace {

// Each test gets its own pty line and a channel bound to that line's context and pump. The channel
// is built from `line`, so `line` has to stay declared before it.
class LineChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.ok());
    line.context().transfer_running = 1;  // the channel is used only while a transfer runs
  }
  // The fatal assertion leaves only this helper: a failed write is reported, but the calling test
  // runs on.
  void host_writes(const std::string& bytes) { ASSERT_TRUE(test::write_all_fd(line.master(), bytes)); }
  // Pumps until `count` bytes wait in the host input buffer and the receive ring together.
  bool wait_buffered(size_t count) {
    // The bound on the loop turns bytes that never arrive into a false result instead of a hung
    // test.
    for (int i = 0; i < 2000; ++i) {
      const size_t buffered = rx_available(line.context());
      // Bytes move from the connection's buffer to the ring while pumping, so either count alone
      // could stay below `count` although everything has arrived.
      if (buffered + connection_of(line.context())->receive_pending() >= count) return true;
      line.pump().pump(LineChannel::kPumpSliceMs);
    }
    return false;
  }

  test::TerminalLine line;
  LineChannel channel{line.context(), line.pump()};
};

TEST_F(LineChannelTest, ReadsEveryByteAsReceivedAndWaitsByPumping) {
  // With the feature applied, 0x8D would be read as 0x0D and 0xFF as 0x7F, so the values expected
  // below would fail.
  line.settings().UserFeatures |= kFeatureStripBit8;  // never applies to a transfer
  // The explicit length keeps the leading zero byte, and the split literal stops the A from being
  // taken as another hex digit of \xff.
  host_writes(std::string("\x00\x8d\xff" "A", 4));
  for (int expected : {0x00, 0x8D, 0xFF, 0x41}) EXPECT_EQ(channel.read_byte(10000), expected);
  // The count is taken once all four bytes are consumed, so the increase checked below can come
  // only from the read that times out.
  const uint64_t pumps = line.pump().pumps;
  EXPECT_EQ(channel.read_byte(30), kReadTimeout);
  EXPECT_GT(line.pump().pumps, pumps);
}

TEST_F(LineChannelTest, CancelEndsAWait) {
  // The cancel is raised from inside a pump, while the read is already waiting. The 60 second
  // limit is there so that a cancelled result cannot be confused with a timeout.
  line.pump().on_pump = [this] { line.pump().cancel = true; };
  EXPECT_EQ(channel.read_byte(60000), kReadCancelled);
  EXPECT_TRUE(channel.cancel_requested());
}

TEST_F(LineChannelTest, HostHangingUpEndsAWait) {
  host_writes("ab");
  EXPECT_EQ(channel.read_byte(10000), 'a');
  EXPECT_EQ(channel.read_byte(10000), 'b');
  // Both bytes have been read by now, so the next read starts with nothing waiting and has to
  // notice the hang-up itself.
  line.close_master();
  EXPECT_EQ(channel.read_byte(60000), kReadLineClosed);
}

TEST_F(LineChannelTest, PurgeDropsWhatWaitsAndTheLineGoesOn) {
  host_writes(std::string(40000, 'x'));
  // All 40000 bytes must be in before the purge. One that came later would survive it and be read
  // in place of the k.
  ASSERT_TRUE(wait_buffered(40000));
  channel.purge_input();
  // This looks at the ring only. The read of k covers the connection's buffer too, since any x
  // left there would come out first.
  EXPECT_EQ(rx_available(line.context()), 0u);
  host_writes("k");
  EXPECT_EQ(channel.read_byte(10000), 'k');
}

TEST_F(LineChannelTest, WriteHandsOverEveryByteWhileTheHostReadsSlowly) {
  // Far more than the pty holds: the write waits for room instead of dropping.
  const std::vector<uint8_t> data = test::random_bytes(300000, 11);
  // The marker tells the host side where the data ends; it is not part of what received() returns,
  // as the size check below shows.
  const std::string marker = "\x04<end>\x04";
  // The reader is set up before the first write, because a write that waits for room needs
  // somebody emptying the other end.
  test::HostSide host(line.master(), marker);
  channel.write(data.data(), data.size());
  channel.write(reinterpret_cast<const uint8_t*>(marker.data()), marker.size());
  const std::string received = host.received();
  EXPECT_EQ(received.size(), data.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing 300000 bytes of binary data.
  EXPECT_TRUE(received == std::string(data.begin(), data.end()));
}

// ---- The engines through the channel, against lrzsz ---------------------------------------

struct PeerCase {
  // Also becomes the suffix of the test name, where GoogleTest takes only letters, digits and
  // underscores.
  const char* name;
  int protocol;
  TransferDirection direction;
  size_t size;
  std::vector<std::string> peer;  // "FILE" stands for the file's name
};

// GoogleTest finds this overload through the argument's namespace and shows a failing case by its
// name instead of dumping the bytes of the struct.
void PrintTo(const PeerCase& c, std::ostream* out) { *out << c.name; }

class LineChannelPeers : public ::testing::TestWithParam<PeerCase> {};

TEST_P(LineChannelPeers, FileArrivesWhole) {
  const PeerCase& c = GetParam();
  test::TerminalLine line;
  ASSERT_TRUE(line.ok());
  test::ScratchDir far_dir;   // the peer's folder
  test::ScratchDir near_dir;  // ours
  const std::vector<uint8_t> data = test::random_bytes(c.size, 1000 + c.size);
  const bool sending = c.direction == TransferDirection::Send;
  const std::string name = "payload.bin";
  // Only the sending side starts with the file.
  ASSERT_TRUE(test::write_file((sending ? near_dir : far_dir).file(name), data));

  std::vector<std::string> argv = c.peer;
  // rx and sx are told the file's name on the command line, while rz takes it from the sender, so
  // its arguments hold no FILE to replace.
  for (std::string& arg : argv)
    if (arg == "FILE") arg = name;
  TransferJob job;
  job.protocol = c.protocol;
  job.direction = c.direction;
  job.download_folder = near_dir.path();
  std::string error;
  // There are three ways to set up the job: a send opens its source, an XMODEM receive opens the
  // target itself because the sender gives no name, and a ZMODEM receive needs only
  // download_folder.
  if (sending) {
    job.sources.push_back(DiskFileSource::open(near_dir.file(name), error));
  } else if (!sender_names_files(c.protocol)) {
    std::filesystem::remove(near_dir.file(name));
    job.chosen_file = open_chosen_file(near_dir.file(name), error);
  }
  // The peer has to be running before run_transfer, which returns only when the transfer is over.
  // Its working folder is far_dir, so the bare file name resolves there.
  ASSERT_TRUE(line.attach_program(argv, far_dir.path()));
  test::HookedProgress progress;
  const TransferOutcome outcome = run_transfer(line.context(), line.pump(), progress, job);
  EXPECT_EQ(line.wait_program(), 0) << test::read_file(far_dir.file("peer.log")).size();

  EXPECT_TRUE(outcome.ok) << outcome.caption << ": " << outcome.message;
  EXPECT_EQ(line.context().transfer_running, 0);
  const std::vector<uint8_t> arrived = test::read_file((sending ? far_dir : near_dir).file(name));
  // The size is compared separately, so that a cut or padded file shows up as a byte count and not
  // just as a different digest.
  EXPECT_EQ(arrived.size(), data.size());
  EXPECT_EQ(test::sha256_hex(arrived), test::sha256_hex(data));
  if (!sending && sender_names_files(c.protocol)) {
    EXPECT_EQ(outcome.files, std::vector<std::string>{near_dir.file(name)});
  }
}

TEST(LineChannel, ZmodemBatchSendsTheFolderListUpToAFileThatCannotBeOpened) {
  test::TerminalLine line;
  ASSERT_TRUE(line.ok());
  test::ScratchDir far_dir;
  test::ScratchDir folder;
  const std::vector<uint8_t> first = test::random_bytes(50000, 1);
  const std::vector<uint8_t> second = test::random_bytes(3000, 2);
  ASSERT_TRUE(test::write_file(folder.file("first.bin"), first));
  ASSERT_TRUE(test::write_file(folder.file("second.bin"), second));
  ASSERT_TRUE(test::write_file(folder.file("after.bin"), second));
  TransferJob job;
  job.protocol = kProtocolZmodem;
  job.batch_folder = folder.path();
  // missing.bin stands before a file that does exist, which tells stopping at the failure apart
  // from skipping over it.
  job.batch_names = {"first.bin", "second.bin", "missing.bin", "after.bin"};
  ASSERT_TRUE(line.attach_program({"rz", "-q", "-b"}, far_dir.path()));
  test::HookedProgress progress;
  const TransferOutcome outcome = run_transfer(line.context(), line.pump(), progress, job);
  EXPECT_EQ(line.wait_program(), 0);

  EXPECT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(progress.names, (std::vector<std::string>{"first.bin", "second.bin"}));
  // The total is 2 although four names were given, so it counts the files up to the one that
  // cannot be opened.
  EXPECT_EQ(progress.texts, (std::vector<std::string>{"1 of 2", "2 of 2"}));
  EXPECT_EQ(test::read_file(far_dir.file("first.bin")), first);
  EXPECT_EQ(test::read_file(far_dir.file("second.bin")), second);
  EXPECT_FALSE(std::filesystem::exists(far_dir.file("after.bin")));
}

constexpr size_t kMiB = size_t{1} << 20;
const auto kSend = TransferDirection::Send;
const auto kReceive = TransferDirection::Receive;

// 1 MiB is exactly 1024 blocks of 1024 bytes, so the XMODEM 1K cases end on a full block and the
// arriving size can be compared without allowing for padding. The empty cases cover a transfer
// with no data at all.
INSTANTIATE_TEST_SUITE_P(
    LineChannel, LineChannelPeers,
    ::testing::Values(PeerCase{"zmodem_send_1mib", kProtocolZmodem, kSend, kMiB, {"rz", "-q", "-b"}},
                      PeerCase{"zmodem_send_empty", kProtocolZmodem, kSend, 0, {"rz", "-q", "-b"}},
                      PeerCase{"zmodem_receive_1mib", kProtocolZmodem, kReceive, kMiB, {"sz", "-q", "-b", "FILE"}},
                      PeerCase{"zmodem_receive_empty", kProtocolZmodem, kReceive, 0, {"sz", "-q", "-b", "FILE"}},
                      PeerCase{"xmodem1k_send_1mib", kProtocolXmodem1K, kSend, kMiB, {"rx", "-q", "-b", "-c", "FILE"}},
                      PeerCase{"xmodem1k_receive_1mib", kProtocolXmodem1K, kReceive, kMiB,
                               {"sx", "-q", "-b", "-k", "FILE"}},
                      PeerCase{"xmodem_send_empty", kProtocolXmodem, kSend, 0, {"rx", "-q", "-b", "-c", "FILE"}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kivra
