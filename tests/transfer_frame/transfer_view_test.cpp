// What the frame decides without a line: dialog titles, progress scaling, the remembered
// choices, the file a person names for an XMODEM receive, and the protocols it refuses.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "common/session_io.h"
#include "terminal/transfer/frame/transfer_choices.h"
#include "terminal/transfer/frame/transfer_run.h"
#include "terminal/transfer/frame/transfer_view.h"
#include "tests/support/transfer_test_support.h"
#include "tests/transfer_frame/frame_line.h"

namespace kivra {
namespace {

struct TitleCase {
  const char* path;
  bool send;
  int protocol;
  const char* extra;
  const char* caption;
  const char* text;  // nullptr: the text is left as it was
};

TEST(TransferFrame, TitleNamesTheFileInTheCaptionOrInTheText) {
  // A short name goes into the caption, as the 15 characters of sixteen-chars.x do, while the 20
  // of twenty-chars-name.tx move to the text. A non-empty `extra` takes the name's place in the
  // caption, so even a.txt moves. A name of 40 characters is broken after 35, leaving 5 on the
  // second line.
  const TitleCase cases[] = {
      {"/home/u/a.txt", true, kProtocolZmodem, "", "Zmodem send of a.txt", nullptr},
      {"a.txt", false, kProtocolXmodem1K, "", "Xmodem 1K receive of a.txt", nullptr},
      {"/d/sixteen-chars.x", true, kProtocolYmodem, "", "Ymodem send of sixteen-chars.x", nullptr},
      {"/d/twenty-chars-name.tx", true, kProtocolZmodem, "", "Zmodem send ", "twenty-chars-name.tx"},
      {"/d/a.txt", true, kProtocolYmodemG, "3 of 7", "Ymodem G send 3 of 7", "a.txt"},
      {"/d/a-name-of-forty-characters-for-two-lines", false, kProtocolZmodem, "", "Zmodem receive ",
       "a-name-of-forty-characters-for-two-\nlines"},
      {"", false, kProtocolZmodem, "", "Zmodem receive of ", nullptr},
      {"/d/notes.txt", true, kProtocolAscii, "", "ASCII send of notes.txt", nullptr},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.path);
    const TransferTitle title = transfer_title(c.path, c.send, c.protocol, c.extra);
    EXPECT_EQ(title.caption, c.caption);
    EXPECT_EQ(title.text.has_value(), c.text != nullptr);
    // The expectation above does not stop the test, so the text is tested again before it is
    // dereferenced.
    if (c.text != nullptr && title.text) {
      EXPECT_EQ(*title.text, c.text);
    }
  }
}

TEST(TransferFrame, TitleCountsCharactersNotBytes) {
  // 16 two-byte characters still fit the caption; a break after 35 never splits one.
  std::string sixteen;
  // Each character is two bytes of UTF-8, so this name has 16 characters but 32 bytes; a limit
  // counted in bytes would push it out of the caption.
  for (int i = 0; i < 16; ++i) sixteen += "\xc3\xa9";
  EXPECT_EQ(transfer_title(sixteen, true, kProtocolZmodem, "").caption, "Zmodem send of " + sixteen);

  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "\xc3\xa9";
  const TransferTitle title = transfer_title(forty, true, kProtocolZmodem, "");
  ASSERT_TRUE(title.text.has_value());
  // The break after 35 characters falls at byte 70. Breaking at byte 35 would cut the eighteenth
  // character in half.
  EXPECT_EQ(*title.text, forty.substr(0, 70) + "\n" + forty.substr(70));
}

TEST(TransferFrame, ProgressRangeFitsTheWidgetForEverySize) {
  struct Case {
    uint64_t size;
    uint64_t divisor;
    int range;
  };
  // Sizes below 1024 are counted in bytes; from 1024 on the divisor is at least 1024, and 2000 /
  // 1024 rounds down to 1. For 5 TiB, dividing by 1024 gives 5368709120 and by 2048 gives
  // 2684354560, both above the largest int, while 4096 gives 1342177280, which is 0x50000000. The
  // largest 64-bit size divided by 2^33 lands exactly on 0x7FFFFFFF.
  const Case cases[] = {
      {0, 1, 0},
      {1000, 1, 1000},
      {1023, 1, 1023},
      {1024, 1024, 1},
      {2000, 1024, 1},
      {uint64_t{100} << 20, 1024, 102400},
      {uint64_t{5} << 40, 4096, 0x50000000},  // 5 TiB: KiB alone would not fit an int
      {UINT64_MAX, uint64_t{1} << 33, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const ProgressScale scale = ProgressScale::for_size(c.size);
    EXPECT_EQ(scale.divisor, c.divisor);
    EXPECT_EQ(scale.range, c.range);
    // A finished file must fill the bar exactly, although both the range and the position are
    // rounded down. For size 0 both ends are 0.
    EXPECT_EQ(scale.position(c.size), c.range);
    EXPECT_EQ(scale.position(0), 0);
  }
  // Bytes past the announced size (padding, a file that grew) stay at the end of the bar.
  EXPECT_EQ(ProgressScale::for_size(1000).position(5000), 1000);
}

TEST(TransferFrame, ChoicesStartWithZmodemAndXmodemAndRememberTheFolder) {
  TransferChoices choices;
  EXPECT_EQ(choices.send_protocol, kProtocolZmodem);
  EXPECT_EQ(choices.receive_protocol, kProtocolXmodem);
  EXPECT_TRUE(choices.last_folder.empty());
  choices.remember_file("/home/u/docs/report.txt");
  EXPECT_EQ(choices.last_folder, "/home/u/docs");
  EXPECT_EQ(choices.send_folder(), "/home/u/docs");
  EXPECT_EQ(choices.receive_folder(), "/home/u/docs");
  // For a file directly under the root the folder is the slash itself; cutting the path at its
  // last slash would leave an empty string.
  choices.remember_file("/top.txt");
  EXPECT_EQ(choices.last_folder, "/");
}

TEST(TransferFrame, ProtocolNamesAndWhoNamesTheFiles) {
  // The position in this array is the protocol id, so a new protocol needs its name added here, or
  // the loop below reads past the end.
  const char* names[] = {"Kermit", "Xmodem", "Xmodem 1K", "Xmodem 1KG", "Ymodem", "Ymodem G", "Zmodem", "ASCII"};
  for (int id = 0; id < kProtocolCount; ++id) EXPECT_STREQ(protocol_name(id), names[id]);
  // Ids just outside either end give an empty string, not a null pointer, which EXPECT_STREQ would
  // tell apart.
  EXPECT_STREQ(protocol_name(8), "");
  EXPECT_STREQ(protocol_name(-1), "");
  for (int id : {0, 4, 5, 6}) EXPECT_TRUE(sender_names_files(id)) << id;
  for (int id : {1, 2, 3, 7}) EXPECT_FALSE(sender_names_files(id)) << id;
}

TEST(TransferFrame, ChosenFileIsEmptiedAndOnlyRegularFilesAreTaken) {
  test::ScratchDir dir;
  const std::string path = dir.file("chosen.bin");
  // The old content is longer than the new on purpose: without emptying, the file would end as 9,
  // 9, 3, 4, 5.
  ASSERT_TRUE(test::write_file(path, {1, 2, 3, 4, 5}));
  std::string error;
  std::unique_ptr<FileSink> sink = open_chosen_file(path, error);
  ASSERT_TRUE(sink);
  const uint8_t data[] = {9, 9};
  EXPECT_TRUE(sink->write(data, sizeof data));
  EXPECT_TRUE(sink->close(true));
  EXPECT_EQ(test::read_file(path), (std::vector<uint8_t>{9, 9}));

  // Opening a FIFO for writing normally blocks until a reader appears, so the refusal also has to
  // come without waiting for one.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // A directory, a FIFO, a device and a path whose folder does not exist are all refused with the
  // same text.
  for (const std::string& refused : {dir.path(), dir.file("fifo"), std::string("/dev/null"), dir.file("no/such")}) {
    error.clear();
    EXPECT_EQ(open_chosen_file(refused, error), nullptr) << refused;
    EXPECT_EQ(error, "Error opening file");
  }

  // The XMODEM receive gets that one file, once.
  ChosenFileFactory factory(open_chosen_file(path, error));
  // The empty name and zero size do not matter to the factory: it hands over the file it was
  // given. The second call finds nothing left and reports an error.
  EXPECT_NE(factory.create("", 0, error), nullptr);
  EXPECT_EQ(factory.create("", 0, error), nullptr);
  EXPECT_EQ(error, " Cannot write file");
}

TEST(TransferFrame, RefusedProtocolsSayWhyAndLeaveTheLineToTheTerminal) {
  const SessionSettings settings = new_session_defaults();
  std::unique_ptr<TerminalContext> context = create_terminal_context(settings, nullptr);
  ASSERT_TRUE(context);
  test::CountingPoster poster;
  test::TestPump pump(poster);
  test::HookedProgress progress;
  struct Case {
    int protocol;
    TransferDirection direction;
    const char* caption;
    const char* message;
  };
  // ASCII is refused here because the job has no source, and 42 because it is no protocol id; the
  // second has a caption but an empty message.
  const Case cases[] = {
      {kProtocolAscii, TransferDirection::Send, "File Transfer Error", "Error opening file"},  // no file
      {42, TransferDirection::Send, "File Transfer Error", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    TransferJob job;
    job.protocol = c.protocol;
    job.direction = c.direction;
    // Set again for each case, since the run before has cleared it. The check at the end of the
    // loop shows that a refusal clears it as well.
    context->transfer_running = 1;  // as the ZMODEM auto-start leaves it for its receive
    const TransferOutcome outcome = run_transfer(*context, pump, progress, job);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.caption, c.caption);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(context->transfer_running, 0);
  }
}

}  // namespace
}  // namespace kivra
