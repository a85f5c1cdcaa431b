// Loading the session's hot-key file (CommandKeyName) into the table, at the start of a
// session. A failure leaves the table empty; the caller shows the text that goes with it in
// the "Kivra Error" box.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/app/input/hot_keys.h"

namespace kivra::input {

inline constexpr std::u16string_view kHotKeyOpenFailedText = u"Cannot open hot key file";
inline constexpr std::u16string_view kHotKeyFtpFailedText = u"Cannot get command key file via FTP";
inline constexpr size_t kHotKeyFileMaxBytes = 1 << 20;  // the rest of a longer file is not read

enum class HotKeyLoad {
  NoFile,      // CommandKeyName is empty
  Loaded,
  OpenFailed,  // "Cannot open hot key file"
  FtpFailed,   // "Cannot get command key file via FTP"
};

// The text to show for a failed load; empty for the others.
std::u16string_view hot_key_load_error(HotKeyLoad result);

// Fetches a hot-key file by FTP: given the address after "ftp://" (UTF-8), the file's bytes,
// or nullopt when the fetch failed.
using HotKeyFetcher = std::function<std::optional<std::string>(std::string_view address)>;

// Reads the hot-key file of `command_key_name`: a path as user data names it, or an "ftp://"
// address (any letter case), fetched with `fetch` and read from memory (without a fetcher
// such a name fails as a failed fetch does). The table is emptied first.
HotKeyLoad load_hot_key_file(HotKeyTable& table, std::u16string_view command_key_name,
                             const HotKeyFetcher& fetch = {});

// The same for a local file that is already resolved to a Linux path. Only a regular file is
// read.
HotKeyLoad load_hot_key_path(HotKeyTable& table, const std::string& path);

}  // namespace kivra::input
