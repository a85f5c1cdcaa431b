/*
 * Turns raw control-connection bytes into reply codes. The feed buffers input, cuts it at line
 * feeds and hands each trimmed line to take_line, which either finishes a reply or keeps a
 * multi-line one open in open_code_. That state survives between calls, so a reply may arrive in
 * any number of pieces.
 */
#include "terminal/script/ftp_reply.h"

namespace kivra::script {
namespace {

// The code of the first three characters, 0 when they are no three digits.
int line_code(std::string_view line) {
  if (line.size() < 3) return 0;
  int code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

bool continues(std::string_view line) { return line.size() > 3 && line[3] == '-'; }

}  // namespace

std::optional<int> FtpReplyReader::take_line(std::string_view line) {
  const int code = line_code(line);
  if (open_code_ != 0) {
    if (++lines_ > kFtpReplyLinesMax) return kFtpBroken;
    // After "220-Hello", a line "230 x" or "220-more" is just text; "220 Ready" closes the reply
    // and gives 220.
    if (code != open_code_ || continues(line)) return std::nullopt;
    const int done = open_code_;
    open_code_ = 0;
    return done;
  }
  if (code < 100 || code > 599) return kFtpNoCode;
  if (continues(line)) {
    open_code_ = code;
    lines_ = 1;
    return std::nullopt;
  }
  return code;
}

std::optional<int> FtpReplyReader::feed(std::string_view bytes) {
  pending_.append(bytes);
  while (true) {
    const size_t lf = pending_.find('\n');
    if (lf == std::string::npos) {
      // Without this check, a server that never sends a line end would grow the buffer without
      // limit.
      if (pending_.size() >= kFtpLineMax) return kFtpBroken;
      return std::nullopt;
    }
    if (lf + 1 > kFtpLineMax) return kFtpBroken;
    std::string line = pending_.substr(0, lf);
    pending_.erase(0, lf + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (const std::optional<int> reply = take_line(line)) {
      last_line_ = std::move(line);
      return reply;
    }
  }
}

}  // namespace kivra::script
