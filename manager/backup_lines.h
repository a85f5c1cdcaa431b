// Reading a backup file line by line with bounds: no line longer than the caller's limit is ever
// held in memory, and the whole read stops once more bytes than the file limit have come.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "manager/backup.h"

namespace kivra {

class BackupLineReader {
 public:
  enum class Got {
    Line,      // a line, without its LF and a CR before it
    Overlong,  // a line longer than the limit, passed over to its end
    End,       // no more lines
    Error,     // the source failed
    TooLarge,  // more than the file limit was read
  };

  BackupLineReader(ByteSource& source, size_t file_max) : source_(source), file_max_(file_max) {}

  // The next line of at most `max_line` bytes; `line` stays valid until the next call. An
  // overlong line is passed over to its end, or, with `pass_over` false, given up at once (the
  // header, where nothing after it matters).
  Got next(std::string_view& line, size_t max_line, bool pass_over = true);
  size_t number() const { return number_; }
  // Error or TooLarge once either happened; Line otherwise.
  Got failure() const { return failure_; }

 private:
  bool fill();

  ByteSource& source_;
  size_t file_max_;
  std::vector<char> buffer_ = std::vector<char>(size_t{64} << 10);
  size_t pos_ = 0;
  size_t end_ = 0;
  size_t total_ = 0;
  bool at_end_ = false;
  std::string line_;
  size_t number_ = 0;
  Got failure_ = Got::Line;
};

enum class KeyTarget { None, Root, Session };

// "[HIVE\path]": the hive must be HKEY_LOCAL_MACHINE and the path, compared component by
// component, the session root or the root plus one valid session name (given in `session`).
KeyTarget classify_key_line(std::string_view line, std::u16string& session);

}  // namespace kivra
