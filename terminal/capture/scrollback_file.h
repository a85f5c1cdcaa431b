// The file "View &Scrollback..." hands to the viewer: one per process, under a name nobody can
// guess in the private folder, created exclusively (a planted file or link is never used), mode
// 0600, rewritten on every view and removed when the program ends. Two windows never share one.
#pragma once

#include <string>
#include <string_view>

namespace kivra {

class ScrollbackFile {
 public:
  // The file goes into `folder` (the private folder when empty) once it is first written.
  explicit ScrollbackFile(std::string folder = {}) : folder_(std::move(folder)) {}
  ~ScrollbackFile();
  ScrollbackFile(const ScrollbackFile&) = delete;
  ScrollbackFile& operator=(const ScrollbackFile&) = delete;

  // Makes `text` the whole file, creating the file on first use. False when it cannot be
  // created or written.
  bool write(std::string_view text);
  // Empty until the file has been created.
  const std::string& path() const { return path_; }

 private:
  bool create();

  std::string folder_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace kivra
