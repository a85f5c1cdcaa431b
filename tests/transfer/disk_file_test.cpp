// Real files: the download folder's sink factory against hostile names, taken names, links
// and failures, the disk source, and one YMODEM receive into the folder end to end.
#include "terminal/transfer/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "terminal/transfer/xymodem.h"
#include "tests/support/transfer_test_support.h"

namespace kivra::test {
namespace {

namespace fs = std::filesystem;

// Every regular file and link under `root`, relative to it.
std::set<std::string> tree(const std::string& root) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) entries.insert(fs::relative(entry.path(), root).string());
  return entries;
}

// A download folder "dl" inside a scratch folder, with a file outside it that a hostile name
// would like to reach, and a link inside it that points out.
class Downloads {
 public:
  Downloads() {
    fs::create_directory(dl());
    write_file(scratch_.file("outside.txt"), {'o'});
    fs::create_symlink(scratch_.file("outside.txt"), dl() + "/link");
  }
  std::string dl() const { return scratch_.file("dl"); }
  const ScratchDir& scratch() const { return scratch_; }

  // Receives one file named `sender_name` holding `data`; the path, or "" when refused.
  std::string receive(const std::string& sender_name, const std::vector<uint8_t>& data, std::string& error) {
    DownloadSinkFactory factory(dl());
    std::unique_ptr<FileSink> sink = factory.create(sender_name, data.size(), error);
    if (!sink) return {};
    EXPECT_TRUE(sink->write(data.data(), data.size()));
    EXPECT_EQ(sink->size_written(), data.size());
    const std::string path = sink->path_utf8();
    EXPECT_TRUE(sink->close(true));
    return path;
  }

 private:
  ScratchDir scratch_;
};

TEST(DiskFileTest, HostileNamesLandInsideTheFolder) {
  struct Case {
    std::string sender;
    std::string stored;
  };
  const Case cases[] = {
      {"../../x", "x"},
      {"/etc/passwd", "passwd"},
      {"a\\b", "b"},
      {"..\\outside.txt", "outside.txt"},
      {std::string(300, 'n'), std::string(255, 'n')},
      {"ctl\x1b[2Jname", "ctl_[2Jname"},
      {"", "received"},
      {".", "received(1)"},
      {"..", "received(2)"},
      {"-rf", "_-rf"},
      {"   ", "received(3)"},
      {"...", "received(4)"},
      {"link", "link(1)"},  // never written through the link
  };
  Downloads downloads;
  std::set<std::string> expected = tree(downloads.scratch().path());
  for (const Case& c : cases) {
    std::string error;
    const std::string path = downloads.receive(c.sender, {'d'}, error);
    EXPECT_EQ(path, downloads.dl() + "/" + c.stored) << "sender: " << c.sender << " error: " << error;
    expected.insert("dl/" + c.stored);
  }
  EXPECT_EQ(tree(downloads.scratch().path()), expected);
  EXPECT_EQ(read_file(downloads.scratch().file("outside.txt")), std::vector<uint8_t>{'o'});
}

TEST(DiskFileTest, TakenNamesGetTheNextFreeNumber) {
  struct Case {
    std::vector<std::string> existing;
    std::string sender;
    std::string stored;
  };
  const Case cases[] = {
      {{"data.bin"}, "data.bin", "data(1).bin"},
      {{"data.bin", "data(1).bin"}, "data.bin", "data(2).bin"},
      {{"data.bin", "data(2).bin"}, "data.bin", "data(1).bin"},
      {{"name"}, "name", "name(1)"},
      {{"report.txt"}, "../report.txt", "report(1).txt"},
  };
  for (const Case& c : cases) {
    Downloads downloads;
    for (const std::string& name : c.existing) write_file(downloads.dl() + "/" + name, {'e'});
    std::string error;
    EXPECT_EQ(downloads.receive(c.sender, {'n'}, error), downloads.dl() + "/" + c.stored) << c.sender;
    for (const std::string& name : c.existing)
      EXPECT_EQ(read_file(downloads.dl() + "/" + name), std::vector<uint8_t>{'e'}) << name << " was replaced";
  }
}

TEST(DiskFileTest, CreationFailuresEndWithCannotWriteFile) {
  // Every number taken: the tries are bounded.
  Downloads downloads;
  write_file(downloads.dl() + "/x", {});
  for (unsigned k = 1; k < DownloadSinkFactory::kMaxNameTries; ++k)
    write_file(downloads.dl() + "/x(" + std::to_string(k) + ")", {});
  std::string error;
  EXPECT_EQ(downloads.receive("x", {'n'}, error), "");
  EXPECT_EQ(error, " Cannot write file");

  // A failure other than a taken name stops at once.
  DownloadSinkFactory missing(downloads.scratch().file("no-such-folder"));
  error.clear();
  EXPECT_EQ(missing.create("y", 1, error), nullptr);
  EXPECT_EQ(error, " Cannot write file");
}

TEST(DiskFileTest, ReceivedFilesAreNeverExecutable) {
  Downloads downloads;
  std::string error;
  const std::string path = downloads.receive("run.sh", {'#', '!'}, error);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 07777, 0644 & ~mask);
}

// Only a kept sink leaves its file; an abandoned one is removed like a discarded one.
TEST(DiskFileTest, PartialFilesGoUnlessKept) {
  enum class End { Keep, Discard, Abandon };
  for (const End end : {End::Keep, End::Discard, End::Abandon}) {
    Downloads downloads;
    DownloadSinkFactory factory(downloads.dl());
    std::string error;
    std::unique_ptr<FileSink> sink = factory.create("part.bin", 10, error);
    ASSERT_NE(sink, nullptr);
    const std::string path = sink->path_utf8();
    const uint8_t half[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(sink->write(half, sizeof half));
    if (end != End::Abandon) {
      EXPECT_TRUE(sink->close(end == End::Keep));
    }
    sink.reset();
    EXPECT_EQ(fs::exists(path), end == End::Keep) << static_cast<int>(end);
  }
}

TEST(DiskFileTest, SourceReadsRegularFilesWithLargeSizes) {
  ScratchDir dir;
  const std::vector<uint8_t> data = random_bytes(5000, 8);
  write_file(dir.file("small.bin"), data);
  // A sparse file past 4 GiB: sizes and offsets must not be 32-bit.
  const uint64_t big = (uint64_t{5} << 30) + 7;
  {
    const int fd = ::open(dir.file("big.bin").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(big)), 0);
    ::close(fd);
  }
  std::string error;
  std::unique_ptr<DiskFileSource> small = DiskFileSource::open(dir.file("small.bin"), error);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->name_utf8(), "small.bin");
  EXPECT_EQ(small->size(), 5000u);
  EXPECT_GT(small->mtime(), 0);
  uint8_t buffer[100];
  EXPECT_EQ(small->read_at(4950, buffer, sizeof buffer), 50);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 50), std::vector<uint8_t>(data.end() - 50, data.end()));
  EXPECT_EQ(small->read_at(5000, buffer, sizeof buffer), 0);

  std::unique_ptr<DiskFileSource> large = DiskFileSource::open(dir.file("big.bin"), error);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->size(), big);
  EXPECT_EQ(large->read_at(big - 3, buffer, sizeof buffer), 3);

  for (const std::string& refused : {dir.path(), std::string("/dev/null"), dir.file("missing")}) {
    error.clear();
    EXPECT_EQ(DiskFileSource::open(refused, error), nullptr) << refused;
    EXPECT_EQ(error, "Error opening file");
  }
}

// End to end: a YMODEM sender naming its file "..\..\evil.sh" fills only the download folder.
// (Our sender puts only the last component into headers; it leaves '\' alone, which is an
// ordinary character in Linux names, so this hostile name reaches the receiver.)
TEST(DiskFileTest, YmodemReceiveStoresSafelyInTheFolder) {
  ScratchDir dir;
  const std::vector<uint8_t> data = random_bytes(70000, 3);
  write_file(dir.file("evil.sh"), data);
  Downloads downloads;
  std::string error;
  std::unique_ptr<DiskFileSource> source = DiskFileSource::open(dir.file("evil.sh"), error);
  ASSERT_NE(source, nullptr);
  SimulatedLine line;
  RecordingProgress send_progress;
  RecordingProgress receive_progress;
  DownloadSinkFactory factory(downloads.dl());
  XyResult received;
  const XyOptions options = xy_options_for_protocol(4);
  run_both(
      line,
      [&](TransferChannel& channel) {
        XyModem(channel, send_progress, options).send_batch(1, [&](size_t) {
          struct Renamed final : FileSource {
            FileSource& inner;
            explicit Renamed(FileSource& f) : inner(f) {}
            std::string name_utf8() const override { return "..\\..\\evil.sh"; }
            uint64_t size() const override { return inner.size(); }
            int64_t mtime() const override { return inner.mtime(); }
            int64_t read_at(uint64_t o, uint8_t* d, size_t c) override { return inner.read_at(o, d, c); }
          };
          return std::make_unique<Renamed>(*source);
        });
      },
      [&](TransferChannel& channel) { received = XyModem(channel, receive_progress, options).receive(factory); });
  ASSERT_TRUE(received.ok()) << received.message;
  EXPECT_EQ(receive_progress.names(), std::vector<std::string>{"evil.sh"});
  EXPECT_EQ(sha256_hex(read_file(downloads.dl() + "/evil.sh")), sha256_hex(data));
  struct stat info {};
  ASSERT_EQ(stat((downloads.dl() + "/evil.sh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0111, 0u);
}

}  // namespace
}  // namespace kivra::test
