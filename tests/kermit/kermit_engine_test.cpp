// The Kermit engines against each other through the simulated noisy line, and against
// scripted peers for the exchanges a real peer rarely shows: an N for the next packet as an
// ACK, a repeated data packet, Cancel, an error packet, a failed write, a 7-bit line.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/session_settings.h"
#include "terminal/transfer/disk_file.h"
#include "terminal/transfer/kermit.h"
#include "terminal/transfer/kermit_packet.h"
#include "terminal/transfer/kermit_receiver.h"
#include "terminal/transfer/kermit_sender.h"
#include "tests/support/transfer_test_support.h"

namespace kivra::test {
namespace {

using kermit::PacketParser;

// Sets both directions to 2048, the largest size kermit_options lets through, so the tests that
// use it also cover extended-length packets.
KermitOptions long_packets() {
  KermitOptions o;
  o.receive_size = o.send_size = 2048;
  return o;
}

// Each side of run_both fills its own member, so neither result means anything until run_both has
// returned.
struct Outcome {
  KermitResult sent;
  KermitResult received;
};

// Another channel that also hands out the bytes it has at hand in one piece, as the terminal's
// line does: those the other channel gives without a wait.
class HoldingChannel final : public TransferChannel {
 public:
  explicit HoldingChannel(TransferChannel& inner) : inner_(inner) {}
  int read_byte(int64_t timeout_ms) override {
    // Held bytes go out first. They were taken from the inner channel earlier, so reading past
    // them would hand the engine its input out of order.
    return begin_ < end_ ? block_[begin_++] : inner_.read_byte(timeout_ms);
  }
  std::span<const uint8_t> received() override {
    // The block is refilled only once every held byte is used up. A refill starts at index 0 and
    // would otherwise overwrite bytes the engine has not yet taken.
    if (begin_ == end_) {
      begin_ = end_ = 0;
      // The room test comes before the read, so no byte is taken from the inner channel that the
      // block cannot hold. A timeout of 0 keeps the loop from waiting, and a negative result ends
      // it.
      for (int c = 0; end_ < block_.size() && (c = inner_.read_byte(0)) >= 0;) block_[end_++] = static_cast<uint8_t>(c);
    }
    // The span points into block_, so its contents last only until a later call refills the block.
    // It is empty when the inner channel has nothing at hand.
    return {block_.data() + begin_, end_ - begin_};
  }
  // The count is cut to what is held, so begin_ never passes end_. Past it, the size computed in
  // received() would wrap round to a huge unsigned number.
  void skip(size_t count) override { begin_ += std::min(count, end_ - begin_); }
  void write(const uint8_t* data, size_t size) override { inner_.write(data, size); }
  size_t output_pending() override { return inner_.output_pending(); }
  void purge_input() override { inner_.purge_input(); }
  bool cancel_requested() override { return inner_.cancel_requested(); }
  int64_t now_ms() override { return inner_.now_ms(); }

 private:
  TransferChannel& inner_;
  std::array<uint8_t, 512> block_{};
  // The held bytes are block_[begin_] up to but not including block_[end_]; equal indexes mean
  // nothing is held.
  size_t begin_ = 0, end_ = 0;
};

// `held`: both engines also take the bytes at hand in one piece.
Outcome engine_to_engine(SimulatedLine& line, MemorySource& source, FileSinkFactory& sinks, const KermitOptions& ours,
                         const KermitOptions& theirs, bool held = false) {
  Outcome run;
  // Each engine gets a recorder of its own, so the two sides share no progress state while
  // run_both drives them.
  RecordingProgress send_progress;
  RecordingProgress receive_progress;
  run_both(
      line,
      [&](TransferChannel& a) {
        // The wrapper is built in either case, but without `held` the engine gets the plain
        // channel and nothing is ever read through the wrapper. It must live inside the lambda,
        // because it keeps a reference to the channel passed in.
        HoldingChannel holding(a);
        run.sent = KermitSender(held ? holding : a, send_progress, ours).send({&source});
      },
      [&](TransferChannel& b) {
        HoldingChannel holding(b);
        run.received = KermitReceiver(held ? holding : b, receive_progress, sinks, theirs).receive();
      });
  return run;
}

TEST(KermitEngineTest, NoisyLineEndsWithTheRightFileOrAFailureNeverADamagedFile) {
  const std::vector<uint8_t> data = random_bytes(48 * 1024, 51);
  const KermitOptions variants[] = {KermitOptions{}, long_packets()};
  int complete = 0;
  // Two ways of reading, two option sets and ten seeds make 40 runs, so the last check wants at
  // least 21 complete receives.
  int runs = 0;
  // Each line's faults twice: read a byte at a time, and a data field at a time.
  for (const bool held : {false, true})
  for (const KermitOptions& options : variants) {
    for (uint64_t seed = 1; seed <= 10; ++seed) {
      ++runs;
      // About one fault in three 2048-byte packets, and one in 50 answers.
      SimulatedLine line(uniform_faults(seed, 0.00005), uniform_faults(seed + 100, 0.002));
      MemorySource source("noisy.bin", data);
      MemorySinkFactory sinks;
      const Outcome run = engine_to_engine(line, source, sinks, options, options, held);
      const std::string what =
          "seed " + std::to_string(seed) + (held ? " held" : "") + ", size " + std::to_string(options.send_size);
      // This check comes before the result is looked at: whatever the receiver reports, a file it
      // kept must equal the source.
      for (const auto& file : sinks.files()) {
        if (file->kept) {
          EXPECT_EQ(sha256_hex(file->data), sha256_hex(data)) << what << ": a damaged file was kept";
        }
      }
      // Success must mean exactly one file, and failure must mean that nothing was kept. A partial
      // file left behind by a failed run is an error here even if its bytes are right so far.
      if (run.received.ok()) {
        ASSERT_EQ(run.received.files.size(), 1u) << what;
        ++complete;
      } else {
        for (const auto& file : sinks.files()) EXPECT_FALSE(file->kept) << what;
      }
      // The rule runs one way only. The receiver may have its whole file while the sender still
      // fails, for instance when the last answers are lost, so a good receive with a failed send
      // is allowed.
      if (run.sent.ok()) {
        EXPECT_TRUE(run.received.ok()) << what << ": the sender finished, the file did not";
      }
    }
  }
  EXPECT_GT(complete, runs / 2);  // the line is noisy, not hopeless
}

TEST(KermitEngineTest, EveryByteValueAcrossAQuietLineBothSizesBothChecks) {
  // Forty rounds of 256 values give 10,240 bytes, enough for several packets even at the 2048
  // size. No two neighbours are equal, so there are no runs to shorten; the test is that control
  // bytes and the prefix characters themselves come through as data.
  std::vector<uint8_t> data;
  for (int round = 0; round < 40; ++round)
    for (int b = 0; b < 256; ++b) data.push_back(static_cast<uint8_t>(b));
  // Starts from long packets with error_detect off at both ends, while the compression variant
  // below starts from the defaults. Each variant thus changes one switch from a set that is also
  // tested by itself.
  KermitOptions no_crc_check = long_packets();
  no_crc_check.error_detect = false;
  KermitOptions no_compression;
  no_compression.compression = false;
  const KermitOptions variants[] = {KermitOptions{}, long_packets(), no_crc_check, no_compression};
  for (const KermitOptions& options : variants) {
    SimulatedLine line;
    MemorySource source("all.bin", data);
    MemorySinkFactory sinks;
    const Outcome run = engine_to_engine(line, source, sinks, options, options);
    EXPECT_TRUE(run.sent.ok()) << run.sent.message;
    EXPECT_TRUE(run.received.ok()) << run.received.message;
    ASSERT_EQ(sinks.files().size(), 1u);
    EXPECT_EQ(sinks.files()[0]->sender_name, "all.bin");
    EXPECT_EQ(sha256_hex(sinks.files()[0]->data), sha256_hex(data));
  }
}

// A sender's name is outside input: it lands in the download folder under a safe name.
TEST(KermitEngineTest, ReceivedNamesGoThroughTheSharedReceivedNameCode) {
  ScratchDir folder;
  SimulatedLine line;
  MemorySource source("../../escape.txt", {'h', 'i'});
  // This factory writes real files, so the test can see where the name ended up on disk and not
  // just what the engine passed on.
  DownloadSinkFactory sinks(folder.path());
  const Outcome run = engine_to_engine(line, source, sinks, KermitOptions{}, KermitOptions{});
  EXPECT_TRUE(run.received.ok()) << run.received.message;
  ASSERT_EQ(run.received.files.size(), 1u);
  // The two parent steps in "../../escape.txt" are gone and the file lies directly in the folder.
  // The receiver reports the path actually used, not the name the sender gave.
  EXPECT_EQ(run.received.files[0], folder.file("escape.txt"));
  EXPECT_EQ(read_file(folder.file("escape.txt")), (std::vector<uint8_t>{'h', 'i'}));
}

// A line that keeps only 7 bits of each byte, in both directions.
class SevenBitChannel final : public TransferChannel {
 public:
  // Only write() clears bit 8. Each engine gets its own wrapper around its end of the line, so
  // both directions are covered although reads pass through unchanged.
  explicit SevenBitChannel(TransferChannel& line) : line_(line) {}
  int read_byte(int64_t timeout_ms) override { return line_.read_byte(timeout_ms); }
  void write(const uint8_t* data, size_t size) override {
    // The caller's bytes are const, so the masking is done on a copy.
    std::vector<uint8_t> seven(data, data + size);
    for (uint8_t& b : seven) b &= 0x7F;
    line_.write(seven.data(), seven.size());
  }
  size_t output_pending() override { return line_.output_pending(); }
  void purge_input() override { line_.purge_input(); }
  bool cancel_requested() override { return line_.cancel_requested(); }
  int64_t now_ms() override { return line_.now_ms(); }

 private:
  TransferChannel& line_;
};

TEST(KermitEngineTest, SevenBitLineCarriesBinaryWithEighthBitPrefixing) {
  std::vector<uint8_t> data(512);
  // Since 7 is odd, i * 7 modulo 256 takes each value once in every 256 steps, so the 512 bytes
  // hold every value twice and half of them have bit 8 set. For example, i = 37 gives 259, stored
  // as 3.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  for (bool seven_bit : {true, false}) {
    KermitOptions options;
    options.seven_bit_line = seven_bit;
    SimulatedLine line;
    MemorySource source("bin.dat", data);
    MemorySinkFactory sinks;
    Outcome run;
    RecordingProgress progress;
    run_both(
        line,
        [&](TransferChannel& a) {
          SevenBitChannel seven(a);
          run.sent = KermitSender(seven, progress, options).send({&source});
        },
        [&](TransferChannel& b) {
          SevenBitChannel seven(b);
          run.received = KermitReceiver(seven, progress, sinks, options).receive();
        });
    // With the option set, bit 8 travels as a prefix and the data comes back whole. Without it the
    // channel strips the bit and the receiver must notice.
    if (seven_bit) {
      EXPECT_TRUE(run.received.ok()) << run.received.message;
      ASSERT_EQ(sinks.files().size(), 1u);
      EXPECT_EQ(sinks.files()[0]->data, data);
    } else {  // without prefixing the damage is seen, never taken
      EXPECT_FALSE(run.received.ok());
      for (const auto& f : sinks.files()) EXPECT_FALSE(f->kept);
    }
  }
}

// The session's values as the engine takes them: sizes within 94 .. 2048 (the buffers' bound),
// the two feature bits, and a 7-bit line for 7 data bits or any parity.
TEST(KermitEngineTest, SessionSettingsBecomeOptions) {
  SessionSettings s;
  // One size is above the range and one below it: 5000 is cut to 2048 and 0 is raised to 94.
  s.KermitRcvSize = 5000;
  s.KermitSendSize = 0;
  // The value 2 turns on error_detect alone, and 1 further down turns on compression alone, so
  // code that swapped the two bits would fail both halves.
  s.KermitFeatures = 2;
  s.DataBits = 8;
  KermitOptions o = kermit_options(s);
  EXPECT_EQ(o.receive_size, 2048u);
  EXPECT_EQ(o.send_size, 94u);
  EXPECT_FALSE(o.compression);
  EXPECT_TRUE(o.error_detect);
  EXPECT_FALSE(o.seven_bit_line);
  s.KermitFeatures = 1;
  s.DataBits = 7;
  o = kermit_options(s);
  EXPECT_TRUE(o.compression);
  EXPECT_FALSE(o.error_detect);
  EXPECT_TRUE(o.seven_bit_line);
  // Back to 8 data bits, so that the parity setting by itself has to make the line a 7-bit one.
  s.DataBits = 8;
  s.Parity = 2;
  EXPECT_TRUE(kermit_options(s).seven_bit_line);
}

// ---------------------------------------------------------------------------------------------
// Scripted peers

std::vector<uint8_t> pk(uint8_t type, unsigned seq, const std::string& data = {}) {
  // The packet is built in a buffer of the largest outgoing size and then cut to the length
  // build_packet returns. The check type is always 1, so scripts using this helper must agree on
  // check 1 in their Send-Init.
  std::vector<uint8_t> out(kermit::kOutgoingSize);
  out.resize(kermit::build_packet(type, seq, reinterpret_cast<const uint8_t*>(data.data()), data.size(), 1, {},
                                  out.data()));
  return out;
}

// Every packet in `wire`, read with check 1.
struct Seen {
  uint8_t type;
  unsigned seq;
  std::string data;
};
// Only packets that read as Done are listed, so a damaged one shows up as a missing entry rather
// than as an error.
std::vector<Seen> packets_in(const std::vector<uint8_t>& wire) {
  std::vector<Seen> seen;
  PacketParser parser;
  parser.reset(1, true, kermit::kMaxPacket);
  for (uint8_t b : wire) {
    if (parser.feed(b) == PacketParser::Status::Done) {
      // The data is copied out before the reset, because data() points into the parser, which is
      // about to be used for the next packet.
      seen.push_back({parser.type(), parser.seq(), std::string(parser.data(), parser.data() + parser.size())});
      parser.reset(1, true, kermit::kMaxPacket);
    }
  }
  return seen;
}

// Numbers in a Send-Init are sent with 32 added: "~" is 126 and means 94, "-" is 45 and means 13,
// the carriage return that ends each packet. The string stops after the check type, so the repeat
// field is absent.
const std::string kPlainInit = "~* @-#Y1";  // 94-byte packets, check 1, no repeat prefix

// A sender written as a list: each write of the receiver under test is answered with the next.
ScriptedChannel::Reaction play(std::vector<std::vector<uint8_t>> script, std::function<void(ScriptedChannel&)> at_end = {}) {
  // The call operator of this lambda is const and a std::function may be copied, so the position
  // lives behind a shared pointer that all copies advance together.
  auto next = std::make_shared<size_t>(0);
  return [script = std::move(script), next, at_end](ScriptedChannel& line, const std::vector<uint8_t>&) {
    // One entry goes out per write, whatever was written, so a script fits only if the receiver
    // writes once per answer. Its opening NAK draws the first entry. After the last one, at_end
    // runs on each further write, or the line stays silent.
    if (*next < script.size()) {
      line.feed(script[(*next)++]);
    } else if (at_end) {
      at_end(line);
    }
  };
}

TEST(KermitScriptedTest, RepeatedDataPacketIsAcknowledgedAgainAndNotWrittenTwice) {
  // Sequence 2 comes twice with the same data, as it would if the first ACK had been lost. The
  // next new packet is 3, so the repeat must not move the expected number on.
  ScriptedChannel line(play({pk('S', 0, kPlainInit), pk('F', 1, "r.bin"), pk('D', 2, "abc"), pk('D', 2, "abc"),
                             pk('D', 3, "def"), pk('Z', 4), pk('B', 5)}));
  MemorySinkFactory sinks;
  RecordingProgress progress;
  const KermitResult result = KermitReceiver(line, progress, sinks, KermitOptions{}).receive();
  EXPECT_TRUE(result.ok()) << result.message;
  ASSERT_EQ(sinks.files().size(), 1u);
  EXPECT_EQ(std::string(sinks.files()[0]->data.begin(), sinks.files()[0]->data.end()), "abcdef");
  // Only ACKs are collected, which leaves out the NAK the receiver opens with. Sequence 2 must
  // appear twice, because a sender that gets no second ACK would go on repeating the packet.
  std::vector<unsigned> acks;
  for (const Seen& s : packets_in(line.written()))
    if (s.type == 'Y') acks.push_back(s.seq);
  EXPECT_EQ(acks, (std::vector<unsigned>{0, 1, 2, 2, 3, 4, 5}));
  // The count is 3 + 3 = 6 and not 9: the repeated packet must not add to the progress either.
  EXPECT_EQ(progress.texts().back(), "Bytes received 6");
}

TEST(KermitScriptedTest, AskingForBlockCheckTwoIsAnsweredWithOne) {
  ScriptedChannel line(play({pk('S', 0, "~* @-#Y2"), pk('B', 1)}));
  MemorySinkFactory sinks;
  RecordingProgress progress;
  // The script goes straight from the Send-Init to the end of the transmission, which counts as a
  // good receive with no files.
  EXPECT_TRUE(KermitReceiver(line, progress, sinks, KermitOptions{}).receive().ok());
  const std::vector<Seen> seen = packets_in(line.written());
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[1].type, 'Y');  // after the first NAK
  // Index 7 is the check type field. The script asked for "2" there, and the receiver must name
  // the type it will really use.
  EXPECT_EQ(seen[1].data[7], '1');
}

TEST(KermitScriptedTest, CancelSendsAnErrorPacketAndDropsThePartialFile) {
  // The fourth write, the ACK for data packet 2, finds the script used up and triggers the cancel.
  // By then the file is open and three bytes have arrived, so there is a partial file to drop.
  ScriptedChannel line(play({pk('S', 0, kPlainInit), pk('F', 1, "part.bin"), pk('D', 2, "abc")},
                            [](ScriptedChannel& l) { l.cancel(); }));
  MemorySinkFactory sinks;
  RecordingProgress progress;
  const KermitResult result = KermitReceiver(line, progress, sinks, KermitOptions{}).receive();
  EXPECT_EQ(result.status, KermitStatus::Cancelled);
  ASSERT_EQ(sinks.files().size(), 1u);
  // Both flags matter: the sink must be closed even on this way out, and closing it must not turn
  // the partial file into a kept one.
  EXPECT_TRUE(sinks.files()[0]->closed);
  EXPECT_FALSE(sinks.files()[0]->kept);
  const std::vector<Seen> seen = packets_in(line.written());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().type, 'E');
  EXPECT_EQ(seen.back().data, kKermitAbortedText);
}

TEST(KermitScriptedTest, ErrorPacketsAndWriteFailuresEndTheReceive) {
  {
    ScriptedChannel line(play({pk('S', 0, kPlainInit), pk('E', 1, "Disk full on host")}));
    MemorySinkFactory sinks;
    RecordingProgress progress;
    const KermitResult result = KermitReceiver(line, progress, sinks, KermitOptions{}).receive();
    EXPECT_EQ(result.status, KermitStatus::PeerError);
    // The text from the peer's packet reaches the caller unchanged.
    EXPECT_EQ(result.message, "Disk full on host");
  }
  {
    ScriptedChannel line(play({pk('S', 0, kPlainInit), pk('F', 1, "w.bin"), pk('D', 2, "abc")}));
    MemorySinkFactory sinks;
    sinks.fail_writes(0);
    RecordingProgress progress;
    const KermitResult result = KermitReceiver(line, progress, sinks, KermitOptions{}).receive();
    EXPECT_EQ(result.status, KermitStatus::CannotWrite);
    // A failed write gives two texts, checked separately: this one for the local caller, and the
    // one in the last packet sent, which tells the peer.
    EXPECT_EQ(result.message, kKermitCannotWriteText);
    EXPECT_FALSE(sinks.files()[0]->kept);
    EXPECT_EQ(packets_in(line.written()).back().data, "Write Error D");
  }
}

// A receiver that answers every packet but the Send-Init with an N for the next sequence.
TEST(KermitScriptedTest, NakForTheNextPacketCountsAsAnAck) {
  // `written` is one write, not the whole history, so seen[0] is the packet just sent.
  ScriptedChannel line([](ScriptedChannel& l, const std::vector<uint8_t>& written) {
    const std::vector<Seen> seen = packets_in(written);
    // Stay silent when the write holds no whole packet, which also keeps seen[0] valid, and after
    // G, the last packet of the exchange.
    if (seen.empty() || seen[0].type == 'G') return;
    // The Send-Init needs a real ACK, since its data carries this side's parameters. Any other
    // packet n gets N for n + 1, taken modulo 64, so 63 is answered with 0.
    l.feed(seen[0].type == 'S' ? pk('Y', 0, kPlainInit) : pk('N', (seen[0].seq + 1) & 63));
  });
  // A 94-byte packet has room for at most 91 data bytes, so 300 bytes need at least four data
  // packets, each acknowledged only by an N for the next.
  MemorySource source("n.bin", random_bytes(300, 52));
  RecordingProgress progress;
  const KermitResult result = KermitSender(line, progress, KermitOptions{}).send({&source});
  EXPECT_TRUE(result.ok()) << result.message;
  // Each packet sent once: the sequence numbers run on without a repeat.
  const std::vector<Seen> seen = packets_in(line.written());
  std::string types;
  for (size_t i = 0; i < seen.size(); ++i) {
    types += static_cast<char>(seen[i].type);
    // Position and sequence number agree only if nothing was sent twice. One resent packet would
    // shift every later entry.
    EXPECT_EQ(seen[i].seq, i & 63) << types;
  }
  EXPECT_EQ(types.substr(0, 3), "SFD");
  EXPECT_EQ(types.substr(types.size() - 3), "ZBG");
}

}  // namespace
}  // namespace kivra::test
