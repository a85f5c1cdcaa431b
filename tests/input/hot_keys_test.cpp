// The hot-key file: the line syntax, the transmit escapes, the limits, the button labels, and
// loading from a path the way user data names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "terminal/app/input/hot_key_file.h"
#include "terminal/app/input/hot_keys.h"
#include "terminal/app/input/user_path.h"
#include "tests/support/test_support.h"

namespace kivra::input {
namespace {

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The defaults let a refused line give only its text and false. send_key and send_shift count only
// in SendKey rows, where text is not compared.
struct LineCase {
  std::string line;
  bool bound;
  int key = 0;
  int shift = 0, ctrl = 0, alt = 0;
  HotKeyAction action = HotKeyAction::None;
  std::string text = {};
  int swallow = 0;
  int send_key = 0, send_shift = 0;
};

TEST(HotKeyFile, LineSyntax) {
  using A = HotKeyAction;
  // swallow is 1 for keys that also type a character, such as A, Enter or Dash, and 0 for function
  // keys. In "==F6==transmitted==a=b" runs of "=" act as one separator, the longer word still
  // counts as transmit, and the argument keeps its inner "=". An unknown action such as print
  // binds the key with action None.
  const std::vector<LineCase> cases = {
      {"ctrl-shift-F1=transmit=ATZ^M", true, 112, 1, 1, 0, A::Transmit, "ATZ^M", 0},
      {"alt-A=transmit=`1b[H", true, 65, 0, 0, 1, A::Transmit, "`1b[H", 1},
      {"F2=sendkey=shift-F5", true, 113, 0, 0, 0, A::SendKey, "", 0, 116, 1},
      {"F3=print=x", true, 114, 0, 0, 0, A::None, "x", 0},
      {"Enter=transmit=hello", true, 13, 0, 0, 0, A::Transmit, "hello", 1},
      {"A1=script=\\Scripts\\logon.txt", true, 193, 0, 0, 0, A::Script, "\\Scripts\\logon.txt", 0},
      {"shift-shift-alt-Numpad7=transmit=7", true, 103, 1, 0, 1, A::Transmit, "7", 1},
      {"SHIFT-f4=Transmit=any case", true, 115, 1, 0, 0, A::Transmit, "any case", 0},
      {"==F6==transmitted==a=b", true, 117, 0, 0, 0, A::Transmit, "a=b", 0},
      {"Dash=transmit=-", true, 95, 0, 0, 0, A::Transmit, "-", 1},
      {"Period=transmit=.", true, 190, 0, 0, 0, A::Transmit, ".", 1},
      {"GreaterThan=transmit=>", true, 190, 0, 0, 0, A::Transmit, ">", 1},
      {"a comment without equals", false},
      {"F17=transmit=x", false},
      {"ctrl-=transmit=x", false},
      {"F1=transmit", false},
      {"F1=transmit=", false},
      {"F1", false},
      {"===", false},
      {"", false},
      {"F2=sendkey=shift-Nothing", false},
  };
  for (const LineCase& c : cases) {
    HotKeyTable table;
    EXPECT_EQ(table.add_line(c.line), c.bound) << c.line;
    // EXPECT does not stop the loop, so the size is tested before entries()[0] is read.
    if (!c.bound || table.entries().size() != 1) continue;
    const HotKeyEntry& e = table.entries()[0];
    EXPECT_EQ(e.key, c.key) << c.line;
    EXPECT_EQ(std::vector<int>({e.shift, e.ctrl, e.alt}), std::vector<int>({c.shift, c.ctrl, c.alt})) << c.line;
    EXPECT_EQ(e.action, c.action) << c.line;
    EXPECT_EQ(e.swallow_char, c.swallow) << c.line;
    EXPECT_EQ(e.system_hotkey, c.key == 193 ? 1 : 0) << c.line;
    if (c.action == A::SendKey) {
      EXPECT_EQ(e.send_key, c.send_key) << c.line;
      EXPECT_EQ(e.send_shift, c.send_shift) << c.line;
    } else {
      EXPECT_EQ(e.text, c.text) << c.line;
    }
  }
}

// "^" subtracts 64 from the next character: M is 77 and gives 13, [ is 91 and gives 27. A
// backquote reads up to two hex digits, so 41 after it gives 65, the letter A. An escape with
// nothing after it is dropped.
TEST(HotKeyTransmit, Decoding) {
  const struct {
    std::string text;
    std::vector<uint8_t> sent;
  } cases[] = {
      {"ATZ^M", {'A', 'T', 'Z', 13}},
      {"`1b[H", {27, '[', 'H'}},
      {"^[", {27}},
      {"^^x", {'^', 'x'}},
      {"``", {'`'}},
      {"^a", {'a' - 64}},  // no case folding
      {"`41`42", {'A', 'B'}},
      {"`4g", {4}},         // reading stops at the g, which is consumed all the same
      {"x`7", {'x', 7}},    // one character left at the end
      {"abc^", bytes_of("abc")},
      {"abc`", bytes_of("abc")},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_transmit(c.text), c.sent) << c.text;
}

TEST(HotKeyFile, TheHundredAndFirstBindingIsIgnored) {
  std::string file = "not a binding\n";
  // The keys cycle through F1 to F16 and the text is the running number, 0 to 100. Repeated keys
  // still take places of their own; the first line of the file is no binding and takes none, so
  // the hundredth entry has text 99.
  for (int i = 0; i < 101; ++i) file += "F" + std::to_string(1 + i % 16) + "=transmit=" + std::to_string(i) + "\n";
  HotKeyTable table;
  load_hot_key_lines(table, file);
  ASSERT_EQ(table.entries().size(), kMaxHotKeys);
  EXPECT_EQ(table.entries().back().text, "99");
  EXPECT_FALSE(table.add_line("F1=transmit=more"));
}

TEST(HotKeyFile, LabelsOfTheFirstFourBindingsNeverShowATransmitArgument) {
  HotKeyTable table;
  load_hot_key_lines(table,
                     "F1=transmit=secret password\n"
                     "F2=script=\\Scripts\\a-rather-long-name.txt\n"  // 40 characters
                     "F3=sendkey=ctrl-F4\n"
                     "F4=pass=word\n"
                     "F5=transmit=fifth\n");
  ASSERT_EQ(table.entries().size(), 5u);
  const auto labels = table.labels();
  EXPECT_EQ(labels[0], u"F1=transmit");
  // The cut label keeps 30 characters and adds three dots.
  EXPECT_EQ(labels[1], u"F2=script=\\Scripts\\a-rather-lo...");
  EXPECT_EQ(labels[2], u"F3=sendkey=ctrl-F4");
  // An unknown action hides its argument too, so a misspelt transmit does not put a password on a
  // button.
  EXPECT_EQ(labels[3], u"F4=pass");
  EXPECT_TRUE(table.entries()[4].label.empty());
}

TEST(HotKeyFile, LineEndsTabsAndOverlongLines) {
  // 256 bytes; where the old reader would have cut it, a binding of its own begins.
  const std::string overlong = "F9=transmit=" + std::string(243, 'y') + "F5=transmit=tail";
  // Guards the premise: were the limit raised to this line's length, 12 + 243 + 16 = 271
  // characters, the line would be kept and no longer test the dropping.
  ASSERT_GT(overlong.size(), kHotKeyLineMax);
  // 12 is the length of "F7=transmit=", so the line is exactly as long as the limit allows.
  const std::string longest = "F7=transmit=" + std::string(kHotKeyLineMax - 12, 'z');
  // Six lines, of which the two overlong ones are dropped whole. The CR inside the F8 line ends
  // its text at "cut".
  const std::string file = "F1=transmit=a\tb\tc\r\n" + overlong + "\n" + std::string(1000, 'q') + "F6=transmit=q\n" +
                           longest + "\r\n" + "F8=transmit=cut\rhere\n" + "F2=transmit=last";
  // The file goes in whole, by single bytes and by sevens, so lines fall across piece borders and
  // the reader has to carry its state from one feed to the next.
  for (size_t piece : {file.size(), size_t{1}, size_t{7}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    HotKeyTable table;
    HotKeyLineReader reader;
    auto add = [&table](std::string_view line) { table.add_line(line); };
    for (size_t at = 0; at < file.size(); at += piece) reader.feed(std::string_view(file).substr(at, piece), add);
    // The last line has no line end, so feed cannot deliver it; finish does.
    reader.finish(add);
    ASSERT_EQ(table.entries().size(), 4u);
    EXPECT_EQ(table.entries()[0].text, "a b\tc");  // only the first tab becomes a space
    EXPECT_EQ(table.entries()[1].key, 118);        // F7: the longest line that is kept
    EXPECT_EQ(table.entries()[1].text.size(), kHotKeyLineMax - 12);
    EXPECT_EQ(table.entries()[2].text, "cut");
    EXPECT_EQ(table.entries()[3].text, "last");
    EXPECT_EQ(table.find(116, false, false, false), nullptr);  // no F5 from the long line's tail
    EXPECT_EQ(table.find(117, false, false, false), nullptr);  // nor F6 from the other one's
  }
}

TEST(HotKeyFile, FindMatchesTheKeyAndAllThreeModifiers) {
  HotKeyTable table;
  // Two lines bind ctrl-shift-F1, and find returns the earlier one. One modifier too few or one
  // too many finds nothing.
  load_hot_key_lines(table, "ctrl-shift-F1=transmit=one\nF1=transmit=two\nctrl-shift-F1=transmit=three\n");
  ASSERT_NE(table.find(112, true, true, false), nullptr);
  EXPECT_EQ(table.find(112, true, true, false)->text, "one");
  EXPECT_EQ(table.find(112, false, false, false)->text, "two");
  EXPECT_EQ(table.find(112, true, false, false), nullptr);
  EXPECT_EQ(table.find(112, true, true, true), nullptr);
}

class HotKeyLoading : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir must stay first: the settings below take their
  // paths from it.
  test::TempDir dir;
  test::ScopedEnv home{"HOME", dir.path()};
  test::ScopedEnv cache{"XDG_CACHE_HOME", dir / "cache"};
  test::ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
};

TEST_F(HotKeyLoading, FromAPathAsUserDataNamesIt) {
  std::filesystem::create_directories(dir / "Keys");
  test::write_file(dir / "Keys/kv.txt", "F1=transmit=hi\n");
  HotKeyTable table;
  // A leading backslash means the home directory, which the fixture sets to dir, and the
  // backslashes become slashes.
  EXPECT_EQ(load_hot_key_file(table, u"\\Keys\\kv.txt"), HotKeyLoad::Loaded);
  ASSERT_EQ(table.entries().size(), 1u);
  EXPECT_EQ(load_hot_key_file(table, utf8_to_utf16(dir / "Keys/kv.txt")), HotKeyLoad::Loaded);
  // Still one entry after a second load: loading replaces the table and does not add to it.
  EXPECT_EQ(table.entries().size(), 1u);
}

TEST_F(HotKeyLoading, FailuresLeaveNoHotKeys) {
  HotKeyTable table;
  table.add_line("F1=transmit=old");
  // /dev/zero has no end, so reading it like a regular file would not finish. The ftp rows pass no
  // fetcher and give FtpFailed, whether the scheme is in small or capital letters. An empty name
  // is the one row without a message.
  const struct {
    std::u16string name;
    HotKeyLoad result;
    std::u16string_view text;
  } cases[] = {
      {u"", HotKeyLoad::NoFile, u""},
      {u"\\Keys\\missing.txt", HotKeyLoad::OpenFailed, u"Cannot open hot key file"},
      {u"\\", HotKeyLoad::OpenFailed, u"Cannot open hot key file"},  // the home directory
      {u"/dev/zero", HotKeyLoad::OpenFailed, u"Cannot open hot key file"},
      {u"ftp://example.org/keys.txt", HotKeyLoad::FtpFailed, u"Cannot get command key file via FTP"},
      {u"FTP://example.org/keys.txt", HotKeyLoad::FtpFailed, u"Cannot get command key file via FTP"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load_hot_key_file(table, c.name), c.result) << utf16_to_utf8(c.name);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(hot_key_load_error(c.result), c.text);
  }
}

TEST_F(HotKeyLoading, UserPathsResolve) {
  std::filesystem::create_directories(dir / "Documents");
  const std::string docs = dir / "Documents";
  // Temp is matched as a whole component and without regard to case: \TEMP goes to the cache
  // folder, while \Temporary stays under home. Both names for the documents folder lead to
  // Documents, as does a bare file name. An absolute path is left as it is, and an empty one stays
  // empty.
  const struct {
    std::string path;
    std::string resolved;
  } cases[] = {
      {"/etc/kv.txt", "/etc/kv.txt"},
      {"\\Scripts\\logon.txt", dir / "Scripts/logon.txt"},
      {"\\Temp\\kv.txt", dir / "cache/kivra/kv.txt"},
      {"\\TEMP", dir / "cache/kivra"},
      {"\\Temporary\\kv.txt", dir / "Temporary/kv.txt"},
      {"\\My Documents\\kv.txt", docs + "/kv.txt"},
      {"\\meine dokumente\\kv.txt", docs + "/kv.txt"},
      {"\\Downloads\\kv.txt", dir / "Downloads/kv.txt"},
      {"kv.txt", docs + "/kv.txt"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_user_path(c.path), c.resolved) << c.path;
}

}  // namespace
}  // namespace kivra::input
