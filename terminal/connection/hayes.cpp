#include "terminal/connection/hayes.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>

#include "platform/clock.h"

namespace kivra {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

HayesResult numeric_result(int code) {
  switch (code) {
    case 0: return HayesResult::Ok;
    case 1: return HayesResult::Connect;
    case 2: return HayesResult::Ring;
    case 3: return HayesResult::NoCarrier;
    case 4: return HayesResult::Error;
    case 6: return HayesResult::NoDialTone;
    case 7: return HayesResult::Busy;
    case 8: return HayesResult::NoAnswer;
    default: break;
  }
  // 5 and 9 upwards are CONNECT at a speed.
  return code == 5 || code >= 9 ? HayesResult::Connect : HayesResult::None;
}

}  // namespace

HayesResult parse_hayes_result(std::string_view line) {
  if (all_digits(line) && line.size() <= 3) return numeric_result(std::stoi(std::string(line)));
  if (line == "OK") return HayesResult::Ok;
  if (line == "CONNECT" || starts_with(line, "CONNECT ") || starts_with(line, "CONNECT/")) return HayesResult::Connect;
  if (line == "RING") return HayesResult::Ring;
  if (line == "RINGING") return HayesResult::Ringing;
  if (line == "NO CARRIER") return HayesResult::NoCarrier;
  if (line == "ERROR") return HayesResult::Error;
  if (line == "NO DIALTONE" || line == "NO DIAL TONE") return HayesResult::NoDialTone;
  if (line == "BUSY") return HayesResult::Busy;
  if (line == "NO ANSWER") return HayesResult::NoAnswer;
  return HayesResult::None;
}

bool HayesChannel::send(std::string_view text, bool raw) {
  std::string out(text);
  if (!raw) out.push_back('\r');
  size_t done = 0;
  const int64_t deadline = monotonic_ms() + 2000;
  while (done < out.size()) {
    const ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    if (monotonic_ms() >= deadline || !pause(10)) return false;
  }
  return true;
}

bool HayesChannel::pause(int ms) {
  const int64_t deadline = monotonic_ms() + ms;
  for (;;) {
    if (worker_ != nullptr && worker_->stopping()) return false;
    const int64_t left = deadline - monotonic_ms();
    if (left <= 0) return true;
    if (worker_ != nullptr) {
      (void)worker_->wait(nullptr, static_cast<int>(left));
    } else {
      (void)poll(nullptr, 0, static_cast<int>(left));
    }
  }
}

// One read of what waits, after up to `timeout_ms` for it. False when nothing came.
bool HayesChannel::fill(int timeout_ms) {
  pollfd device{fd_, POLLIN, 0};
  if (worker_ != nullptr) {
    if (!worker_->wait(&device, timeout_ms) || worker_->stopping()) return false;
  } else if (poll(&device, 1, timeout_ms) < 0) {
    return false;
  }
  if ((device.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
  std::array<char, 512> chunk{};
  const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
  if (n <= 0) {
    // A hung-up device reports HUP at once: wait out the rest instead of spinning.
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) (void)pause(std::min(timeout_ms, 50));
    return false;
  }
  buffer_.append(chunk.data(), static_cast<size_t>(n));
  return true;
}

// A line ended by CR or LF; empty lines are skipped. The line ending is consumed, and an LF
// right after a CR with it, so the bytes after a CONNECT line are the host's.
bool HayesChannel::next_line(std::string& line) {
  for (;;) {
    const size_t end = buffer_.find_first_of("\r\n");
    if (end == std::string::npos) return false;
    line = buffer_.substr(0, end);
    size_t consumed = end + 1;
    if (buffer_[end] == '\r' && consumed < buffer_.size() && buffer_[consumed] == '\n') ++consumed;
    buffer_.erase(0, consumed);
    if (!line.empty()) return true;
  }
}

HayesResult HayesChannel::await_result(int timeout_ms) {
  const int64_t deadline = monotonic_ms() + timeout_ms;
  for (;;) {
    std::string line;
    while (next_line(line)) {
      const HayesResult result = parse_hayes_result(line);
      // An echoed command line, or a line no result code names, is passed over.
      if (result != HayesResult::None) return result;
    }
    const int64_t left = deadline - monotonic_ms();
    if (left <= 0) return HayesResult::None;
    if (!fill(static_cast<int>(std::min<int64_t>(left, INT_MAX))) && worker_ != nullptr && worker_->stopping()) {
      return HayesResult::None;
    }
  }
}

// The LF of the result line's CR LF may still be on its way; it is not the host's.
std::vector<uint8_t> HayesChannel::take_rest() {
  if (buffer_.empty()) (void)fill(100);
  if (!buffer_.empty() && buffer_.front() == '\n') buffer_.erase(0, 1);
  std::vector<uint8_t> rest(buffer_.begin(), buffer_.end());
  buffer_.clear();
  return rest;
}

}  // namespace kivra
