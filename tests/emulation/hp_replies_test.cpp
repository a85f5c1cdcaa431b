// What the HP terminal tells the host (status, identification, cursor sense, device status),
// the straps that change those replies, soft-key definition, labels and host message,
// printing, and the limits on every length a host gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/emulation/hp_family.h"
#include "terminal/emulation/key_table.h"
#include "tests/support/emulation_harness.h"

namespace kivra::testing {
namespace {

// Feeds escape sequences to an HP terminal and checks its answers, its soft-key table, its printer
// output and its limits. The replies depend on straps and feature bits, so a case often sets
// straps in the same input that then asks the question. Soft keys and straps are read from the HP
// state, while copied collects both what is printed and what is shown, which is why some tests
// clear it between steps. Where a sequence carries counted text, an extra character after it shows
// on the screen where the sequence ended.
constexpr uint32_t kTypeHp = 4;

// Returns a reference into the family owned by the harness, so it must not be used after the
// harness is gone. The hooks have to be an HpFamily.
HpState& hp(Harness& h) { return dynamic_cast<HpFamily*>(h.hooks)->state(); }
std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

struct ReplyCase {
  const char* name;
  std::string input;
  std::string reply;
  // Rows may leave this out to get the default features; a row that gives 0 turns every feature
  // bit off.
  uint32_t features = kDefaultFeatures;
};

TEST(HpReplies, WhatTheHostReceives) {
  // Positions in replies count from 0 in three digits. After ESC U the window shows the second
  // page of 24 rows, so window row 2 is reported as memory row 24 + 2 = 26, marked R, while the
  // window-relative form still says 002. An enquiry inside an address is answered at once and the
  // number goes on: 1, ENQ, 2 gives column 12.
  const std::vector<ReplyCase> cases = {
      {"primary status", "\033^", "\033\\89<8000\r"},
      {"primary status, 24 rows, no auto wrap", "\033^", "\033\\4=<8000\r", 0},
      {"primary status after straps", "\033&s0a1C\033&k1P\033^", "\033\\8<<9000\r"},
      {"secondary status", "\033~", "\033|0500000\r"},
      {"identification", "\033*s^", "2392A\r"},
      {"identification with a byte between", "\033*sx^", "2392A\r"},
      {"no identification after two other bytes", "\033*sxy^", ""},
      {"no identification without s", "\033*x^", ""},
      {"CR LF strap", "\033&k1A\033*s^", "2392A\r\n"},
      {"CR LF from the session", "\033*s^", "2392A\r\n", kDefaultFeatures | kFeatureCrToCrLf},
      {"block page mode ends with RS", "\033&k1B\033*s^", "2392A\x1e"},
      {"block line mode ends with CR", "\033&k1B\033&s0D\033*s^", "2392A\r"},
      {"cursor sense", "\033&a2y4C\033`", "\033&a004c002Y"},
      {"cursor sense in memory", "\033U\033&a2y4C\033a", "\033&a004c026R"},
      {"cursor sense, window relative on the second page", "\033U\033&a2y4C\033`", "\033&a004c002Y"},
      {"enquiry in ack mode", "\005", "\006", kDefaultFeatures | kFeatureAckMode},
      {"enquiry without ack mode", "\005", ""},
      {"enquiry inside an address", "\033&a1\0052C\033`", "\006\033&a012c000Y", kDefaultFeatures | kFeatureAckMode},
      {"device status", "\033&p^", "\033`p0081"},
      {"device status of device 6", "\033&p6u^", "\033`p6080"},
      {"soft key pressed by the host", "\033&f3E", "\033r"},
      {"soft key 0 is none", "\033&f0E", ""},
      {"transparent print answers its start", "\033&p4D\033&p4p20C\004", "S"},
  };
  for (const ReplyCase& c : cases) {
    // Host data can be cut at any byte, so each input is also fed in pieces, and the parser has to
    // carry half-read numbers and sequences from one feed to the next.
    for (Split split : {Split::Whole, Split::ByteByByte, Split::Halves}) {
      SCOPED_TRACE(std::string(c.name) + ", " + split_name(split));
      Harness h(kTypeHp, c.features);
      h.feed(c.input, split);
      EXPECT_EQ(h.sent_text(), c.reply);
      // A correct reply is not enough: a sequence left open would swallow the bytes that follow
      // it.
      EXPECT_TRUE(h.hooks->in_ground(*h.context));
    }
  }
}

TEST(HpReplies, KeyboardStraps) {
  Harness h(kTypeHp);
  // Turning block mode on by strap B also turns local echo on, and turning it off clears the echo
  // again.
  h.feed("\033&k1B");
  EXPECT_EQ(h.context->block_mode, kHpBlockMode);
  EXPECT_EQ(h.context->local_echo, 1);
  h.feed("\033&k0B");
  EXPECT_EQ(h.context->local_echo, 0);
  h.feed("\033&k1M");
  EXPECT_EQ(h.context->block_mode, kHpModifyAll);
  h.feed("\033&k0M\033&k1L");
  EXPECT_EQ(h.context->block_mode, kHpCharacterMode);
  EXPECT_EQ(h.context->local_echo, 1);
  h.feed("\033&k1]\033&k0\\X");  // the terminal's own initialisation string ends as well
  EXPECT_EQ(hp(h).select_key_enabled, 1);
  EXPECT_EQ(h.row(1), "X");
  h.feed("\033&k0p1c0D");  // after a lower-case first pair, the terminal straps follow
  // Here 1c and 0D act as they do after ESC &s: the first inhibits the wrap and the second leaves
  // page mode.
  EXPECT_EQ(hp(h).inhibit_wrap, 1);
  EXPECT_EQ(hp(h).page_mode, 0);
}

TEST(HpSoftKeys, DefinitionLabelsAndStrings) {
  Harness h(kTypeHp);
  // The counts come before the text: five bytes of label, then three of string, for key 2, which
  // is index 1. The X lies past both counts and is shown.
  h.feed("\033&f2k5d3LLabelABCX", Split::ByteByByte);
  EXPECT_EQ(hp(h).softkey_labels[1], "Label");
  EXPECT_EQ(hp(h).softkey_strings[1], "ABC");
  EXPECT_EQ(h.row(1), "X");
  h.hooks->process_key(*h.context, kVkF1 + 1, 0, false, false, false, false);
  EXPECT_EQ(h.sent_text(), "ABC");
  // The second definition names neither key nor label length, so it falls back to key 1 with an
  // empty label and replaces the four-byte one just given.
  h.feed("\033&f1k4d0LF1  \033&f0L");  // an empty label keeps the string
  EXPECT_EQ(hp(h).softkey_labels[0], "");
  EXPECT_EQ(hp(h).softkey_strings[0], "\033p");
  h.feed("\033&f1a3k0d2LZZ");
  EXPECT_EQ(hp(h).softkey_strings[2], "ZZ");
  h.sent.clear();
  h.hooks->process_key(*h.context, kVkF1 + 2, 0, false, false, false, false);
  EXPECT_EQ(h.sent_text(), "");  // attribute 1: the keys send nothing
  h.feed("\033&f0a9k0d0L");  // a key number outside 1..8 is f1
  EXPECT_EQ(hp(h).softkey_strings[0], "\033p");
  // The full reset puts back the default string, ESC q for key 2, and empties the label.
  h.feed("\033E");
  EXPECT_EQ(hp(h).softkey_strings[1], "\033q");
  EXPECT_EQ(hp(h).softkey_labels[1], "");
}

TEST(HpSoftKeys, LabelSwitchAndHostMessage) {
  Harness h(kTypeHp);
  h.feed("\033&jB");
  EXPECT_EQ(hp(h).labels_shown, 1);
  h.feed("\033&j@");
  EXPECT_EQ(hp(h).labels_shown, 0);
  // The message is exactly 12 bytes long, so the X after it is ordinary text.
  h.feed("\033&j12LHello World!X");
  // The assertion stops the test here if no message came, since back() on an empty vector is
  // undefined.
  ASSERT_EQ(h.host_messages.size(), 1u);
  EXPECT_EQ(h.host_messages.back(), "Hello World!");
  EXPECT_EQ(h.row(1), "X");
}

TEST(HpPrinting, TransparentPrintAndRows) {
  {
    Harness h(kTypeHp);
    h.feed("\033&p4D\033&p4p20Cab\033c\004X");
    EXPECT_EQ(text(h.copied), "abcX");  // ESC is not printed without pass-through; X is shown
    EXPECT_EQ(h.print_log_events, (std::vector<bool>{true, false}));
    EXPECT_EQ(h.row(1), "X");
  }
  {
    Harness h(kTypeHp);
    h.feed("\033&p4p20Cab");  // without the device first, only the spool opens
    EXPECT_EQ(h.print_log_events, (std::vector<bool>{true}));
    EXPECT_EQ(h.row(1), "ab");
  }
  {
    Harness h(kTypeHp, kFeatureAutoWrap);  // 24 rows of memory
    h.feed("one\r\ntwo  \033H");
    // Text shown on the screen is copied out too, so it is cleared before the print command to
    // leave only the printed rows.
    h.copied.clear();
    h.feed("\0330");
    // A printed row ends in LF CR, in that order, and loses its trailing blanks. The 22 empty rows
    // each still print their line end.
    std::string rows = "one\n\rtwo\n\r";
    for (int r = 3; r <= 24; ++r) rows += "\n\r";
    EXPECT_EQ(text(h.copied), rows);
    EXPECT_EQ(h.print_log_events, (std::vector<bool>{true, false}));
    h.copied.clear();
    // Three ways to print in turn: the row under the cursor, a write of exactly three bytes, and a
    // write without a count, which runs up to and including the line feed. The word more comes
    // after that and is shown.
    h.feed("\033&p1u0B\033&p3W!!!\033&pWline\nmore");
    EXPECT_EQ(text(h.copied), "one\n\r!!!line\nmore");
  }
}

// Every length a host gives is cut at its limit; a sequence the host breaks off is dropped.
TEST(HpLimits, HostLengthsAreBounded) {
  {
    Harness h(kTypeHp);
    // The huge positive column stops at the right edge and the huge negative one at the left, so X
    // lands in column 1.
    h.feed("\033&a99999999999999999999C\033&a-99999999999999999999CX");
    EXPECT_EQ(h.row(1), "X");  // saturated, not wrapped round
    h.feed("\033&a" + std::string(kHpNumberTextBytes, '0') + "5CY");  // the eleventh byte no longer counts
    EXPECT_EQ(h.row(1), "Y");
  }
  {
    Harness h(kTypeHp);
    // One parameter byte over the limit makes the terminal give up the sequence, so the Z is shown
    // as text and does not end it.
    h.feed("\033&a" + std::string(kHpParameterBytes + 1, '1') + "Z");
    EXPECT_EQ(h.log().clamped_count, 1u);
    EXPECT_EQ(h.row(1), "Z");
  }
  {
    Harness h(kTypeHp);
    // Text past the limit is not swallowed: the label is cut and the surplus appears on the
    // screen. The CR before each later step lets a word of the same length overwrite the previous
    // one.
    h.feed("\033&f20d0L" + std::string(kHpLabelBytes, 'L') + "over");
    EXPECT_EQ(hp(h).softkey_labels[0], std::string(kHpLabelBytes, 'L'));
    EXPECT_EQ(h.row(1), "over");
    h.feed("\r\033&f99L" + std::string(kHpKeyStringBytes, 'S') + "rest");
    EXPECT_EQ(hp(h).softkey_strings[0], std::string(kHpKeyStringBytes, 'S'));
    EXPECT_EQ(h.row(1), "rest");
    h.feed("\r\033&j999L" + std::string(kHpHostMessageBytes, 'M') + "tail");
    EXPECT_EQ(h.host_messages.back().size(), static_cast<size_t>(kHpHostMessageBytes));
    EXPECT_EQ(h.row(1), "tail");
  }
  {
    Harness h(kTypeHp);
    // Without a count or a line feed, the print line ends at its limit. The last three bytes are
    // shown, and being shown they are copied too.
    h.feed("\033&p" "W" + std::string(kHpPrintLineBytes + 3, 'p'));
    EXPECT_EQ(h.copied.size(), static_cast<size_t>(kHpPrintLineBytes) + 3);  // the rest is shown
    EXPECT_EQ(h.row(1), "ppp");
    h.copied.clear();
    h.feed("\r\033&p99999W" + std::string(kHpPrintWriteBytes, 'w') + "qq");
    EXPECT_EQ(h.copied.size(), static_cast<size_t>(kHpPrintWriteBytes) + 3);  // with the CR and "qq" shown
    EXPECT_EQ(h.row(1), "qqp");
  }
  {
    Harness h(kTypeHp);
    h.feed("\033&a5");
    // The harness's clock is moved past the wait limit, so the next byte finds the sequence
    // expired. The C then no longer ends the address and is shown along with the X.
    h.now += kWaitByteTimeoutMs + 1;
    h.feed("CX");
    EXPECT_EQ(h.log().abandoned_count, 1u);
    EXPECT_EQ(h.row(1), "CX");
  }
}

}  // namespace
}  // namespace kivra::testing
