/*
 * Keeps the folder that the file dialogs start in, and turns a path a person chose into a sink for
 * a receive that gets no name from its sender. The opened sink waits in a one-shot factory until
 * the engine asks for it.
 */
#include "terminal/transfer/frame/transfer_choices.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"
#include "terminal/transfer/disk_file.h"

namespace kivra {

bool sender_names_files(int protocol) {
  return protocol == kProtocolKermit || protocol == kProtocolYmodem || protocol == kProtocolYmodemG ||
         protocol == kProtocolZmodem;
}

std::string TransferChoices::send_folder() const { return last_folder.empty() ? paths::documents_dir() : last_folder; }

std::string TransferChoices::receive_folder() const {
  return last_folder.empty() ? paths::download_dir() : last_folder;
}

void TransferChoices::remember_file(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return;
  // "/a/b.txt" gives "/a"; "/b.txt" gives "/", since cutting at slash 0 would leave an empty
  // string, which means no folder yet.
  last_folder = slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::unique_ptr<FileSink> open_chosen_file(const std::string& path, std::string& error) {
  // Non-blocking only for the open itself: a FIFO without a reader must not hang the window.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  struct stat info {};
  // The order matters: nothing is emptied before it is known to be a regular file.
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ftruncate(fd, 0) != 0 ||
      fcntl(fd, F_SETFL, 0) != 0) {
    if (fd >= 0) ::close(fd);
    error = kErrorOpeningFile;
    return nullptr;
  }
  return std::make_unique<FdFileSink>(fd, path, false);
}

std::unique_ptr<FileSink> ChosenFileFactory::create(const std::string&, uint64_t, std::string& error) {
  if (!sink_) error = kCannotWriteFile;
  // The move leaves sink_ null, so a second request gets nullptr and the error.
  return std::move(sink_);
}

}  // namespace kivra
