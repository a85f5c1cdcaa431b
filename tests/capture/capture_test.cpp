// The text capture's file and bytes, the scrollback ring and the text of its file, and the
// private scrollback file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/session_io.h"
#include "terminal/capture/scrollback.h"
#include "terminal/capture/scrollback_file.h"
#include "terminal/capture/text_capture.h"
#include "terminal/screen/screen_ops.h"
#include "tests/support/test_support.h"

namespace kivra {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

unsigned mode_of(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

unsigned current_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

std::vector<Cell> cells_of(const std::string& text) {
  std::vector<Cell> cells;
  for (char c : text) cells.push_back(Cell{static_cast<uint8_t>(c), kAttrInverse});
  return cells;
}

std::string text_of(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(TextCapture, KeepsEveryShownByteButNulAndDel) {
  test::TempDir dir;
  TextCapture capture;
  EXPECT_FALSE(capture.on());
  capture.capture_byte('x');  // off: nothing to write to
  ASSERT_TRUE(capture.start_replacing(dir / "cap.txt"));
  std::string expected;
  std::vector<Cell> run;
  for (int b = 0; b < 256; ++b) run.push_back(Cell{static_cast<uint8_t>(b), kAttrInverse});
  for (int pass = 0; pass < 600; ++pass) {  // past the buffer more than once, byte by byte and in runs
    for (int b = 0; b < 256; ++b) {
      if (pass % 2 == 0) capture.capture_byte(static_cast<uint8_t>(b));
      if (b != 0 && b != 127) expected.push_back(static_cast<char>(b));
    }
    if (pass % 2 == 1) capture.capture_cells(run);
  }
  capture.close();
  EXPECT_FALSE(capture.on());
  EXPECT_EQ(slurp(dir / "cap.txt"), expected);
  EXPECT_EQ(mode_of(dir / "cap.txt"), 0644u & ~current_umask());
}

// Runs written from host bytes: most are copied sixteen bytes at a time from the bytes
// (masked), ones at the end of the bytes and ones at the buffer's end go the cell way; the
// file is the same either way, across several buffer fills.
TEST(TextCapture, RunsWrittenFromHostBytesKeepTheirCharacters) {
  test::TempDir dir;
  TextCapture capture;
  ASSERT_TRUE(capture.start_replacing(dir / "cap.txt"));
  std::string expected;
  std::vector<uint8_t> host;
  for (int i = 0; i < 64; ++i) host.push_back(static_cast<uint8_t>(0x80 | (32 + (i * 7) % 94)));  // parity bit set
  const uint8_t mask = 0x7F;
  size_t total = 0;
  for (size_t step = 0; total < 3 * 65536; ++step) {
    const size_t n = 1 + step % 40;
    const size_t start = step % 24;
    std::vector<Cell> cells;
    for (size_t i = 0; i < n; ++i) cells.push_back(Cell{static_cast<uint8_t>(host[start + i] & mask), 0});
    // Every third run has only its own bytes to read.
    const size_t readable = step % 3 == 0 ? n : host.size() - start;
    capture.capture_written(cells, host.data() + start, readable, mask);
    for (const Cell& cell : cells) expected.push_back(static_cast<char>(cell.ch));
    total += n;
  }
  capture.close();
  EXPECT_EQ(slurp(dir / "cap.txt"), expected);
}

TEST(TextCapture, ReplacesAFileButNeverWritesThroughALinkOrIntoADevice) {
  test::TempDir dir;
  // An old file of the name, with another name linked to the same inode.
  { std::ofstream(dir / "old.txt") << "old contents"; }
  ASSERT_EQ(link((dir / "old.txt").c_str(), (dir / "other.txt").c_str()), 0);
  // A link of the chosen name to a file elsewhere.
  { std::ofstream(dir / "target.txt") << "target"; }
  ASSERT_EQ(symlink((dir / "target.txt").c_str(), (dir / "link.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

  for (const char* name : {"old.txt", "link.txt"}) {
    TextCapture capture;
    ASSERT_TRUE(capture.start_replacing(dir / name)) << name;
    capture.capture_byte('N');
    capture.close();
    EXPECT_EQ(slurp(dir / name), "N") << name;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / name))) << name;
  }
  EXPECT_EQ(slurp(dir / "other.txt"), "old contents");  // a new file, not the old inode cut short
  EXPECT_EQ(slurp(dir / "target.txt"), "target");

  TextCapture capture;
  EXPECT_FALSE(capture.start_replacing(dir / "fifo"));  // would block, or feed a reader
  EXPECT_FALSE(capture.start_replacing(dir.path()));    // a folder
  EXPECT_FALSE(capture.start_replacing(dir / "missing/cap.txt"));
  EXPECT_FALSE(capture.on());
}

TEST(ScrollbackStore, RingKeepsTheNewestLinesInOrder) {
  ScrollbackStore store(100);
  for (int i = 1; i <= 150; ++i) store.add_line(cells_of("line " + std::to_string(i)));
  ASSERT_EQ(store.count(), 100u);
  EXPECT_EQ(text_of(store.line(0)), "line 51");
  EXPECT_EQ(text_of(store.line(99)), "line 150");
  EXPECT_TRUE(store.line(100).empty());

  ScrollbackStore none(0);
  none.add_line(cells_of("x"));
  EXPECT_EQ(none.count(), 0u);
  EXPECT_FALSE(none.allocation_failed());
}

TEST(ScrollbackStore, LinesOfEveryWidthKeepTheirOwnLengthUpTo132) {
  ScrollbackStore store(3);
  store.add_line(cells_of(std::string(132, 'w')));
  store.add_line(cells_of(std::string(80, 'n')));
  store.add_line(cells_of(std::string(162, 'd')));  // a virtual screen wider than the slot
  EXPECT_EQ(text_of(store.line(0)), std::string(132, 'w'));
  EXPECT_EQ(text_of(store.line(1)), std::string(80, 'n'));
  EXPECT_EQ(text_of(store.line(2)), std::string(132, 'd'));
  store.add_line(cells_of("short"));  // takes the 132-wide line's slot
  EXPECT_EQ(text_of(store.line(2)), "short");
  EXPECT_EQ(text_of(store.line(0)), std::string(80, 'n'));
}

class ScrollbackText : public ::testing::Test {
 protected:
  void SetUp() override {
    context = create_terminal_context(settings, nullptr);
    store.attach(*context);
  }
  void put(int buffer_row, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) context->buffer_row(buffer_row)[i].ch = static_cast<uint8_t>(text[i]);
  }
  SessionSettings settings = new_session_defaults();
  std::unique_ptr<TerminalContext> context;
  ScrollbackStore store{10};
};

TEST_F(ScrollbackText, StoredLinesThenTheScreenUpToItsLastPrintableRow) {
  put(0, "first  ");
  scroll_up(*context, 1, false);  // the context's scroll hands row 0 to the store
  put(0, std::string(80, ' '));
  scroll_up(*context, 1, false);
  put(0, "tail\xC4 \x80");
  context->buffer_row(0)[9].ch = 0;
  scroll_up(*context, 1, false);
  put(0, "a\xE9" "b");
  context->buffer_row(0)[2].attr = kAttrBlank;  // shown blank, written all the same
  put(3, "row four");
  put(23, "    ");  // spaces only: no printable character after row four
  ASSERT_EQ(store.count(), 3u);
  EXPECT_EQ(scrollback_text(store, *context), "first\r\n\r\ntail\r\na b\r\n\r\n\r\nrow four\r\n");
}

TEST_F(ScrollbackText, AScreenWithoutPrintableCharactersWritesOnlyTheStore) {
  EXPECT_EQ(scrollback_text(store, *context), "");
  store.add_line(cells_of("x\xB0y"));
  EXPECT_EQ(scrollback_text(store, *context), "x y\r\n");
}

TEST_F(ScrollbackText, ScrollsBelowTheTopRowKeepNothing) {
  scroll_up(*context, 5, false);
  EXPECT_EQ(store.count(), 0u);
  ScrollbackStore::detach(*context);
  scroll_up(*context, 1, false);
  EXPECT_EQ(store.count(), 0u);
}

TEST(ScrollbackFile, PrivateUniqueRewrittenAndRemoved) {
  test::TempDir dir;
  std::string first_path;
  {
    ScrollbackFile first(dir.path());
    ScrollbackFile second(dir.path());  // another window's
    EXPECT_TRUE(first.path().empty());
    ASSERT_TRUE(first.write("a longer first text\r\n"));
    ASSERT_TRUE(second.write("two\r\n"));
    first_path = first.path();
    EXPECT_NE(first_path, second.path());
    EXPECT_EQ(std::filesystem::path(first_path).parent_path(), std::filesystem::path(dir.path()));
    EXPECT_EQ(std::filesystem::path(first_path).extension(), ".txt");
    EXPECT_EQ(mode_of(first_path), 0600u);
    ASSERT_TRUE(first.write("short\r\n"));
    EXPECT_EQ(first.path(), first_path);
    EXPECT_EQ(slurp(first_path), "short\r\n");
    EXPECT_EQ(slurp(second.path()), "two\r\n");
  }
  EXPECT_FALSE(std::filesystem::exists(first_path));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  ScrollbackFile nowhere(dir / "missing");
  EXPECT_FALSE(nowhere.write("x"));
}

}  // namespace
}  // namespace kivra
