/*
 * Fills a HotKeyTable from the file a session names, and reports the outcome as a HotKeyLoad that
 * hot_key_load_error turns into a text. load_hot_key_file picks the source: fetched bytes are
 * parsed from memory, a local path is read in chunks. Both routes empty the table first and cut
 * lines with a HotKeyLineReader, so the same line rules hold for either.
 */
#include "terminal/app/input/hot_key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "common/text.h"
#include "terminal/app/input/ascii_case.h"
#include "terminal/app/input/user_path.h"

namespace kivra::input {
namespace {

constexpr std::u16string_view kFtpPrefix = u"ftp://";

bool is_ftp_address(std::u16string_view name) { return starts_with_ignoring_case(name, kFtpPrefix); }

// Closes the descriptor when the load ends.
struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

}  // namespace

std::u16string_view hot_key_load_error(HotKeyLoad result) {
  switch (result) {
    case HotKeyLoad::OpenFailed:
      return kHotKeyOpenFailedText;
    case HotKeyLoad::FtpFailed:
      return kHotKeyFtpFailedText;
    case HotKeyLoad::NoFile:
    case HotKeyLoad::Loaded:
      break;
  }
  return {};
}

HotKeyLoad load_hot_key_file(HotKeyTable& table, std::u16string_view command_key_name, const HotKeyFetcher& fetch) {
  table.clear();
  if (command_key_name.empty()) return HotKeyLoad::NoFile;
  if (is_ftp_address(command_key_name)) {
    const std::optional<std::string> bytes =
        fetch ? fetch(utf16_to_utf8(command_key_name.substr(kFtpPrefix.size()))) : std::nullopt;
    if (!bytes) return HotKeyLoad::FtpFailed;
    // Cutting here gives a fetched file the same limit that the read loop puts on a local one.
    load_hot_key_lines(table, std::string_view(*bytes).substr(0, kHotKeyFileMaxBytes));
    return HotKeyLoad::Loaded;
  }
  return load_hot_key_path(table, resolve_user_path(utf16_to_utf8(command_key_name)));
}

HotKeyLoad load_hot_key_path(HotKeyTable& table, const std::string& path) {
  table.clear();
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, which the fstat check then
  // turns away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return HotKeyLoad::OpenFailed;
  const FileCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return HotKeyLoad::OpenFailed;

  HotKeyLineReader reader;
  auto add = [&table](std::string_view line) { table.add_line(line); };
  std::array<char, 4096> chunk{};
  size_t total = 0;
  while (total < kHotKeyFileMaxBytes) {
    // Reads can come back short, so the last one is trimmed to the limit: with 1048000 bytes read,
    // want is 576.
    const size_t want = std::min(chunk.size(), kHotKeyFileMaxBytes - total);
    const ssize_t got = ::read(fd, chunk.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the end, or a read error: what was read stays
    total += static_cast<size_t>(got);
    // A line may straddle two chunks; the one reader holds its start until the next feed.
    reader.feed(std::string_view(chunk.data(), static_cast<size_t>(got)), add);
  }
  reader.finish(add);
  return HotKeyLoad::Loaded;
}

}  // namespace kivra::input
