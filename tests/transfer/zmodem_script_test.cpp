// Each ZMODEM engine against a peer written out frame by frame: what the sender puts in its
// frames for each kind of receiver, how it follows ZRPOS, and how the receiver treats data and
// ends at an offset other than its own and the end of the session.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "terminal/transfer/zmodem.h"
#include "terminal/transfer/zmodem_frame.h"
#include "terminal/transfer/zmodem_receiver.h"
#include "terminal/transfer/zmodem_sender.h"
#include "tests/support/transfer_test_support.h"

namespace kivra::test {
namespace {

using zm::Header;

std::string type_name(int type) {
  static const char* const kNames[] = {"ZRQINIT", "ZRINIT", "ZSINIT", "ZACK", "ZFILE", "ZSKIP", "ZNAK",
                                       "ZABORT",  "ZFIN",   "ZRPOS",  "ZDATA", "ZEOF"};
  if (type >= 0 && type < static_cast<int>(std::size(kNames))) return kNames[type];
  return "type " + std::to_string(type);
}

// The scripted side: reads the engine's frames as short texts and answers with hand-made ones.
class Peer {
 public:
  explicit Peer(TransferChannel& channel) : link_(channel, options_) {}

  // The next header: "ZDATA 5000", or "error -1".
  std::string next() {
    const int type = link_.read_header(last_, 30000, zm::kGarbageLimitInData);
    if (type < 0) return "error " + std::to_string(type);
    end_position_ = last_.position();
    return type_name(type) + " " + std::to_string(last_.position());
  }
  // Subpackets to the end of the frame: "G1024 G1024 W904".
  std::string frame() {
    std::string text;
    for (;;) {
      size_t size = 0;
      const int end = link_.read_subpacket(buffer_.data(), buffer_.size(), size);
      if (end < 0) return text + "error " + std::to_string(end);
      last_data_.assign(buffer_.data(), buffer_.data() + size);
      end_position_ += size;
      if (!text.empty()) text += ' ';
      text += static_cast<char>(end == zm::kZcrce ? 'E' : end == zm::kZcrcg ? 'G' : end == zm::kZcrcq ? 'Q' : 'W');
      text += std::to_string(size);
      if (end == zm::kZcrce || end == zm::kZcrcw) return text;
    }
  }
  // A header and its whole frame: "ZDATA 0: G1024 W1024".
  std::string next_with_frame() {
    std::string text = next();
    return text + ": " + frame();
  }
  void hex(uint8_t type, uint64_t position) { link_.send_hex_header(Header::at(type, position)); }
  void binary(uint8_t type, uint64_t position) { link_.send_binary_header(Header::at(type, position)); }
  void zrinit(uint16_t buffer, uint8_t flags) {
    link_.send_hex_header(Header::flags(zm::kZrinit, static_cast<uint8_t>(buffer), static_cast<uint8_t>(buffer >> 8), 0, flags));
  }
  void data(const std::string& bytes, uint8_t end) {
    link_.send_subpacket(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), end);
  }
  void file(const std::string& name, uint64_t size) {
    std::string info = name;
    info += '\0';
    info += std::to_string(size);
    info += '\0';
    binary(zm::kZfile, 0);
    data(info, zm::kZcrcw);
  }
  void raw(const std::string& bytes) { link_.send_raw(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
  const std::vector<uint8_t>& last_data() const { return last_data_; }
  // The offset just past the last frame read: what a ZACK for it carries.
  uint64_t end_position() const { return end_position_; }
  bool last_header_crc32() const { return link_.last_header_crc32(); }

 private:
  ZmodemOptions options_;
  zm::ZmodemLink link_;
  Header last_;
  std::array<uint8_t, zm::kMaxSubpacket> buffer_{};
  std::vector<uint8_t> last_data_;
  uint64_t end_position_ = 0;
};

constexpr uint8_t kStreaming = zm::kCanFdx | zm::kCanOvio;

// Runs our sender with one file against `script` and gives the sender's result.
ZmodemResult send_against(const std::vector<uint8_t>& data, const ZmodemOptions& options,
                          const std::function<void(Peer&)>& script) {
  SimulatedLine line;
  RecordingProgress progress;
  MemorySource source("f.bin", data);
  ZmodemResult result;
  run_both(
      line, [&](TransferChannel& a) { result = ZmodemSender(a, progress, options).send({&source}); },
      [&](TransferChannel& b) {
        Peer peer(b);
        script(peer);
      });
  return result;
}

// The receiver's side of a session's end, after the file.
void finish_session(Peer& p) {
  p.hex(zm::kZrinit, 0);
  EXPECT_EQ(p.next(), "ZFIN 0");
  p.hex(zm::kZfin, 0);
  p.next();  // the "OO" is garbage to a header reader: it runs out
}

// ---------------------------------------------------------------------------------------------
// Sender

TEST(ZmodemScriptTest, SenderShapesFramesByTheReceiversZrinit) {
  const std::vector<uint8_t> data = random_bytes(20000, 8);
  struct Case {
    const char* what;
    uint16_t buffer;
    uint8_t flags;
    std::vector<std::string> frames;  // each answered with ZACK when it ends with W
  };
  const Case cases[] = {
      {"CANOVIO and no buffer limit: one frame", 0, kStreaming, {"ZDATA 0: G8192 G8192 W3616"}},
      {"a 2048-byte buffer: frames of one buffer each", 2048, kStreaming,
       {"ZDATA 0: W2048", "ZDATA 2048: W2048", "ZDATA 4096: W2048", "ZDATA 6144: W2048", "ZDATA 8192: W2048",
        "ZDATA 10240: W2048", "ZDATA 12288: W2048", "ZDATA 14336: W2048", "ZDATA 16384: W2048",
        "ZDATA 18432: W1568"}},
      {"neither: every subpacket acknowledged", 0, zm::kCanFdx,
       {"ZDATA 0: W8192", "ZDATA 8192: W8192", "ZDATA 16384: W3616"}},
  };
  for (const Case& c : cases) {
    const ZmodemResult result = send_against(data, {}, [&](Peer& p) {
      EXPECT_EQ(p.next(), "ZRQINIT 0");
      p.zrinit(c.buffer, c.flags);
      EXPECT_EQ(p.next_with_frame(), "ZFILE 0: W12") << c.what;
      EXPECT_EQ(std::string(p.last_data().begin(), p.last_data().end()), std::string("f.bin\0" "20000\0", 12));
      p.hex(zm::kZrpos, 0);
      for (const std::string& frame : c.frames) {
        EXPECT_EQ(p.next_with_frame(), frame) << c.what;
        p.hex(zm::kZack, p.end_position());
      }
      EXPECT_EQ(p.next(), "ZEOF 20000") << c.what;
      finish_session(p);
    });
    EXPECT_TRUE(result.ok()) << c.what << ": " << result.message;
  }
}

TEST(ZmodemScriptTest, SenderStartsWhereTheReceiverAsks) {
  const std::vector<uint8_t> data = random_bytes(8000, 9);
  const ZmodemResult result = send_against(data, {}, [&](Peer& p) {
    p.next();
    p.zrinit(0, kStreaming);
    p.next_with_frame();
    p.hex(zm::kZrpos, 5000);
    EXPECT_EQ(p.next_with_frame(), "ZDATA 5000: W3000");
    EXPECT_EQ(p.last_data(), std::vector<uint8_t>(data.begin() + 5000, data.end()));
    p.hex(zm::kZack, 8000);
    EXPECT_EQ(p.next(), "ZEOF 8000");
    finish_session(p);
  });
  EXPECT_TRUE(result.ok()) << result.message;
}

// A ZRPOS while streaming ends the frame; the data goes again from there one acknowledged
// subpacket at a time until a ZACK, then streams again.
TEST(ZmodemScriptTest, SenderFollowsZrposDuringStreamingAndAfterZeof) {
  const std::vector<uint8_t> data = random_bytes(6000, 10);
  const ZmodemResult result = send_against(data, {}, [&](Peer& p) {
    p.next();
    p.zrinit(0, kStreaming);
    p.next_with_frame();
    p.hex(zm::kZrpos, 0);
    EXPECT_EQ(p.next(), "ZDATA 0");
    p.frame();  // the whole frame has gone out before the sender looks at our answer
    p.hex(zm::kZrpos, 1024);
    EXPECT_EQ(p.next_with_frame(), "ZDATA 1024: W1024");
    EXPECT_EQ(p.last_data(), std::vector<uint8_t>(data.begin() + 1024, data.begin() + 2048));
    p.hex(zm::kZack, 2048);
    EXPECT_EQ(p.next_with_frame(), "ZDATA 2048: G1024 G1024 G1024 W880");
    p.hex(zm::kZack, 6000);
    EXPECT_EQ(p.next(), "ZEOF 6000");
    p.hex(zm::kZrpos, 5000);  // we miss data after all
    EXPECT_EQ(p.next_with_frame(), "ZDATA 5000: W1000");
    p.hex(zm::kZack, 6000);
    EXPECT_EQ(p.next(), "ZEOF 6000");
    finish_session(p);
  });
  EXPECT_TRUE(result.ok()) << result.message;
}

TEST(ZmodemScriptTest, SenderSendsAnEmptyFileAsZfileThenZeof) {
  const ZmodemResult result = send_against({}, {}, [&](Peer& p) {
    p.next();
    p.zrinit(0, kStreaming);
    EXPECT_EQ(p.next_with_frame(), "ZFILE 0: W8");
    p.hex(zm::kZrpos, 0);
    EXPECT_EQ(p.next(), "ZEOF 0");
    finish_session(p);
  });
  EXPECT_TRUE(result.ok()) << result.message;
}

TEST(ZmodemScriptTest, SenderUsesCrc32OnlyWhenBothSidesWantIt) {
  struct Case {
    bool option;
    uint8_t flags;
    bool crc32;
  };
  const Case cases[] = {{true, kStreaming | zm::kCanFc32, true},
                        {false, kStreaming | zm::kCanFc32, false},
                        {true, kStreaming, false}};
  for (const Case& c : cases) {
    ZmodemOptions options;
    options.crc32 = c.option;
    send_against({'x'}, options, [&](Peer& p) {
      p.next();
      p.zrinit(0, c.flags);
      EXPECT_EQ(p.next_with_frame(), "ZFILE 0: W8");
      EXPECT_EQ(p.last_header_crc32(), c.crc32) << c.option << " " << int{c.flags};
      p.hex(zm::kZrpos, 0);
      EXPECT_EQ(p.next_with_frame(), "ZDATA 0: W1");
      p.hex(zm::kZack, 1);
      EXPECT_EQ(p.next(), "ZEOF 1");
      finish_session(p);
    });
  }
}

TEST(ZmodemScriptTest, SenderSkipsAFileTheReceiverRefuses) {
  SimulatedLine line;
  RecordingProgress progress;
  MemorySource first("old.txt", {'o'}), second("new.txt", {'n'});
  ZmodemResult result;
  run_both(
      line, [&](TransferChannel& a) { result = ZmodemSender(a, progress, {}).send({&first, &second}); },
      [&](TransferChannel& b) {
        Peer p(b);
        p.next();
        p.zrinit(0, kStreaming);
        EXPECT_EQ(p.next_with_frame(), "ZFILE 0: W10");
        p.hex(zm::kZskip, 0);
        EXPECT_EQ(p.next_with_frame(), "ZFILE 0: W10");
        EXPECT_EQ(p.last_data()[0], 'n');
        p.hex(zm::kZrpos, 0);
        p.next_with_frame();
        p.hex(zm::kZack, 1);
        p.next();
        finish_session(p);
      });
  ASSERT_TRUE(result.ok()) << result.message;
  EXPECT_EQ(result.skipped, std::vector<std::string>{"old.txt"});
  EXPECT_EQ(result.files, std::vector<std::string>{"new.txt"});
}

// ---------------------------------------------------------------------------------------------
// Receiver

struct ReceiveRun {
  ZmodemResult result;
  MemorySinkFactory sinks;
  int64_t ended_at = 0;
};

std::unique_ptr<ReceiveRun> receive_against(const std::function<void(Peer&, SimulatedLine&)>& script) {
  auto run = std::make_unique<ReceiveRun>();
  SimulatedLine line;
  RecordingProgress progress;
  run_both(
      line,
      [&](TransferChannel& a) {
        Peer peer(a);
        script(peer, line);
      },
      [&](TransferChannel& b) {
        run->result = ZmodemReceiver(b, progress, run->sinks, {}).receive();
        run->ended_at = b.now_ms();
      });
  return run;
}

// Data is taken only at the receiver's own offset: other data is answered with ZRPOS and
// dropped, a ZEOF at another offset is ignored.
TEST(ZmodemScriptTest, ReceiverTakesDataOnlyAtItsOwnOffset) {
  const auto run = receive_against([](Peer& p, SimulatedLine&) {
    EXPECT_EQ(p.next(), "ZRINIT 117440512");  // ZF0 = 7 (the top byte when read as a position)
    p.file("f.txt", 6);
    EXPECT_EQ(p.next(), "ZRPOS 0");
    p.binary(zm::kZdata, 0);
    p.data("ab", zm::kZcrcq);
    EXPECT_EQ(p.next(), "ZACK 2");
    p.data("c", zm::kZcrce);
    p.binary(zm::kZdata, 10);  // not where the receiver is
    p.data("XYZ", zm::kZcrcw);
    EXPECT_EQ(p.next(), "ZRPOS 3");
    p.binary(zm::kZeof, 10);  // ignored: no ZRINIT comes back for it
    p.binary(zm::kZdata, 3);
    p.data("def", zm::kZcrcw);
    EXPECT_EQ(p.next(), "ZACK 6");
    p.binary(zm::kZeof, 6);
    EXPECT_EQ(p.next(), "ZRINIT 117440512");
    p.hex(zm::kZfin, 0);
    EXPECT_EQ(p.next(), "ZFIN 0");
    p.raw("OO");
  });
  EXPECT_TRUE(run->result.ok()) << run->result.message;
  ASSERT_EQ(run->sinks.files().size(), 1u);
  EXPECT_EQ(run->sinks.files()[0]->data, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
  EXPECT_TRUE(run->sinks.files()[0]->kept);
}

TEST(ZmodemScriptTest, ReceiverAnswersDamageWithZrposAtItsLastGoodByte) {
  const auto run = receive_against([](Peer& p, SimulatedLine&) {
    p.next();
    p.file("f.txt", 4);
    p.next();
    p.binary(zm::kZdata, 0);
    p.data("ab", zm::kZcrcg);
    p.raw("cd\x18k\x01\x02");  // a subpacket with a wrong CRC
    EXPECT_EQ(p.next(), "ZRPOS 2");
    p.binary(zm::kZdata, 2);
    p.raw(std::string(zm::kMaxSubpacket + 1, 'x'));  // longer than any subpacket may be
    p.data("", zm::kZcrcw);
    EXPECT_EQ(p.next(), "ZRPOS 2");
    p.binary(zm::kZdata, 2);
    p.data("cd", zm::kZcrcw);
    EXPECT_EQ(p.next(), "ZACK 4");
    p.binary(zm::kZeof, 4);
    EXPECT_EQ(p.next(), "ZRINIT 117440512");
    p.hex(zm::kZfin, 0);
    p.next();
    p.raw("OO");
  });
  EXPECT_TRUE(run->result.ok()) << run->result.message;
  ASSERT_EQ(run->sinks.files().size(), 1u);
  EXPECT_EQ(run->sinks.files()[0]->data, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
}

// ZSINIT (what sz -e sends first) is acknowledged, and the session goes on.
TEST(ZmodemScriptTest, ReceiverAcknowledgesZsinit) {
  const auto run = receive_against([](Peer& p, SimulatedLine&) {
    p.next();
    p.binary(zm::kZsinit, uint64_t{zm::kTescCtl} << 24);
    p.data(std::string("\0", 1), zm::kZcrcw);
    EXPECT_EQ(p.next(), "ZACK 1");
    p.file("f.txt", 0);
    EXPECT_EQ(p.next(), "ZRPOS 0");
    p.binary(zm::kZeof, 0);
    EXPECT_EQ(p.next(), "ZRINIT 117440512");
    p.hex(zm::kZfin, 0);
    p.next();
    p.raw("OO");
  });
  EXPECT_TRUE(run->result.ok()) << run->result.message;
  ASSERT_EQ(run->sinks.files().size(), 1u);
  EXPECT_TRUE(run->sinks.files()[0]->kept);
}

// The sender's "OO" is awaited for 2 s at most; a sender that never sends it still leaves a
// complete session. ZCOMMAND is refused as a cancel.
TEST(ZmodemScriptTest, ReceiverEndsTheSessionWithoutOverAndOutAndRefusesCommands) {
  int64_t zfin_sent_at = 0;
  const auto quiet = receive_against([&](Peer& p, SimulatedLine& line) {
    p.next();
    p.hex(zm::kZfin, 0);
    EXPECT_EQ(p.next(), "ZFIN 0");
    zfin_sent_at = line.now_ms();
  });
  EXPECT_TRUE(quiet->result.ok()) << quiet->result.message;
  EXPECT_EQ(quiet->ended_at - zfin_sent_at, 2000);

  const auto command = receive_against([](Peer& p, SimulatedLine&) {
    p.next();
    p.binary(zm::kZcommand, 0);
    p.data(std::string("rm -rf ~\0", 9), zm::kZcrcw);
    p.next();
  });
  EXPECT_EQ(command->result.status, kZmodemCancelled);
  EXPECT_TRUE(command->sinks.files().empty());
}

// The autostart path: the terminal has already taken "**" ZDLE "B00" of the sender's ZRQINIT;
// the rest of it is garbage to the receiver, which opens with ZRINIT anyway.
TEST(ZmodemScriptTest, ReceiverStartsFromAPartlyConsumedZrqinit) {
  const auto run = receive_against([](Peer& p, SimulatedLine&) {
    p.raw("000000000000\r\x8a\x11");
    EXPECT_EQ(p.next(), "ZRINIT 117440512");
    p.file("auto.txt", 1);
    EXPECT_EQ(p.next(), "ZRPOS 0");
    p.binary(zm::kZdata, 0);
    p.data("!", zm::kZcrce);
    p.binary(zm::kZeof, 1);
    EXPECT_EQ(p.next(), "ZRINIT 117440512");
    p.hex(zm::kZfin, 0);
    p.next();
    p.raw("OO");
  });
  EXPECT_TRUE(run->result.ok()) << run->result.message;
  ASSERT_EQ(run->sinks.files().size(), 1u);
  EXPECT_EQ(run->sinks.files()[0]->data, std::vector<uint8_t>{'!'});
}

}  // namespace
}  // namespace kivra::test
