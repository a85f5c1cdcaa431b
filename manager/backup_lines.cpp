/*
 * Turns the bytes of a backup file into lines and tells which of them name the root key or a
 * session. A ByteSource supplies the bytes in pieces; fill holds one piece at a time, and next
 * joins pieces until an LF arrives, so a line may span several reads. A read error or an exceeded
 * size limit is remembered and returned again by later calls. classify_key_line then compares a
 * finished line's path with the hive and session root, ignoring case.
 */
#include "manager/backup_lines.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/casefold.h"
#include "common/session_name.h"
#include "common/text.h"

namespace kivra {

long MemorySource::read(char* buffer, size_t size) {
  const size_t n = std::min(size, bytes_.size());
  std::memcpy(buffer, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return static_cast<long>(n);
}

long DescriptorSource::read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

bool BackupLineReader::fill() {
  // Got::Line in failure_ means that nothing has failed. Once the end or a failure is reached, the
  // source is not read again.
  if (at_end_ || failure_ != Got::Line) return false;
  const long n = source_.read(buffer_.data(), buffer_.size());
  if (n < 0) {
    failure_ = Got::Error;
    return false;
  }
  if (n == 0) {
    at_end_ = true;
    return false;
  }
  total_ += static_cast<size_t>(n);
  // Tested before the new piece is made available, so no byte of the piece that crosses the limit
  // reaches a line.
  if (total_ > file_max_) {
    failure_ = Got::TooLarge;
    return false;
  }
  pos_ = 0;
  end_ = static_cast<size_t>(n);
  return true;
}

BackupLineReader::Got BackupLineReader::next(std::string_view& line, size_t max_line, bool pass_over) {
  line_.clear();
  bool overlong = false;
  bool any = false;
  for (;;) {
    if (pos_ == end_ && !fill()) {
      if (failure_ != Got::Line) return failure_;
      if (!any) return Got::End;
      break;  // a last line without its LF
    }
    any = true;
    const char* start = buffer_.data() + pos_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
    const size_t piece = lf ? static_cast<size_t>(lf - start) : end_ - pos_;
    // The limit counts the line without its CR LF; one byte of room for the CR.
    if (!overlong && line_.size() + piece <= max_line + 1) {
      line_.append(start, piece);
    } else {
      overlong = true;
      line_.clear();
      if (!pass_over) return Got::Overlong;
    }
    pos_ += piece + (lf ? 1 : 0);
    if (lf) break;
  }
  ++number_;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  // The spare byte may have held an ordinary character instead of a CR. With a limit of 5, "12345"
  // plus CR fits, but "123456" is caught here.
  if (overlong || line_.size() > max_line) return Got::Overlong;
  // The view points into line_, so it holds only until the next call.
  line = line_;
  return Got::Line;
}

namespace {

std::vector<std::u16string> split_path(std::u16string_view path) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (;;) {
    const size_t bs = path.find(u'\\', start);
    parts.emplace_back(path.substr(start, bs == std::u16string_view::npos ? bs : bs - start));
    if (bs == std::u16string_view::npos) return parts;
    start = bs + 1;
  }
}

}  // namespace

// The key runs to the last ']' of the line, so a session name may itself hold ']'.
KeyTarget classify_key_line(std::string_view line, std::u16string& session) {
  if (line.empty() || line.front() != '[') return KeyTarget::None;
  const size_t close = line.rfind(']');
  if (close == std::string_view::npos || close + 1 != line.size()) return KeyTarget::None;
  const std::u16string inner = ascii_to_wide(line.substr(1, close - 1));
  const size_t bs = inner.find(u'\\');
  if (bs == std::u16string::npos) return KeyTarget::None;
  if (case_fold(std::u16string_view(inner).substr(0, bs)) != case_fold(kBackupHive)) return KeyTarget::None;
  const std::vector<std::u16string> parts = split_path(std::u16string_view(inner).substr(bs + 1));
  static const std::vector<std::u16string> root = split_path(kSessionRoot);
  // A path as long as the root can be the root key, and one part more a session; anything deeper
  // is not taken.
  if (parts.size() < root.size() || parts.size() > root.size() + 1) return KeyTarget::None;
  for (size_t i = 0; i < root.size(); ++i) {
    if (case_fold(parts[i]) != case_fold(root[i])) return KeyTarget::None;
  }
  if (parts.size() == root.size()) return KeyTarget::Root;
  if (!is_valid_session_name(parts.back())) return KeyTarget::None;
  session = parts.back();
  return KeyTarget::Session;
}

}  // namespace kivra
