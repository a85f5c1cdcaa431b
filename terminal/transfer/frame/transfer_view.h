// What the transfer dialogs show, worked out without any widget: the protocol names, the
// caption and text of the "Transfer" dialog, and the progress bar's range for a file size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivra {

// The terminal's protocol numbers, the same in the menus, the scripts and the messages.
enum ProtocolId : int {
  kProtocolKermit = 0,
  kProtocolXmodem = 1,
  kProtocolXmodem1K = 2,
  kProtocolXmodem1KG = 3,
  kProtocolYmodem = 4,
  kProtocolYmodemG = 5,
  kProtocolZmodem = 6,
  kProtocolAscii = 7,
};
inline constexpr int kProtocolCount = 8;
// The protocol lists of the Send File and Receive File dialogs: ids 0 .. kListedProtocols - 1.
inline constexpr int kListedProtocols = 7;

// "Kermit", "Xmodem", ... "Zmodem", "ASCII"; "" for a number that is none of them.
const char* protocol_name(int protocol);
bool is_protocol(int protocol);

// The dialog's caption, and its centred text when that changes (it is left as it was
// otherwise). Texts are UTF-8.
struct TransferTitle {
  std::string caption;
  std::optional<std::string> text;
};

inline constexpr size_t kShortNameChars = 16;  // a name this short fits the caption
inline constexpr size_t kTextLineChars = 35;   // a longer name is broken after this many

// `path` is a file path or a bare name: only its last component is shown. `extra` is the
// batch position ("3 of 7") or empty.
TransferTitle transfer_title(std::string_view path, bool is_send, int protocol, std::string_view extra);

// Maps byte counts onto the progress bar, whose range is an int: sizes are 64-bit, and the
// divisor grows until the whole file fits. Files of 1024 bytes or more count in KiB at least.
struct ProgressScale {
  static constexpr uint64_t kMaxRange = 0x7FFFFFFF;

  uint64_t divisor = 1;
  int range = 0;

  static ProgressScale for_size(uint64_t size);
  int position(uint64_t bytes) const;
};

}  // namespace kivra
