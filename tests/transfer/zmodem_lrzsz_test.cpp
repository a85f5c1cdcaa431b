// The ZMODEM engines against lrzsz over a pty: sz sends to our receiver and our sender sends
// to rz, each a batch of four files (0 bytes, 1 byte, 4 KiB, 1 MiB of random data) compared by
// SHA-256. lrzsz runs behind socat on a socketpair (its closing tcflush then cannot eat its
// last bytes); the engine opens the pty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/transfer/zmodem.h"
#include "terminal/transfer/zmodem_receiver.h"
#include "terminal/transfer/zmodem_sender.h"
#include "tests/support/transfer_test_support.h"

namespace kivra::test {
namespace {

struct NamedData {
  std::string name;
  std::vector<uint8_t> data;
};

std::vector<NamedData> four_files() {
  return {{"empty.bin", {}},
          {"one.bin", {0x18}},
          {"k4.bin", random_bytes(4 * 1024, 31)},
          {"mib.bin", random_bytes(1024 * 1024, 32)}};
}

std::string names_of(const std::vector<std::shared_ptr<MemoryFile>>& files) {
  std::string text;
  for (const auto& f : files) text += f->sender_name + " ";
  return text;
}

ZmodemOptions with_crc32() {
  ZmodemOptions o;
  o.crc32 = true;
  return o;
}

ZmodemOptions with_escape_all() {
  ZmodemOptions o;
  o.escape_all_control = true;
  return o;
}

struct Variant {
  const char* what;
  std::vector<std::string> peer_flags;
  ZmodemOptions options;
};

TEST(ZmodemLrzszTest, OurReceiverTakesWhatSzSends) {
  const Variant variants[] = {
      {"sz, CRC-16", {}, {}},
      {"sz, CRC-32 offered", {}, with_crc32()},
      {"sz -e: every control escaped, announced by ZSINIT", {"-e"}, {}},
      {"sz -8: 8 KiB subpackets", {"-8"}, {}},
  };
  const std::vector<NamedData> files = four_files();
  for (const Variant& v : variants) {
    ScratchDir dir;
    std::vector<std::string> argv = {"sz", "-q"};
    argv.insert(argv.end(), v.peer_flags.begin(), v.peer_flags.end());
    for (const NamedData& f : files) {
      ASSERT_TRUE(write_file(dir.file(f.name), f.data));
      argv.push_back(f.name);
    }
    PtyPeer peer(argv, dir.path(), dir.file("peer.log"));
    ASSERT_TRUE(peer.ok()) << v.what;
    MemorySinkFactory sinks;
    RecordingProgress progress;
    const ZmodemResult result = ZmodemReceiver(peer.channel(), progress, sinks, v.options).receive();
    EXPECT_TRUE(result.ok()) << v.what << ": " << result.message;
    EXPECT_EQ(peer.wait_exit(), 0) << v.what;
    ASSERT_EQ(sinks.files().size(), files.size()) << v.what << ": " << names_of(sinks.files());
    for (size_t i = 0; i < files.size(); ++i) {
      const MemoryFile& got = *sinks.files()[i];
      EXPECT_EQ(got.sender_name, files[i].name) << v.what;
      EXPECT_EQ(got.announced_size, files[i].data.size()) << v.what;
      EXPECT_TRUE(got.kept) << v.what;
      EXPECT_EQ(sha256_hex(got.data), sha256_hex(files[i].data)) << v.what << ": " << files[i].name;
    }
  }
}

TEST(ZmodemLrzszTest, RzTakesWhatOurSenderSends) {
  const Variant variants[] = {
      {"CRC-16", {}, {}},
      {"CRC-32 (rz offers it)", {}, with_crc32()},
      {"every control escaped", {}, with_escape_all()},
  };
  const std::vector<NamedData> files = four_files();
  for (const Variant& v : variants) {
    ScratchDir out;  // rz's folder: fresh, so no name is taken
    ScratchDir logs;
    std::vector<MemorySource> sources;
    for (const NamedData& f : files) sources.emplace_back(f.name, f.data);
    std::vector<FileSource*> list;
    for (MemorySource& s : sources) list.push_back(&s);
    PtyPeer peer({"rz", "-q"}, out.path(), logs.file("peer.log"));
    ASSERT_TRUE(peer.ok()) << v.what;
    RecordingProgress progress;
    const ZmodemResult result = ZmodemSender(peer.channel(), progress, v.options).send(list);
    EXPECT_TRUE(result.ok()) << v.what << ": " << result.message;
    EXPECT_EQ(peer.wait_exit(), 0) << v.what;
    EXPECT_EQ(result.files.size(), files.size()) << v.what;
    for (const NamedData& f : files) {
      const std::vector<uint8_t> got = read_file(out.file(f.name));
      EXPECT_EQ(sha256_hex(got), sha256_hex(f.data)) << v.what << ": " << f.name;
    }
  }
}

// The start that the terminal watches the host output for, as sz really sends it: the detector
// fires on it, and the receive begins from there.
TEST(ZmodemLrzszTest, AutostartDetectsSzAndTheReceiveGoesOnFromThere) {
  ScratchDir dir;
  const std::vector<uint8_t> data = random_bytes(20000, 33);
  ASSERT_TRUE(write_file(dir.file("auto.bin"), data));
  PtyPeer peer({"sz", "auto.bin"}, dir.path(), dir.file("peer.log"));
  ASSERT_TRUE(peer.ok());
  ZmodemAutostart detector;
  std::vector<uint8_t> before;
  bool started = false;
  while (!started && before.size() < 4096) {
    const int c = peer.channel().read_byte(kTransferGuardMs);
    if (c < 0) break;
    before.push_back(static_cast<uint8_t>(c));
    started = detector.feed(static_cast<uint8_t>(c));
  }
  ASSERT_TRUE(started) << std::string(before.begin(), before.end());
  const std::string seen(before.begin(), before.end());
  EXPECT_EQ(seen, std::string("rz\r**\x18" "B00"));  // sz's prompt for a shell, then the ZRQINIT
  MemorySinkFactory sinks;
  RecordingProgress progress;
  const ZmodemResult result = ZmodemReceiver(peer.channel(), progress, sinks, {}).receive();
  EXPECT_TRUE(result.ok()) << result.message;
  EXPECT_EQ(peer.wait_exit(), 0);
  ASSERT_EQ(sinks.files().size(), 1u);
  EXPECT_EQ(sha256_hex(sinks.files()[0]->data), sha256_hex(data));
}

// Cancel from the dialog in the middle of a file: the CAN bytes stop sz, and the partial file
// is not kept.
class CancelAfter final : public TransferProgress {
 public:
  CancelAfter(PtyChannel& channel, uint64_t bytes) : channel_(channel), bytes_(bytes) {}
  void file_started(const std::string&, uint64_t) override {}
  void bytes_done(uint64_t bytes) override {
    if (bytes >= bytes_) channel_.request_cancel();
  }
  void status_text(const std::string&) override {}

 private:
  PtyChannel& channel_;
  uint64_t bytes_;
};

TEST(ZmodemLrzszTest, CancelStopsSzAndDropsThePartialFile) {
  ScratchDir dir;
  ASSERT_TRUE(write_file(dir.file("big.bin"), random_bytes(1024 * 1024, 34)));
  PtyPeer peer({"sz", "big.bin"}, dir.path(), dir.file("peer.log"));
  ASSERT_TRUE(peer.ok());
  MemorySinkFactory sinks;
  CancelAfter progress(peer.channel(), 100 * 1024);
  const ZmodemResult result = ZmodemReceiver(peer.channel(), progress, sinks, {}).receive();
  EXPECT_EQ(result.status, kZmodemCancelled);
  EXPECT_NE(peer.wait_exit(), 0);
  ASSERT_EQ(sinks.files().size(), 1u);
  EXPECT_TRUE(sinks.files()[0]->closed);
  EXPECT_FALSE(sinks.files()[0]->kept);
}

}  // namespace
}  // namespace kivra::test
