// FTP replies as a client reads them: lines of "code text", or a multi-line reply that opens
// with "code-" and closes with a line that carries the same code followed by anything but "-".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kivra::script {

inline constexpr size_t kFtpLineMax = 2048;       // bytes of one reply line, its line end included
inline constexpr size_t kFtpReplyLinesMax = 1000; // lines of one multi-line reply

inline constexpr int kFtpNoCode = 0;   // a reply without a code
inline constexpr int kFtpBroken = -1;  // a time-out, a closed or failed connection, a runaway reply

// Assembles replies from received bytes.
class FtpReplyReader {
 public:
  // Takes received bytes; the code of the reply they complete (kFtpNoCode for a reply that
  // has none, kFtpBroken for one past the limits), or nullopt while it is incomplete. Bytes
  // after a completed reply stay for the next call with nothing new.
  std::optional<int> feed(std::string_view bytes);
  // The last line of the reply completed last (its line end removed).
  const std::string& last_line() const { return last_line_; }

 private:
  std::optional<int> take_line(std::string_view line);

  std::string pending_;
  std::string last_line_;
  int open_code_ = 0;  // the code of a multi-line reply being read
  size_t lines_ = 0;
};

}  // namespace kivra::script
