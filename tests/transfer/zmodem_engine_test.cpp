// ZMODEM sender against ZMODEM receiver on the simulated line: files of every size and every
// option, a line that corrupts, drops and duplicates bytes, and the ways a transfer can end
// badly (cancel, file errors, a dead peer, a line too noisy to use).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "terminal/transfer/zmodem.h"
#include "terminal/transfer/zmodem_errors.h"
#include "terminal/transfer/zmodem_frame.h"
#include "terminal/transfer/zmodem_receiver.h"
#include "terminal/transfer/zmodem_sender.h"
#include "tests/support/transfer_test_support.h"

namespace kivra::test {
namespace {

struct NamedData {
  std::string name;
  std::vector<uint8_t> data;
};

struct Outcome {
  ZmodemResult sent;
  ZmodemResult received;
  MemorySinkFactory sinks;
  RecordingProgress sender_progress;
  RecordingProgress receiver_progress;
  LineStats to_receiver;
  LineStats to_sender;
};

// Prepares the line and the sink factory, then runs the sender on end a and the receiver on
// end b.
struct Transfer {
  explicit Transfer(std::vector<NamedData> f = {}, ZmodemOptions send = {}, ZmodemOptions receive = {})
      : files(std::move(f)), send_options(send), receive_options(receive) {}

  std::vector<NamedData> files;
  ZmodemOptions send_options;
  ZmodemOptions receive_options;
  LineFaults to_receiver;
  LineFaults to_sender;
  std::function<void(SimulatedLine&, MemorySinkFactory&)> prepare;

  std::unique_ptr<Outcome> run() const {
    auto out = std::make_unique<Outcome>();
    std::vector<MemorySource> sources;
    for (const NamedData& f : files) sources.emplace_back(f.name, f.data);
    std::vector<FileSource*> list;
    for (MemorySource& s : sources) list.push_back(&s);
    SimulatedLine line(to_receiver, to_sender);
    if (prepare) prepare(line, out->sinks);
    run_both(
        line,
        [&](TransferChannel& a) { out->sent = ZmodemSender(a, out->sender_progress, send_options).send(list); },
        [&](TransferChannel& b) {
          out->received = ZmodemReceiver(b, out->receiver_progress, out->sinks, receive_options).receive();
        });
    out->to_receiver = line.stats(0);
    out->to_sender = line.stats(1);
    return out;
  }
};

// Every file kept by the receiver is exactly what was sent.
void expect_no_damaged_file_kept(const Outcome& out, const std::vector<NamedData>& files, const std::string& what) {
  for (const auto& got : out.sinks.files()) {
    if (!got->kept) continue;
    bool matches = false;
    for (const NamedData& f : files) matches |= got->sender_name == f.name && got->data == f.data;
    EXPECT_TRUE(matches) << what << ": " << got->sender_name << " kept damaged";
  }
}

std::vector<NamedData> four_sizes() {
  return {{"empty.bin", {}},
          {"one.bin", {0x18}},
          {"k4.bin", random_bytes(4 * 1024, 21)},
          {"mib.bin", random_bytes(1024 * 1024, 22)}};
}

// ---------------------------------------------------------------------------------------------
// Clean line

TEST(ZmodemEngineTest, EverySizeArrivesIntactWithEveryOption) {
  struct Variant {
    const char* what;
    ZmodemOptions send;
    ZmodemOptions receive;
  };
  ZmodemOptions crc32;
  crc32.crc32 = true;
  ZmodemOptions escape_all;
  escape_all.escape_all_control = true;
  ZmodemOptions buffer;
  buffer.receive_buffer = 2048;
  const Variant variants[] = {
      {"CRC-16, streaming", {}, {}},
      {"CRC-32", crc32, crc32},
      {"CRC-32 offered, sender without it", {}, crc32},
      {"receiver asks for every control escaped", {}, escape_all},
      {"receiver buffer of 2048 bytes", {}, buffer},
  };
  const std::vector<NamedData> files = four_sizes();
  for (const Variant& v : variants) {
    Transfer t{files, v.send, v.receive};
    const auto out = t.run();
    EXPECT_TRUE(out->sent.ok()) << v.what << ": " << out->sent.message;
    ASSERT_TRUE(out->received.ok()) << v.what << ": " << out->received.message;
    ASSERT_EQ(out->sinks.files().size(), files.size()) << v.what;
    for (size_t i = 0; i < files.size(); ++i) {
      const MemoryFile& got = *out->sinks.files()[i];
      EXPECT_EQ(got.sender_name, files[i].name) << v.what;
      EXPECT_EQ(got.announced_size, files[i].data.size()) << v.what;
      EXPECT_TRUE(got.kept) << v.what;
      EXPECT_EQ(sha256_hex(got.data), sha256_hex(files[i].data)) << v.what << ": " << files[i].name;
    }
    EXPECT_EQ(out->sent.files.size(), files.size()) << v.what;
    EXPECT_EQ(out->received.files.size(), files.size()) << v.what;
  }
}

TEST(ZmodemEngineTest, BatchProgressNamesEachFileAndCounts) {
  Transfer t{{{"a.txt", {'a'}}, {"b.txt", {'b', 'b'}}, {"c.txt", {}}}};
  const auto out = t.run();
  ASSERT_TRUE(out->received.ok());
  EXPECT_EQ(out->sender_progress.names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(out->sender_progress.sizes(), (std::vector<uint64_t>{1, 2, 0}));
  EXPECT_EQ(out->sender_progress.texts(), (std::vector<std::string>{"1 of 3", "2 of 3", "3 of 3"}));
  EXPECT_EQ(out->receiver_progress.names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(out->received.files, (std::vector<std::string>{"memory/a.txt", "memory/b.txt", "memory/c.txt"}));
}

TEST(ZmodemEngineTest, EmptyBatchIsASessionWithoutFiles) {
  Transfer t;
  const auto out = t.run();
  EXPECT_TRUE(out->sent.ok());
  EXPECT_TRUE(out->received.ok());
  EXPECT_TRUE(out->sinks.files().empty());
  EXPECT_EQ(out->sender_progress.texts(), (std::vector<std::string>{"<none>"}));
}

// A receiver that announced itself before the sender's ZRQINIT answers that too (lrzsz's rz
// does): the second ZRINIT must not bring a second ZFILE, whose ZRPOS would arrive in the
// middle of the data and look like a damaged line.
TEST(ZmodemEngineTest, ReceiverAnnouncedTwiceGetsOneZfile) {
  const auto hex = [](const zm::Header& h) {
    std::vector<uint8_t> out(32);
    out.resize(zm::encode_hex_header(h, out.data(), out.size()));
    return out;
  };
  const std::string name("twice.bin\0", 10);
  int zfiles = 0;
  ScriptedChannel line([&](ScriptedChannel& peer, const std::vector<uint8_t>& written) {
    const std::string text(written.begin(), written.end());
    if (text.rfind("**\x18" "B00", 0) == 0) {  // ZRQINIT: answered on top of the first ZRINIT
      const auto zrinit = hex(zm::Header::flags(zm::kZrinit, 0, 0, 0, zm::kCanFdx | zm::kCanOvio | zm::kCanFc32));
      peer.feed(zrinit);
      peer.feed(zrinit);
    } else if (text.find(name) != std::string::npos) {
      ++zfiles;
      peer.feed(hex(zm::Header::at(zm::kZrpos, 0)));
    } else if (zfiles > 0) {
      peer.hang_up();  // the data is under way; that is all this needs
    }
  });
  MemorySource source("twice.bin", random_bytes(64 * 1024, 23));
  RecordingProgress progress;
  ZmodemSender(line, progress, ZmodemOptions{}).send({&source});
  EXPECT_EQ(zfiles, 1);
}

// ---------------------------------------------------------------------------------------------
// Faulty line

LineFaults faults(uint64_t seed, double rate) {
  LineFaults f;
  f.seed = seed;
  f.corrupt = f.drop = f.duplicate = rate;
  return f;
}

// Each run ends with the right file or with one of the protocol's messages on both sides;
// never with a damaged file kept. Most runs recover through ZRPOS.
TEST(ZmodemEngineTest, FaultyLineEndsWithTheRightFileOrAnError) {
  struct Variant {
    const char* what;
    bool crc32;
    double rate;        // of each fault, per byte; twenty times that toward the sender
    int seeds;
    bool must_recover;  // faults light enough that every run should end well
  };
  // CRC-16 lets about one damaged subpacket in 65536 through, so it cannot promise that no
  // damaged file is ever kept; these runs use CRC-32, which the terminal offers. On
  // the heaviest line most 1 KiB subpackets are hit, and a run may end with "Got too many
  // errors to go on".
  const Variant variants[] = {{"CRC-32, heavy faults", true, 3e-4, 4, false},
                              {"CRC-32, medium faults", true, 1e-4, 6, true}};
  const std::vector<NamedData> files = {{"noisy.bin", random_bytes(160 * 1024, 77)}, {"tail.bin", {1, 2, 3}}};
  const std::vector<std::string> messages = {"Abort from host system", "Got too many errors to go on",
                                             "Timeout - nothing received"};
  for (const Variant& v : variants) {
    for (int seed = 1; seed <= v.seeds; ++seed) {
      Transfer t{files};
      t.send_options.crc32 = t.receive_options.crc32 = v.crc32;
      t.to_receiver = faults(static_cast<uint64_t>(seed), v.rate);
      t.to_sender = faults(static_cast<uint64_t>(1000 + seed), 20 * v.rate);
      const auto out = t.run();
      const std::string what = std::string(v.what) + ", seed " + std::to_string(seed);
      expect_no_damaged_file_kept(*out, files, what);
      const LineStats& s = out->to_receiver;
      EXPECT_GT(s.corrupted + s.dropped + s.duplicated, 0u) << what;
      if (v.must_recover) {
        EXPECT_TRUE(out->received.ok()) << what << ": " << out->received.message;
      }
      if (out->received.ok()) {
        ASSERT_EQ(out->sinks.files().size(), files.size()) << what;
        for (const auto& f : out->sinks.files()) EXPECT_TRUE(f->kept) << what;
      } else {
        EXPECT_NE(std::find(messages.begin(), messages.end(), out->received.message), messages.end())
            << what << ": " << out->received.message;
      }
      if (!out->sent.ok()) {
        EXPECT_NE(std::find(messages.begin(), messages.end(), out->sent.message), messages.end())
            << what << ": " << out->sent.message;
      }
    }
  }
}

// Errors count since the last progress, not over the whole transfer: a long file through a
// line that damages a subpacket now and then gets there, however many errors that makes in all.
TEST(ZmodemEngineTest, ErrorsSpreadOverALongTransferDoNotEndIt) {
  Transfer t{{{"long.bin", random_bytes(256 * 1024, 41)}}};
  t.send_options.crc32 = t.receive_options.crc32 = true;
  t.to_receiver.filter = [](uint64_t index, uint8_t) {
    return index % 5000 == 4999 ? FaultAction::Corrupt : FaultAction::Pass;
  };
  const auto out = t.run();
  ASSERT_TRUE(out->received.ok()) << out->received.message;
  ASSERT_TRUE(out->sent.ok()) << out->sent.message;
  EXPECT_GT(out->to_receiver.corrupted, 2u * zm::TransferErrors::kBudget);
  ASSERT_EQ(out->sinks.files().size(), 1u);
  EXPECT_EQ(out->sinks.files()[0]->data, t.files[0].data);
}

// ---------------------------------------------------------------------------------------------
// Ending badly

class ShrinkingSource final : public FileSource {
 public:
  std::string name_utf8() const override { return "shrinks.bin"; }
  uint64_t size() const override { return 10000; }
  int64_t mtime() const override { return 0; }
  int64_t read_at(uint64_t offset, uint8_t* dest, size_t capacity) override {
    if (offset >= 3000) return 0;
    const size_t n = std::min<size_t>(capacity, static_cast<size_t>(3000 - offset));
    std::fill(dest, dest + n, uint8_t{'s'});
    return static_cast<int64_t>(n);
  }
};

TEST(ZmodemEngineTest, FailuresEndBothSidesWithTheirMessages) {
  struct Case {
    const char* what;
    std::function<void(SimulatedLine&, MemorySinkFactory&)> prepare;
    int sender_status;
    int receiver_status;
    std::string receiver_message;
  };
  const Case cases[] = {
      {"Cancel in the receiver's dialog", [](SimulatedLine& l, MemorySinkFactory&) { l.cancel_after_received(1, 60000); },
       kZmodemAbortFromHost, kZmodemCancelled, ""},
      {"Cancel in the sender's dialog", [](SimulatedLine& l, MemorySinkFactory&) { l.cancel_after_received(0, 42); },
       kZmodemCancelled, kZmodemAbortFromHost, "Abort from host system"},
      {"the file cannot be created",
       [](SimulatedLine&, MemorySinkFactory& f) { f.fail_create(0, " Cannot write file"); },
       kZmodemAbortFromHost, kZmodemFileIo, " Cannot write file"},
      {"the file cannot be written", [](SimulatedLine&, MemorySinkFactory& f) { f.fail_writes(0); },
       kZmodemAbortFromHost, kZmodemFileIo, "Failure during file I/O"},
  };
  for (const Case& c : cases) {
    Transfer t{{{"big.bin", random_bytes(200 * 1024, 5)}}};
    t.prepare = c.prepare;
    const auto out = t.run();
    EXPECT_EQ(out->sent.status, c.sender_status) << c.what << ": " << out->sent.message;
    EXPECT_EQ(out->sent.message, zmodem_status_text(c.sender_status)) << c.what;
    EXPECT_EQ(out->received.status, c.receiver_status) << c.what;
    EXPECT_EQ(out->received.message, c.receiver_message) << c.what;
    for (const auto& f : out->sinks.files()) {
      EXPECT_TRUE(f->closed) << c.what;
      EXPECT_FALSE(f->kept) << c.what;  // a partial file is removed
    }
  }
}

// Nothing the receiver says gets through. Both sides repeat their requests and count errors;
// whoever runs out first gives up with "Got too many errors to go on". The sender's cancel
// then stops the receiver; the receiver's is lost in the noise, and the sender either runs
// out of errors too or meets silence.
TEST(ZmodemEngineTest, LineTooNoisyEndsWithTooManyErrors) {
  Transfer t{{{"x.bin", random_bytes(1000, 1)}}};
  t.to_sender.corrupt = 1.0;
  const auto out = t.run();
  const bool sender_gave_up = out->sent.status == kZmodemTooManyErrors;
  const bool receiver_gave_up = out->received.status == kZmodemTooManyErrors;
  EXPECT_TRUE(sender_gave_up || receiver_gave_up) << out->sent.message << " / " << out->received.message;
  if (!sender_gave_up) {
    EXPECT_EQ(out->sent.status, kZmodemTimeout) << out->sent.message;
  }
  if (!receiver_gave_up) {
    EXPECT_EQ(out->received.status, kZmodemAbortFromHost) << out->received.message;
  }
  EXPECT_EQ(out->sent.message, zmodem_status_text(out->sent.status));
  EXPECT_EQ(out->received.message, zmodem_status_text(out->received.status));
  EXPECT_TRUE(out->sinks.files().empty() || !out->sinks.files()[0]->kept);
}

TEST(ZmodemEngineTest, FileThatShrinksWhileSentEndsWithFileError) {
  ShrinkingSource source;
  MemorySinkFactory sinks;
  RecordingProgress progress;
  SimulatedLine line;
  ZmodemResult sent, received;
  run_both(
      line, [&](TransferChannel& a) { sent = ZmodemSender(a, progress, {}).send({&source}); },
      [&](TransferChannel& b) { received = ZmodemReceiver(b, progress, sinks, {}).receive(); });
  EXPECT_EQ(sent.status, kZmodemFileIo);
  EXPECT_EQ(sent.message, "Failure during file I/O");
  EXPECT_EQ(received.status, kZmodemAbortFromHost);
  ASSERT_EQ(sinks.files().size(), 1u);
  EXPECT_FALSE(sinks.files()[0]->kept);
}

// A peer that never answers: the waiting side repeats its request at each answer time-out and
// gives up once the peer has been silent for the inactivity limit.
TEST(ZmodemEngineTest, SilentPeerEndsTheTransferAtTheInactivityLimit) {
  struct Case {
    const char* what;
    bool sender;  // which engine runs (the other end does nothing)
    ZmodemOptions options;
    uint8_t repeated;  // the request it repeats
    int64_t expected_end_ms;
  };
  ZmodemOptions quick;
  quick.answer_timeout_ms = 1000;
  quick.inactivity_limit_ms = 5000;
  const Case cases[] = {
      {"receiver, default limits", false, {}, zm::kZrinit, 60000},
      {"receiver, short limits", false, quick, zm::kZrinit, 5000},
      {"sender, default limits", true, {}, zm::kZrqinit, 60000},
  };
  for (const Case& c : cases) {
    SimulatedLine line;
    MemorySinkFactory sinks;
    RecordingProgress progress;
    MemorySource source("x", {1, 2, 3});
    ZmodemResult result;
    int64_t ended_at = 0;
    auto run = [&](TransferChannel& ch) {
      result = c.sender ? ZmodemSender(ch, progress, c.options).send({&source})
                        : ZmodemReceiver(ch, progress, sinks, c.options).receive();
      ended_at = ch.now_ms();
    };
    run_both(line, run, [](TransferChannel&) {});
    EXPECT_EQ(result.status, kZmodemTimeout) << c.what;
    EXPECT_EQ(result.message, "Timeout - nothing received") << c.what;
    // It gave up at the limit (then sent its cancel and let the 500 ms of discarding pass).
    EXPECT_EQ(ended_at, c.expected_end_ms + 500) << c.what;
    // The request went out once per answer time-out.
    const std::vector<uint8_t> written = line.written_by(0);
    size_t requests = 0;
    for (size_t i = 0; i + 5 < written.size(); ++i)
      requests += written[i] == '*' && written[i + 1] == '*' && written[i + 2] == zm::kZdle &&
                  written[i + 4] == '0' && written[i + 5] == '0' + c.repeated;
    EXPECT_EQ(requests, static_cast<size_t>(c.expected_end_ms / c.options.answer_timeout_ms)) << c.what;
  }
}

}  // namespace
}  // namespace kivra::test
