/*
 * Pins down, table by table, how a name sent by the other side becomes a single file name, and how
 * that name is numbered when it is taken. Both tables compare exact bytes, so a change to
 * replacement, trimming or cutting shows up as a failed row.
 */
#include "terminal/transfer/received_name.h"

#include <gtest/gtest.h>

#include <string>

namespace kivra {
namespace {

// `count` is in copies, not bytes: 200 copies of the two-byte "é" make 400 bytes.
std::string repeat(const std::string& piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(ReceivedNameTest, SenderNamesBecomeOnePlainName) {
  struct Case {
    std::string sender;
    std::string expected;
  };
  // Replacement goes by character for valid UTF-8, so the two bytes c2 85 give one '_', but by
  // byte for invalid input. 127 copies of "é" take 254 bytes; a 128th would pass 255.
  const Case cases[] = {
      {"report.txt", "report.txt"},
      {"grüße.txt", "grüße.txt"},
      // Folders, either separator, absolute or relative.
      {"../../x", "x"},
      {"../../x.txt", "x.txt"},
      {"/etc/passwd", "passwd"},
      {"a\\b", "b"},
      {"\\Windows\\x.txt", "x.txt"},
      {"..\\../..\\x", "x"},
      // Nothing left, or only a folder reference.
      {"", "received"},
      {".", "received"},
      {"..", "received"},
      {"dir/", "received"},
      {"a/..", "received"},
      {"a\\.", "received"},
      // Shell traps: only dots or spaces, a leading '-'.
      {"...", "received"},
      {"   ", "received"},
      {". .", "received"},
      {"-rf", "_-rf"},
      {"-", "_-"},
      {"a/-n.txt", "_-n.txt"},
      {" -x", " -x"},
      // Control characters, C1 controls and disguising bidirectional controls.
      {"x\x01y\x7f\nz", "x_y__z"},
      {"tab\there", "tab_here"},
      {"next\xc2\x85line", "next_line"},
      {"abc\xe2\x80\xaetxt.exe", "abc_txt.exe"},
      // Invalid UTF-8: each bad byte becomes U+FFFD.
      {"bad\xff\xfename", "bad\xef\xbf\xbd\xef\xbf\xbdname"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      // Length: cut to 255 bytes, never inside a character.
      {repeat("a", 300), repeat("a", 255)},
      {repeat("é", 200), repeat("é", 127)},
      {"../" + repeat("b", 256), repeat("b", 255)},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_received_name(c.sender), c.expected) << "sender: " << c.sender;
}

TEST(ReceivedNameTest, TakenNamesAreNumberedWithinTheLengthLimit) {
  struct Case {
    std::string name;
    unsigned k;
    std::string expected;
  };
  // The number's room comes out of the stem first: 125 "é" plus ".txt" is 254 bytes, "(1)" makes
  // 257, so one "é" goes and 255 remain. When the stem runs out, the extension is cut too. A
  // leading dot starts no extension.
  const Case cases[] = {
      {"report.txt", 1, "report(1).txt"},
      {"report.txt", 2, "report(2).txt"},
      {"name", 1, "name(1)"},
      {".profile", 1, ".profile(1)"},
      {"a.tar.gz", 3, "a.tar(3).gz"},
      {"received", 10, "received(10)"},
      {repeat("a", 255), 12, repeat("a", 251) + "(12)"},
      {repeat("a", 250) + ".txt", 1, repeat("a", 248) + "(1).txt"},
      {repeat("é", 125) + ".txt", 1, repeat("é", 124) + "(1).txt"},
      {"x." + repeat("e", 253), 1, "(1)." + repeat("e", 251)},
  };
  for (const Case& c : cases) {
    const std::string got = numbered_name(c.name, c.k);
    EXPECT_EQ(got, c.expected) << c.name << " #" << c.k;
    // Ties the literal lengths in the table to the shared limit.
    EXPECT_LE(got.size(), kMaxNameBytes);
  }
}

}  // namespace
}  // namespace kivra
