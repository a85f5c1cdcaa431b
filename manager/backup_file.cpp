// Backup files on disk: replaced whole or not at all, and looked into before an empty backup
// may take the place of one that holds sessions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/session_io.h"
#include "manager/backup.h"
#include "manager/backup_lines.h"

namespace kivra {

namespace {

// A single write may take only part of the bytes, so the rest is offered again until none is left.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as failure; otherwise the loop could spin forever.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
// 022 the result is 0644.
mode_t mode_for_new_file() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The file a path names: a symbolic link is followed (to its end) so that it is the file the
// link points at that is replaced, not the link.
std::string target_of(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  // Also resolves a link whose target does not exist yet. If resolving fails, the path is used as
  // given.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : resolved.string();
}

// Closes the descriptor on every way out, unless release has handed it over; -1 means there is
// nothing left to close.
class DescriptorCloser {
 public:
  explicit DescriptorCloser(int fd) : fd_(fd) {}
  ~DescriptorCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

bool write_file_whole(const std::string& path, std::string_view bytes, std::string& error) {
  const std::string target = target_of(path);
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  // The temporary file shares the target's folder because rename works only within one file
  // system. A bare file name has no parent, so "." is used.
  std::string temp = (folder.empty() ? std::filesystem::path(".") : folder).string() + "/.kivra-backup-XXXXXX";
  // Replaces the X characters in place, so temp holds the real name afterwards. The file starts
  // readable by its owner only, which is why the mode is set below.
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  DescriptorCloser closer(fd);
  struct stat existing {};
  const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : mode_for_new_file();
  // The data must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file. The chain stops at the first failing step.
  bool ok = write_all(fd, bytes) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  int saved = errno;
  // The close comes first in the expression so that it runs even after a failure, and release
  // keeps the closer from closing the descriptor again.
  ok = ::close(closer.release()) == 0 && ok;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    saved = errno;
    ok = false;
  }
  if (!ok) {
    error = std::strerror(saved != 0 ? saved : EIO);
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself is made durable with the folder.
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or synced does not turn the result into a failure, since the
  // new file is already in place.
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return true;
}

bool backup_file_has_sessions(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer. The check for a regular file below
  // then turns it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  DescriptorCloser closer(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  DescriptorSource source(fd);
  BackupLineReader reader(source, kRestoreFileMax);
  std::string_view line;
  for (;;) {
    const BackupLineReader::Got got = reader.next(line, kBackupLineMax);
    if (got == BackupLineReader::Got::Line) {
      std::u16string session;
      if (classify_key_line(line, session) == KeyTarget::Session) return true;
    } else if (got != BackupLineReader::Got::Overlong) {
      return false;
    }
  }
}

RestoreStatus restore_file(Store& store, const std::string& path, RestoreMode mode, RestoreReport& report) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return RestoreStatus::CannotOpen;
  DescriptorCloser closer(fd);
  struct stat st {};
  // A file of exactly the maximum size is still accepted.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kRestoreFileMax) {
    return RestoreStatus::TooLarge;
  }
  DescriptorSource source(fd);
  return restore_backup(store, source, mode, report);
}

std::string_view restore_message(RestoreStatus status) {
  switch (status) {
    case RestoreStatus::CannotOpen: return kMsgCannotOpenRestore;
    case RestoreStatus::NotABackup: return kMsgNotABackup;
    case RestoreStatus::TooLarge: return "The restore file is larger than 256 MiB; nothing was restored.";
    case RestoreStatus::ReadError: return "The restore file could not be read to its end; nothing was restored.";
    case RestoreStatus::StoreFailed: return "The store refused the restore; nothing was restored.";
    case RestoreStatus::Restored: break;
  }
  return {};
}

BackupResult back_up_to_file(Store& store, const std::string& path, bool replaced_store, bool force) {
  BackupResult result;
  std::string bytes;
  // Runs before the file is touched, so a refused backup leaves the earlier one alone.
  if (!write_backup(store, bytes, result.refused)) {
    result.outcome = BackupResult::Outcome::Unwritable;
    return result;
  }
  const bool empty = list_sessions(store).empty();
  // The file is looked into only when the store is empty, force is off and the store was not
  // replaced. With force, an empty backup goes straight to the write.
  if (empty && !force && (replaced_store || backup_file_has_sessions(path))) {
    result.outcome = BackupResult::Outcome::KeptSessions;
    return result;
  }
  if (!write_file_whole(path, bytes, result.detail)) result.outcome = BackupResult::Outcome::CannotCreate;
  return result;
}

std::vector<std::string> describe(const BackupResult& result, const std::string& path, const std::string& store_file) {
  using Outcome = BackupResult::Outcome;
  std::vector<std::string> lines;
  switch (result.outcome) {
    case Outcome::Written: break;
    case Outcome::Unwritable:
      lines.emplace_back("Backup not written: these cannot be stored as single-byte text:");
      for (const BackupRefusal& r : result.refused) lines.push_back("  " + describe(r));
      break;
    case Outcome::KeptSessions:
      lines.push_back("Backup not written: the store " + store_file + " holds no session, so " + path +
                      " was left as it was (--force writes the empty backup anyway).");
      break;
    case Outcome::CannotCreate:
      lines.emplace_back(kMsgCannotCreateBackup);
      lines.push_back(path + ": " + result.detail + "; a previous backup there is unchanged.");
      break;
  }
  return lines;
}

}  // namespace kivra
