// The Kermit engines against C-Kermit and G-Kermit over a pty pair: each direction with each
// peer, with 94-byte packets and with long ones, compression on and off, the four files of
// four_files() in one session (so every receive is a batch) compared by SHA-256. C-Kermit also
// sends with block check 3 and long packets, and asks for block check 2.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "terminal/transfer/kermit.h"
#include "terminal/transfer/kermit_receiver.h"
#include "terminal/transfer/kermit_sender.h"
#include "tests/kermit/kermit_peers.h"

namespace kivra::test {
namespace {

// The first number is what our engine takes, the second what it may send. The tests pass the same
// value twice, so a swap of the two would go unnoticed here. Fields not named keep their
// KermitOptions defaults.
KermitOptions sizes(size_t receive, size_t send, bool compression) {
  KermitOptions o;
  o.receive_size = receive;
  o.send_size = send;
  o.compression = compression;
  return o;
}

// One row of a test table. `peer` configures the outside program and `options` our own engine, so
// the two ends can be given different limits. `what` goes into the failure messages, the one sign
// of which row failed.
struct Variant {
  const char* what;
  std::vector<std::string> peer;  // C-Kermit commands or G-Kermit arguments
  KermitOptions options;
};

// Matches sinks to files by position, so the batch must arrive in the order of `files`. The count
// is an ASSERT because the loop indexes sinks by the file index; with fewer sinks it would read
// past the end.
void expect_received(const char* what, const KermitResult& result, const MemorySinkFactory& sinks,
                     const std::vector<NamedData>& files) {
  EXPECT_TRUE(result.ok()) << what << ": " << result.message;
  ASSERT_EQ(sinks.files().size(), files.size()) << what;
  EXPECT_EQ(result.files.size(), files.size()) << what;
  for (size_t i = 0; i < files.size(); ++i) {
    const MemoryFile& got = *sinks.files()[i];
    EXPECT_EQ(got.sender_name, files[i].name) << what;
    EXPECT_TRUE(got.kept) << what << ": " << files[i].name;
    // Digests are compared instead of the vectors, so a mismatch in the 1 MiB file prints two
    // short strings and not its bytes.
    EXPECT_EQ(sha256_hex(got.data), sha256_hex(files[i].data)) << what << ": " << files[i].name;
  }
}

// Waits for the peer's exit before it opens the peer's files; read earlier, a file might not be
// fully written yet. The peer's log is added to the message when the exit code is not 0.
void expect_sent(const char* what, const KermitResult& result, KermitPeer& peer, const std::vector<NamedData>& files) {
  EXPECT_TRUE(result.ok()) << what << ": " << result.message;
  EXPECT_EQ(peer.wait_exit(), 0) << what << "\n" << peer.log();
  for (const NamedData& f : files) {
    EXPECT_EQ(sha256_hex(read_file(peer.folder().file(f.name))), sha256_hex(f.data)) << what << ": " << f.name;
  }
}

// Fills the caller's `sources` and returns pointers into it. The caller must keep that vector
// alive, and must not add to it, for as long as the list is in use.
std::vector<FileSource*> sources_of(std::vector<MemorySource>& sources, const std::vector<NamedData>& files) {
  for (const NamedData& f : files) sources.emplace_back(f.name, f.data);
  std::vector<FileSource*> list;
  // A second loop, after the last emplace_back: growth may move the elements, and pointers taken
  // in the first loop would then dangle.
  for (MemorySource& s : sources) list.push_back(&s);
  return list;
}

using PeerMaker = std::function<std::unique_ptr<KermitPeer>(const Variant&)>;

// Each variant: the peer sends `files` in one session, our receiver takes them.
void receive_each(const std::vector<Variant>& variants, const std::vector<NamedData>& files, const PeerMaker& make) {
  for (const Variant& v : variants) {
    // A new peer for each variant means new ptys and new folders, so bytes or files left by one
    // variant cannot pass for the result of the next.
    auto peer = make(v);
    // The ASSERT leaves the whole function, so the variants after a peer that did not start are
    // not run. It also has to come before channel(), which dereferences a pointer that is null if
    // the line was not opened.
    ASSERT_TRUE(peer->ok()) << v.what;
    MemorySinkFactory sinks;
    RecordingProgress progress;
    const KermitResult result = KermitReceiver(peer->channel(), progress, sinks, v.options).receive();
    expect_received(v.what, result, sinks, files);
    // Our result tells only our side of the session. Exit code 0 shows that the sending program
    // also counted it as complete.
    EXPECT_EQ(peer->wait_exit(), 0) << v.what << "\n" << peer->log();
  }
}

// Each variant: our sender sends `files` in one session, the peer receives them.
void send_each(const std::vector<Variant>& variants, const std::vector<NamedData>& files, const PeerMaker& make) {
  for (const Variant& v : variants) {
    auto peer = make(v);
    ASSERT_TRUE(peer->ok()) << v.what;
    // Declared inside the loop, since sources_of() appends: a vector shared by the variants would
    // send the four files again with each later one. It is a named variable so that the sources
    // outlive the send() call.
    std::vector<MemorySource> sources;
    RecordingProgress progress;
    const KermitResult result = KermitSender(peer->channel(), progress, v.options).send(sources_of(sources, files));
    expect_sent(v.what, result, *peer, files);
  }
}

// Gives "msend empty.bin one.bin k3.bin mib.bin" for four_files(). Names are joined with spaces
// and not quoted, so a name with a space would be read as two.
std::string ckermit_send_all(const std::vector<NamedData>& files) {
  std::string command = "msend";
  for (const NamedData& f : files) command += " " + f.name;
  return command;
}

// ---------------------------------------------------------------------------------------------
// C-Kermit

TEST(KermitCKermitTest, OurReceiverTakesABatchFromCKermit) {
  const std::vector<NamedData> files = four_files();
  const std::string send = ckermit_send_all(files);
  // The commands run in list order, so a block-check setting must stand before `send`, which
  // starts the transfer.
  const std::vector<Variant> variants = {
      {"94-byte packets, compression", {send}, sizes(94, 94, true)},
      {"94-byte packets, no compression", {send}, sizes(94, 94, false)},
      {"long packets up to our 2048, block check 3", {"set block-check 3", send}, sizes(2048, 2048, true)},
      {"long packets, no compression", {send}, sizes(2048, 2048, false)},
      {"C-Kermit asks for block check 2", {"set block-check 2", send}, sizes(2048, 2048, true)},
  };
  receive_each(variants, files, [&](const Variant& v) { return KermitPeer::ckermit(v.peer, files); });
}

TEST(KermitCKermitTest, CKermitTakesWhatOurSenderSends) {
  const std::vector<NamedData> files = four_files();
  const std::vector<Variant> variants = {
      {"94-byte packets, compression", {"receive"}, sizes(94, 94, true)},
      {"94-byte packets, no compression", {"receive"}, sizes(94, 94, false)},
      {"2048-byte packets", {"receive"}, sizes(2048, 2048, true)},
      {"C-Kermit takes 2048 too, our packets are full", {"set receive packet-length 2048", "receive"},
       sizes(2048, 2048, true)},
      {"C-Kermit's own maximum, ours 2048", {"set receive packet-length 9024", "receive"}, sizes(2048, 2048, false)},
  };
  // No files are passed, so the peer's folder starts empty and whatever expect_sent() finds there
  // came over the line.
  send_each(variants, files, [](const Variant& v) { return KermitPeer::ckermit(v.peer); });
}

// ---------------------------------------------------------------------------------------------
// G-Kermit (-P keeps names as sent, -S stop-and-wait without streaming)

TEST(KermitGKermitTest, OurReceiverTakesABatchFromGKermit) {
  const std::vector<NamedData> files = four_files();
  // The file names are appended after -s, so it has to stay the last option. -i selects binary
  // mode; text mode would convert line ends and change the digests.
  std::vector<std::string> send = {"-q", "-i", "-P", "-S", "-s"};
  for (const NamedData& f : files) send.push_back(f.name);
  const std::vector<Variant> variants = {
      {"94-byte packets, compression", send, sizes(94, 94, true)},
      {"94-byte packets, no compression", send, sizes(94, 94, false)},
      {"long packets, compression", send, sizes(2048, 2048, true)},
      {"long packets, no compression", send, sizes(2048, 2048, false)},
  };
  receive_each(variants, files, [&](const Variant& v) { return KermitPeer::gkermit(v.peer, files); });
}

TEST(KermitGKermitTest, GKermitTakesWhatOurSenderSends) {
  const std::vector<NamedData> files = four_files();
  // -e sets the packet length G-Kermit is ready to receive. With 9000 our limit of 2048 is the
  // smaller one; with 2048 both ends have the same limit.
  const std::vector<Variant> variants = {
      {"94-byte packets, compression", {"-q", "-i", "-P", "-S", "-r"}, sizes(94, 94, true)},
      {"94-byte packets, no compression", {"-q", "-i", "-P", "-S", "-r"}, sizes(94, 94, false)},
      {"2048-byte packets", {"-q", "-i", "-P", "-S", "-e", "9000", "-r"}, sizes(2048, 2048, true)},
      {"G-Kermit takes 2048 too, our packets are full", {"-q", "-i", "-P", "-S", "-e", "2048", "-r"},
       sizes(2048, 2048, true)},
  };
  send_each(variants, files, [](const Variant& v) { return KermitPeer::gkermit(v.peer); });
}

}  // namespace
}  // namespace kivra::test
