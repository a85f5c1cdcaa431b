// The XMODEM/YMODEM engine against the lrzsz programs over a pty: the engine opens the pty,
// socat holds its master and runs the program on a socketpair (see transfer_test_support.h).
// lrzsz has no streaming ('G') sender or receiver, so those variants are tested engine to
// engine only.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "terminal/transfer/xymodem.h"
#include "tests/support/transfer_test_support.h"

namespace kivra::test {
namespace {

enum class Expect {
  Exact,   // YMODEM: the size from the header
  Padded,  // XMODEM: the data, then padding up to a whole 128-byte block (1K senders may end short):
           // 0x1A from lrzsz, 0 from the engine
};

struct PeerCase {
  const char* name;
  bool peer_sends;
  std::vector<std::string> peer;  // the lrzsz command; the file is "data.bin" in the peer's folder
  int protocol;                   // the engine's protocol id
  bool request_crc;               // engine as receiver: 'C' or NAK
  Expect expect;
};

const PeerCase kPeerCases[] = {
    {"SxToChecksumReceiver", true, {"sx", "-q", "data.bin"}, 1, false, Expect::Padded},
    {"SxToCrcReceiver", true, {"sx", "-q", "data.bin"}, 1, true, Expect::Padded},
    {"Sx1KToReceiver", true, {"sx", "-k", "-q", "data.bin"}, 2, true, Expect::Padded},
    {"XmodemToRx", false, {"rx", "-q", "data.bin"}, 1, true, Expect::Padded},
    {"XmodemToRxCrc", false, {"rx", "-c", "-q", "data.bin"}, 1, true, Expect::Padded},
    {"Xmodem1KToRxCrc", false, {"rx", "-c", "-q", "data.bin"}, 2, true, Expect::Padded},
    {"SbToReceiver", true, {"sb", "-q", "data.bin"}, 4, true, Expect::Exact},
    {"Sb1KToReceiver", true, {"sb", "-k", "-q", "data.bin"}, 4, true, Expect::Exact},
    {"YmodemToRb", false, {"rb", "-q"}, 4, true, Expect::Exact},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PeerCase& c, std::ostream* out) { *out << c.name; }

const size_t kSizes[] = {0, 1, 3072, size_t{1} << 20};

void expect_same_file(const std::vector<uint8_t>& got, const std::vector<uint8_t>& data, Expect expect,
                      uint8_t pad) {
  if (expect == Expect::Exact) {
    EXPECT_EQ(sha256_hex(got), sha256_hex(data));
    return;
  }
  ASSERT_GE(got.size(), data.size());
  EXPECT_EQ(sha256_hex(std::vector<uint8_t>(got.begin(), got.begin() + static_cast<long>(data.size()))),
            sha256_hex(data));
  EXPECT_EQ(got.size() % 128, 0u);
  EXPECT_LT(got.size() - data.size(), 1024u);
  for (size_t i = data.size(); i < got.size(); ++i) ASSERT_EQ(got[i], pad) << "at " << i;
}

class XmodemLrzszTest : public ::testing::TestWithParam<std::tuple<PeerCase, size_t>> {};

TEST_P(XmodemLrzszTest, FileCrossesWhole) {
  const auto& [c, size] = GetParam();
  const std::vector<uint8_t> data = random_bytes(size, 77 + size);
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  if (c.peer_sends) {
    ASSERT_TRUE(write_file(dir.file("data.bin"), data));
  }

  XyOptions options = xy_options_for_protocol(c.protocol);
  options.request_crc = c.request_crc;
  RecordingProgress progress;
  MemorySinkFactory sinks;
  XyResult result;
  int peer_exit = -1;
  {
    PtyPeer peer(c.peer, dir.path(), dir.file("peer.log"));
    ASSERT_TRUE(peer.ok());
    XyModem engine(peer.channel(), progress, options);
    if (c.peer_sends) {
      result = engine.receive(sinks);
    } else {
      MemorySource source("data.bin", data, 1700000000);
      result = engine.send(source);
    }
    peer_exit = peer.close_and_wait();
  }
  const std::vector<uint8_t> log = read_file(dir.file("peer.log"));
  const std::string peer_log(log.begin(), log.end());
  ASSERT_TRUE(result.ok()) << result.message << "\npeer: " << peer_log;
  EXPECT_EQ(peer_exit, 0) << peer_log;
  if (c.peer_sends) {
    ASSERT_EQ(sinks.files().size(), 1u);
    if (c.expect == Expect::Exact) {
      EXPECT_EQ(sinks.files()[0]->sender_name, "data.bin");
    }
    expect_same_file(sinks.files()[0]->data, data, c.expect, 0x1A);
  } else {
    expect_same_file(read_file(dir.file("data.bin")), data, c.expect, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(XmodemYmodemPeers, XmodemLrzszTest,
                         ::testing::Combine(::testing::ValuesIn(kPeerCases), ::testing::ValuesIn(kSizes)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + "_" +
                                  std::to_string(std::get<1>(p.param));
                         });

}  // namespace
}  // namespace kivra::test
