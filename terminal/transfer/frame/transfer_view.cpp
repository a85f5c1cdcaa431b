/*
 * Works out the wording and the bar scale of a file transfer purely from the arguments, with no
 * stored state. transfer_title puts the file name into the caption or into a separate text,
 * measuring it in characters but cutting it at a byte offset. ProgressScale::for_size fixes the
 * divisor for one file, and position then applies that divisor to the running byte counts.
 */
#include "terminal/transfer/frame/transfer_view.h"

#include <algorithm>
#include <array>

namespace kivra {
namespace {

constexpr std::array<const char*, kProtocolCount> kNames = {
    "Kermit", "Xmodem", "Xmodem 1K", "Xmodem 1KG", "Ymodem", "Ymodem G", "Zmodem", "ASCII",
};

std::string_view last_component(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Characters, not bytes: a name in another script must break where a person would count.
size_t char_count(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char b) { return !continuation_byte(b); }));
}

// The byte offset where character number `chars` starts (or the end).
size_t offset_of_char(std::string_view text, size_t chars) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes are passed over before the comparison, so the offset returned never lies
    // inside a character.
    if (continuation_byte(text[i])) continue;
    if (seen == chars) return i;
    ++seen;
  }
  return text.size();
}

}  // namespace

bool is_protocol(int protocol) { return protocol >= 0 && protocol < kProtocolCount; }

const char* protocol_name(int protocol) { return is_protocol(protocol) ? kNames[static_cast<size_t>(protocol)] : ""; }

TransferTitle transfer_title(std::string_view path, bool is_send, int protocol, std::string_view extra) {
  const std::string_view name = last_component(path);
  const size_t length = char_count(name);
  TransferTitle title;
  title.caption = protocol_name(protocol);
  // A batch position takes the name's place in the caption, so with `extra` even a short name goes
  // into the text.
  if (length <= kShortNameChars && extra.empty()) {
    title.caption += is_send ? " send of " : " receive of ";
    title.caption += name;
    return title;
  }
  title.caption += is_send ? " send " : " receive ";
  title.caption += extra;
  if (length > kTextLineChars) {
    const size_t cut = offset_of_char(name, kTextLineChars);
    title.text = std::string(name.substr(0, cut)) + "\n" + std::string(name.substr(cut));
  } else {
    title.text = std::string(name);
  }
  return title;
}

ProgressScale ProgressScale::for_size(uint64_t size) {
  ProgressScale scale;
  scale.divisor = size >= 1024 ? 1024 : 1;
  while (size / scale.divisor > kMaxRange) scale.divisor *= 2;
  // A size of 2^41 gives 2^31 at divisor 1024, one past kMaxRange, so the divisor becomes 2048 and
  // the range 2^30.
  scale.range = static_cast<int>(size / scale.divisor);
  return scale;
}

int ProgressScale::position(uint64_t bytes) const {
  // Rounds down just as the range did, so the full size lands on the end of the bar and a larger
  // count stays there.
  return static_cast<int>(std::min<uint64_t>(bytes / divisor, static_cast<uint64_t>(range)));
}

}  // namespace kivra
