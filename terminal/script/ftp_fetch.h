// Fetching the hot-key file from an FTP server: anonymous login, ASCII mode, a passive data
// connection (EPSV, then PASV) made only to the server the control connection reached, or an
// active one (PORT or EPRT, when both are refused) accepted only from that server. The file
// is kept in memory. Every wait for the server is bounded by the read limit, and the file by
// the size cap; anything else the server does wrong ends the fetch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "terminal/app/input/hot_key_file.h"

namespace kivra::script {

inline constexpr std::string_view kFtpUser = "anonymous";
inline constexpr std::string_view kFtpPassword = "anonymous@";

struct FtpLimits {
  int64_t read_ms = 10000;       // the longest wait for the server, per read
  size_t max_bytes = 1u << 20;   // a longer file fails the fetch
};

struct FtpResult {
  bool ok = false;
  std::string bytes;   // the file, when ok
  std::string reason;  // why it failed, for diagnostics (never shown in place of the product's text)
};

// Fetches `address` (what follows "ftp://"). `pump` runs while the fetch waits, so the
// window can handle its events; it may be empty.
FtpResult ftp_fetch(std::string_view address, const FtpLimits& limits = {}, const std::function<void()>& pump = {});

// The fetcher of the session's hot-key file: ftp_fetch with these limits, the file's bytes
// on success.
input::HotKeyFetcher hot_key_fetcher(FtpLimits limits = {}, std::function<void()> pump = {});

}  // namespace kivra::script
