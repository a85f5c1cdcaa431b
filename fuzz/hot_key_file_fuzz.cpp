// Fuzzes what a hot-key file fetched by FTP meets: the hot-key line parser, the FTP reply
// reader (fed in pieces cut by the input's first byte) and the address parser. Invariants:
// bindings stay within their limits and every reply code is one the reader may give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "terminal/app/input/hot_keys.h"
#include "terminal/script/ftp_address.h"
#include "terminal/script/ftp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  kivra::input::HotKeyTable table;
  kivra::input::load_hot_key_lines(table, bytes);
  if (table.entries().size() > kivra::input::kMaxHotKeys) std::abort();
  for (const kivra::input::HotKeyEntry& e : table.entries()) {
    if (e.text.size() > kivra::input::kHotKeyLineMax) std::abort();
  }

  const size_t piece = size == 0 ? 1 : 1 + data[0] % 64;
  kivra::script::FtpReplyReader reader;
  for (size_t at = 0; at < size; at += piece) {
    for (std::optional<int> code = reader.feed(bytes.substr(at, piece)); code; code = reader.feed({})) {
      if (*code != kivra::script::kFtpBroken && *code != kivra::script::kFtpNoCode && (*code < 100 || *code > 599)) {
        std::abort();
      }
      if (*code == kivra::script::kFtpBroken) break;
    }
  }

  if (const auto address = kivra::script::parse_ftp_address(bytes)) {
    for (char c : address->path) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    }
    if (address->host.find('@') != std::string::npos || address->port == 0) std::abort();
  }
  return 0;
}
