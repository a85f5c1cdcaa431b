// The serial connection over real ptys: XON/XOFF thresholds, a full ring that loses nothing,
// paced output and break in order, and the far end going away.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/connection_support.h"
#include "terminal/connection/connection.h"
#include "terminal/receive/receive_ring.h"
#include "terminal/connection/soft_flow.h"

namespace kivra {
namespace {

using test::SerialLine;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFlowNone = 2;
constexpr int kIdleMs = 300;
constexpr int64_t kIdleCpuBoundMs = 150;  // a spinning thread would use all of kIdleMs

// Approaches each mark exactly and then passes it by one byte, so a comparison that is off by one
// fails in either direction.
TEST(SerialFlowTest, OneXoffAboveTheHighMarkAndOneXonBelowTheLowMark) {
  SerialLine line(kFlowSoftware);
  ASSERT_TRUE(line.open());
  const Bytes data = test::pattern(kReceiveRingSize);
  auto part = [&](size_t from, size_t to) { return Bytes(data.begin() + from, data.begin() + to); };

  // The second argument is the total waiting in the ring afterwards, not the size of this part:
  // the next call sends a single byte yet passes kXoffAbove + 1.
  ASSERT_TRUE(line.host_sends(part(0, kXoffAbove), kXoffAbove));
  EXPECT_TRUE(line.pty().read_now().empty()) << "at the mark, not above it";
  ASSERT_TRUE(line.host_sends(part(kXoffAbove, kXoffAbove + 1), kXoffAbove + 1));
  EXPECT_EQ(line.pty().read_now(), Bytes{kXoff});
  ASSERT_TRUE(line.host_sends(part(kXoffAbove + 1, 45000), 45000));
  EXPECT_TRUE(line.pty().read_now().empty()) << "XOFF is sent once";

  // Taking 45000 - kXonBelow bytes leaves exactly kXonBelow unread, which must not yet release the
  // host; the single byte taken next goes below the mark and brings the XON.
  EXPECT_EQ(line.take(45000 - kXonBelow), part(0, 45000 - kXonBelow));
  EXPECT_TRUE(line.pty().read_now().empty()) << "at the low mark, not below it";
  EXPECT_EQ(line.take(1), part(45000 - kXonBelow, 45000 - kXonBelow + 1));
  EXPECT_EQ(line.pty().read_now(), Bytes{kXon});
  EXPECT_EQ(line.take(100), part(45000 - kXonBelow + 1, 45000 - kXonBelow + 101));
  EXPECT_TRUE(line.pty().read_now().empty()) << "XON is sent once";
}

// After an XOFF the host stays paused until an XON arrives, so the XON is still owed when soft
// flow goes off. Without it, the transfer that has just begun would wait for data that the host is
// holding back.
TEST(SerialFlowTest, XonFollowsAnXoffEvenAfterSoftFlowIsSwitchedOff) {
  SerialLine line(kFlowSoftware);
  ASSERT_TRUE(line.open());
  ASSERT_TRUE(line.host_sends(test::pattern(44000), 44000));
  EXPECT_EQ(line.pty().read_now(), Bytes{kXoff});

  conn_set_soft_flow(line.context(), false);  // a transfer begins
  line.take(44000);
  EXPECT_EQ(line.pty().read_now(), Bytes{kXon});

  ASSERT_TRUE(line.host_sends(test::pattern(44000), 44000));
  EXPECT_TRUE(line.pty().read_now().empty()) << "no XOFF while soft flow is off";
  // Emptied before soft flow returns, so the XOFF expected at the end can come from the new fill
  // alone.
  line.take(44000);
  conn_set_soft_flow(line.context(), true);  // the transfer ends
  ASSERT_TRUE(line.host_sends(test::pattern(44000), 44000));
  EXPECT_EQ(line.pty().read_now(), Bytes{kXoff});
}

TEST(SerialFlowTest, HardwareAndNoFlowControlNeverSendXonOrXoff) {
  for (uint32_t flow : {kFlowHardware, kFlowNone}) {
    SerialLine line(flow);
    ASSERT_TRUE(line.open());
    ASSERT_TRUE(line.host_sends(test::pattern(45000), 45000));
    conn_set_soft_flow(line.context(), true);  // a transfer's end cannot switch it on either
    line.take(45000);
    EXPECT_TRUE(line.pty().read_now().empty()) << flow;
  }
}

TEST(RingOverrunTest, FullRingHoldsTheHostBackAndLosesNothing) {
  SerialLine line(kFlowNone);
  ASSERT_TRUE(line.open());
  const Bytes data = test::pattern(200000);
  bool written = false;
  // The write needs its own thread because it cannot finish until the loop below makes room in the
  // ring. The flag is read after join, when the thread can no longer change it.
  std::thread host([&] { written = line.pty().write(data); });

  ASSERT_TRUE(line.poster().wait_for_probe(kReceiveRingSize));
  // The host is blocked by the full kernel buffer; the receiver waits without spinning.
  EXPECT_LT(test::cpu_ms_while_idle(kIdleMs), kIdleCpuBoundMs);
  EXPECT_EQ(line.connection().receive_pending(), kReceiveRingSize);

  Bytes received;
  uint8_t slice[1000];
  while (received.size() < data.size()) {
    const size_t n = conn_read(line.context(), slice, sizeof slice);
    // An empty read is not the end of the data: the receiver may not have refilled the ring yet,
    // so wait for pending bytes and try again.
    if (n == 0) {
      ASSERT_TRUE(line.poster().wait_until([&] { return line.connection().receive_pending() > 0; }))
          << "stalled after " << received.size();
      continue;
    }
    received.insert(received.end(), slice, slice + n);
  }
  host.join();
  EXPECT_TRUE(written);
  EXPECT_TRUE(received == data) << "bytes lost, doubled or out of order";
}

TEST(ConnectionLineTest, FarEndClosingStopsTheReceiverAndIsShownOnce) {
  SerialLine line(kFlowNone);
  ASSERT_TRUE(line.open());
  ASSERT_TRUE(line.host_sends({'a', 'b', 'c'}, 3));
  // Taken after the three bytes have arrived, so that a later difference belongs to the close.
  const int posts_before = line.poster().data_posts();

  line.pty().close_master();
  // The hang-up is noticed by the receiver in its own time, so the test waits for the state
  // instead of checking it at once.
  ASSERT_TRUE(line.poster().wait_until([&] { return line.connection().line_state() == LineState::Lost; }));
  EXPECT_EQ(line.take(10), (Bytes{'a', 'b', 'c'})) << "bytes received before the close stay readable";
  EXPECT_EQ(line.take(10), Bytes{});
  EXPECT_EQ(line.states(), (std::vector<LineState>{LineState::Open, LineState::Lost}));

  EXPECT_LT(test::cpu_ms_while_idle(kIdleMs), kIdleCpuBoundMs);
  // The close adds exactly one data post. Checking after the idle wait also catches a receiver
  // that keeps posting for a line already lost.
  EXPECT_EQ(line.poster().data_posts(), posts_before + 1);
  conn_send_byte(line.context(), 'x');  // fails silently
  conn_close(line.context());
  EXPECT_EQ(line.connection().line_state(), LineState::Closed);
}

TEST(ConnectionLineTest, FarEndClosingWhileTheRingIsFullDoesNotSpin) {
  SerialLine line(kFlowNone);
  ASSERT_TRUE(line.open());
  Bytes data = test::pattern(kReceiveRingSize + 2000);
  ASSERT_TRUE(line.host_sends(Bytes(data.begin(), data.begin() + kReceiveRingSize), kReceiveRingSize));
  // Whatever more the kernel takes now waits in its buffer; how much that is is the kernel's.
  const size_t held = line.pty().write_now(Bytes(data.begin() + kReceiveRingSize, data.end()));
  // Cut to what the kernel accepted, so the comparison at the end covers just the bytes that were
  // really sent.
  data.resize(kReceiveRingSize + held);
  line.pty().close_master();
  // Nothing is read during this wait, so the ring stays full while the line is hung up. The
  // receiver must sit still here even though it can neither store more bytes nor expect new ones
  // from the host.
  EXPECT_LT(test::cpu_ms_while_idle(kIdleMs), kIdleCpuBoundMs);

  Bytes received;
  uint8_t slice[4096];
  for (;;) {
    const size_t n = conn_read(line.context(), slice, sizeof slice);
    received.insert(received.end(), slice, slice + n);
    if (n > 0) continue;
    // Both conditions are needed: a lost line can still have unread bytes in the ring, and an
    // empty ring on a line not yet lost may be filled again.
    if (line.connection().line_state() == LineState::Lost && line.connection().receive_pending() == 0) break;
    ASSERT_TRUE(line.poster().wait_until([&] {
      return line.connection().receive_pending() > 0 || line.connection().line_state() == LineState::Lost;
    }));
  }
  // The kernel may discard what it still held at the hang-up; the ring gave up nothing.
  ASSERT_GE(received.size(), kReceiveRingSize);
  // This has to stop the test on failure, because std::equal below reads as many bytes from data
  // as were received and would otherwise run past its end.
  ASSERT_LE(received.size(), data.size());
  EXPECT_TRUE(std::equal(received.begin(), received.end(), data.begin()));
  EXPECT_EQ(line.states().back(), LineState::Lost);
}

TEST(ConnectionSendTest, PacedOutputBreakAndPlainSendsKeepTheirOrder) {
  // Declared before the line, which is given its address, so that it is destroyed after the line.
  test::RecordingLineOps line_ops;
  SerialLine line(kFlowNone, &line_ops);
  ASSERT_TRUE(line.open());
  const uint8_t text[] = {'h', 'e', 'l', 'l', 'o'};

  conn_send_byte(line.context(), '>');
  conn_send_paced(line.context(), text, sizeof text, 5);
  conn_send_byte(line.context(), '!');  // queued behind the paced bytes
  conn_send_break(line.context());
  conn_send_byte(line.context(), '#');  // after the break has ended
  // Eight bytes are '>', the five of the text, '!' and '#'. The break adds no byte to this count,
  // so it is checked through the recorded calls instead.
  EXPECT_EQ(line.pty().read_count(8), (Bytes{'>', 'h', 'e', 'l', 'l', 'o', '!', '#'}));
  EXPECT_EQ(line_ops.calls(), (std::vector<bool>{true, false}));  // TIOCSBRK, then TIOCCBRK
}

TEST(ConnectionSendTest, CancelDropsPacedOutputNotYetWritten) {
  SerialLine line(kFlowNone);
  ASSERT_TRUE(line.open());
  const Bytes text = test::pattern(200);
  // The large pacing value keeps nearly all of the 200 bytes queued when the cancel comes; with a
  // small one, more of them could have been written already.
  conn_send_paced(line.context(), text.data(), text.size(), 60000);
  conn_cancel_transmit(line.context());
  conn_send_byte(line.context(), '#');
  // At most the first paced byte went out before the cancel; then the plain send.
  Bytes got;
  // Reads one byte at a time up to the '#', since the number of bytes ahead of it depends on
  // timing.
  while (got.empty() || got.back() != '#') {
    const Bytes more = line.pty().read_count(1);
    ASSERT_FALSE(more.empty());
    got.insert(got.end(), more.begin(), more.end());
  }
  EXPECT_LE(got.size(), 2u);
  // Both outcomes are right: '#' alone if the cancel came before the first paced byte, or that
  // byte followed by '#'.
  if (got.size() == 2) {
    EXPECT_EQ(got[0], text[0]);
  }
}

}  // namespace
}  // namespace kivra
