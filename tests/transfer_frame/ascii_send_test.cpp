// The text send over a real pty, the host played by the test on the master. Pacing is observed
// by order and counts: what is still queued at the moment each line is handed to the line, which
// line the host had answered by then, and where a Cancel leaves the host's copy.
#include <gtest/gtest.h>

#include <string>

#include "terminal/connection/connection.h"
#include "terminal/transfer/disk_file.h"
#include "terminal/transfer/frame/transfer_run.h"
#include "tests/support/transfer_test_support.h"
#include "tests/transfer_frame/frame_line.h"

namespace kivra {
namespace {

constexpr char kEndMarker[] = "\x04<end>\x04";

class AsciiSendTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(line.ok()); }

  // Sends `text` as a text file with `settings`, then the end marker, which the host reads up
  // to.
  TransferOutcome send(const std::string& text, const TextSendSettings& settings) {
    const std::string path = dir.file("text.txt");
    EXPECT_TRUE(test::write_file(path, std::vector<uint8_t>(text.begin(), text.end())));
    std::string error;
    TransferJob job;
    job.protocol = kProtocolAscii;
    job.sources.push_back(DiskFileSource::open(path, error));
    line.context().text_send = settings;
    const TransferOutcome outcome = run_transfer(line.context(), line.pump(), progress, job);
    conn_send(line.context(), reinterpret_cast<const uint8_t*>(kEndMarker), sizeof kEndMarker - 1);
    return outcome;
  }

  test::ScratchDir dir;
  test::TerminalLine line;
  test::HookedProgress progress;
};

std::string big_text() {
  // Lines of every length, one far longer than 1024 bytes, and a last line without LF.
  std::string text;
  const std::vector<uint8_t> noise = test::random_bytes(200000, 7);
  size_t length = 1;
  for (uint8_t byte : noise) {
    text.push_back(static_cast<char>(' ' + byte % 90));
    if (text.size() == 5000) text.push_back('\n');
    if (--length == 0) {
      text.push_back('\n');
      length = 1 + byte % 200;
    }
  }
  text += std::string(3000, 'L');
  return text;
}

struct PacingCase {
  const char* name;
  uint32_t char_delay_ms;
  uint32_t line_delay_ms;
  bool big;
};

void PrintTo(const PacingCase& c, std::ostream* out) { *out << c.name; }

class AsciiSendPacing : public AsciiSendTest, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(AsciiSendPacing, LinesGoOutWholeInOrderOneAtATime) {
  const PacingCase& c = GetParam();
  const std::string text = c.big ? big_text() : std::string("one\ntwo\nthree\n\nfive without end");
  test::HostSide host(line.master(), kEndMarker);
  TextSendSettings settings;
  settings.char_delay_ms = c.char_delay_ms;
  settings.line_delay_ms = c.line_delay_ms;

  // When a line is handed over, nothing of the lines before it (nor their delays) is still
  // waiting to go out.
  uint64_t before = 0;
  int handed = 0;
  bool overlapped = false;
  progress.on_bytes = [&](uint64_t bytes) {
    ++handed;
    const uint64_t length = bytes - before;
    before = bytes;
    if (conn_output_pending(line.context()) > length) overlapped = true;
    if (c.char_delay_ms == 0 && conn_transmit_busy(line.context())) overlapped = true;
  };
  const TransferOutcome outcome = send(text, settings);

  EXPECT_TRUE(outcome.ok);
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(progress.last_bytes, text.size());
  if (!c.big) {
    EXPECT_EQ(handed, 5);
  }
  EXPECT_EQ(progress.sizes, std::vector<uint64_t>{text.size()});
  EXPECT_EQ(line.context().transfer_running, 0);
  const std::string received = host.received();
  EXPECT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text);
}

INSTANTIATE_TEST_SUITE_P(AsciiSend, AsciiSendPacing,
                         ::testing::Values(PacingCase{"unpaced", 0, 0, true}, PacingCase{"char_delay", 2, 0, false},
                                           PacingCase{"line_delay", 0, 20, false},
                                           PacingCase{"both_delays", 1, 5, false}),
                         [](const auto& p) { return std::string(p.param.name); });

struct CancelCase {
  const char* name;
  uint32_t char_delay_ms;
  uint32_t line_delay_ms;
  bool pace;
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class AsciiSendCancel : public AsciiSendTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(AsciiSendCancel, CancelStopsAfterTheCurrentLine) {
  const CancelCase& c = GetParam();
  const std::string first = "first line\n";
  const std::string second = "second line, the one being sent\n";
  const std::string text = first + second + "third\nfourth\n";
  // The host answers the pace character after the first line only.
  test::HostSide host(line.master(), kEndMarker,
                      [](int number, const std::string&) { return number == 1 ? std::string("\r") : std::string(); });
  TextSendSettings settings;
  settings.char_delay_ms = c.char_delay_ms;
  settings.line_delay_ms = c.line_delay_ms;
  settings.pace_flag = c.pace;
  settings.pace_char = 13;
  // Cancel arrives while the second line (or its wait) is under way.
  const uint64_t two_lines = first.size() + second.size();
  line.pump().on_pump = [&] {
    if (progress.last_bytes == two_lines) line.pump().cancel = true;
  };
  send(text, settings);

  EXPECT_EQ(progress.last_bytes, two_lines);
  EXPECT_EQ(line.context().transfer_running, 0);
  // The line under way when Cancel came goes out whole, and nothing after it.
  EXPECT_EQ(host.received(), first + second);
}

INSTANTIATE_TEST_SUITE_P(AsciiSend, AsciiSendCancel,
                         ::testing::Values(CancelCase{"line_delay", 0, 50, false}, CancelCase{"pace_wait", 0, 0, true},
                                           CancelCase{"char_delay", 20, 0, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(AsciiSendTest, PaceCharacterReleasesEachLineAndOtherBytesAreDropped) {
  // The host echoes every line, then answers CR for the first two. The third line holds 0x8D,
  // CR with bit 8 set: with "Strip bit 8" on it would read as CR if the send masked it.
  const std::string lines[] = {"alpha\n", "beta\n", std::string("gam\x8dma\n"), "delta\n", "epsilon\n"};
  std::string text;
  for (const std::string& l : lines) text += l;
  line.settings().UserFeatures |= kFeatureStripBit8;
  test::HostSide host(line.master(), kEndMarker, [](int number, const std::string& received) {
    return received + (number <= 2 ? "\r" : "Z");  // Z: the last byte the host sends
  });
  TextSendSettings settings;
  settings.pace_flag = true;
  settings.pace_char = 13;

  // Line k is handed only after the host answered line k - 1.
  int handed = 0;
  bool early = false;
  progress.on_bytes = [&](uint64_t) {
    ++handed;
    if (host.answers() < handed - 1) early = true;
  };
  // Once the host's last byte has been taken, nothing can release the fourth line any more.
  const uint64_t three_lines = lines[0].size() + lines[1].size() + lines[2].size();
  TerminalContext& context = line.context();
  line.pump().on_pump = [&] {
    const bool all_taken = context.input_pos > 0 && context.input_pos == context.input_size;
    if (progress.last_bytes == three_lines && all_taken &&
        context.host_input_buffer[static_cast<size_t>(context.input_pos - 1)] == 'Z') {
      line.pump().cancel = true;
    }
  };
  send(text, settings);

  EXPECT_FALSE(early);
  EXPECT_EQ(handed, 3);
  EXPECT_EQ(progress.last_bytes, three_lines);
  EXPECT_EQ(host.received(), lines[0] + lines[1] + lines[2]);
}

}  // namespace
}  // namespace kivra
