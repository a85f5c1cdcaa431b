// The receive path into the emulation and the data-arrived handler: "Strip bit 8" against
// transfers, draining in budgeted turns, the caret, and which messages count.
#include <gtest/gtest.h>

#include <deque>
#include <numeric>

#include "tests/support/connection_support.h"
#include "terminal/receive/receive_path.h"
#include "terminal/screen/emulation_hooks.h"

namespace kivra {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ReceivePathTest, StripBit8MasksForTheEmulationButNotForATransfer) {
  struct Case {
    bool strip;
    uint8_t transfer_running;
    uint8_t expected;
  };
  for (const Case c : {Case{true, 0, 0x41}, Case{true, 1, 0xC1}, Case{false, 0, 0xC1}, Case{false, 1, 0xC1}}) {
    test::SerialLine line(2);
    line.settings().UserFeatures = c.strip ? uint32_t{kFeatureStripBit8} : 0u;
    ASSERT_TRUE(line.open());
    ASSERT_TRUE(line.host_sends({0xC1, 0x7F}, 2));
    line.context().transfer_running = c.transfer_running;
    uint8_t byte = 0;
    ASSERT_EQ(rx_next_byte(line.context(), byte), 0);
    EXPECT_EQ(byte, c.expected) << c.strip << int{c.transfer_running};
    ASSERT_EQ(rx_next_byte(line.context(), byte), 0);
    EXPECT_EQ(byte, 0x7F);
    EXPECT_EQ(rx_next_byte(line.context(), byte), 1) << "nothing more";
  }
}

// Bytes handed over in the chunks a source would deliver them.
class ChunkSource final : public ReceiveSource {
 public:
  void add(Bytes chunk) { chunks_.push_back(std::move(chunk)); }
  size_t read(uint8_t* dest, size_t capacity) override {
    if (chunks_.empty()) return 0;
    Bytes& front = chunks_.front();
    const size_t n = std::min(capacity, front.size());
    std::copy_n(front.begin(), n, dest);
    front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
    if (front.empty()) chunks_.pop_front();
    return n;
  }

 private:
  std::deque<Bytes> chunks_;
};

// A family's process_host_input as the contract says: at most byte_budget + 1 bytes per call
// through rx_next_byte, asking for another turn while it keeps going.
class RecordingHooks final : public EmulationHooks {
 public:
  bool process_host_input(TerminalContext& context) override {
    ++calls;
    for (int32_t i = 0; i <= context.byte_budget; ++i) {
      uint8_t byte = 0;
      if (rx_next_byte(context, byte) != 0) break;
      seen.push_back(byte);
    }
    return true;  // the Televideo group's remaining budget is non-zero in practice
  }
  void process_key(TerminalContext&, int, int, bool, bool, bool, bool) override {}
  void display_char(TerminalContext&, uint8_t) override {}
  void keyboard_char(TerminalContext&, int) override {}
  void set_script_match(ScriptMatch) override {}

  int calls = 0;
  Bytes seen;
};

struct DrainFixture {
  DrainFixture() {
    context->receive_source = &source;
    context->hooks = &hooks;
  }
  std::unique_ptr<TerminalContext> context = std::make_unique<TerminalContext>();
  ChunkSource source;
  RecordingHooks hooks;
  std::vector<bool> caret;  // each show (true) or hide (false)
  CaretSwitch caret_switch = [this](bool visible) { caret.push_back(visible); };
};

TEST(DataArrivedTest, DrainsInBudgetedTurnsUntilNothingRemains) {
  DrainFixture f;
  Bytes data(2500);
  std::iota(data.begin(), data.end(), uint8_t{0});
  f.source.add(Bytes(data.begin(), data.begin() + 1500));
  f.source.add(Bytes(data.begin() + 1500, data.end()));

  std::vector<bool> repost;
  for (int turn = 0; turn < 10 && (repost.empty() || repost.back()); ++turn) {
    repost.push_back(on_data_arrived(*f.context, f.caret_switch));
  }
  // 1001; 499 and then 502 refilled from the second chunk; 498; then an empty turn.
  EXPECT_EQ(repost, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(f.hooks.calls, 3);
  EXPECT_EQ(f.hooks.seen, data);
  EXPECT_EQ(f.caret, (std::vector<bool>{false, false, false, true}));
}

TEST(DataArrivedTest, OnlyDataNewsWithoutATransferFeedsTheEmulation) {
  DrainFixture f;
  DataArrivedHandler handler(f.caret_switch);
  f.source.add({'a', 'b'});

  EXPECT_FALSE(handler.handle(*f.context, 0));
  EXPECT_FALSE(handler.handle(*f.context, 2));
  f.context->transfer_running = 1;
  EXPECT_FALSE(handler.handle(*f.context, 1));  // only a wake-up: the transfer reads itself
  EXPECT_EQ(f.hooks.calls, 0);
  EXPECT_TRUE(f.caret.empty());

  f.context->transfer_running = 0;
  EXPECT_TRUE(handler.handle(*f.context, 0x10001));  // the low 16 bits are 1
  EXPECT_EQ(f.hooks.seen, (Bytes{'a', 'b'}));
}

TEST(DataArrivedTest, KeepAliveRunsAtMostOncePerPeriod) {
  DrainFixture f;
  int64_t now = 5000;
  int keep_alives = 0;
  DataArrivedHandler handler(f.caret_switch, [&] { ++keep_alives; }, [&] { return now; });
  for (const auto& [advance, lparam, expected] : {std::tuple{60000, 1, 0}, std::tuple{1, 0, 0}, std::tuple{0, 1, 1},
                                                  std::tuple{60000, 1, 1}, std::tuple{1, 1, 2}}) {
    now += advance;
    handler.handle(*f.context, lparam);
    EXPECT_EQ(keep_alives, expected) << now;
  }
}

}  // namespace
}  // namespace kivra
