/*
 * Feeds recorded host output into a terminal context and turns the resulting screen into text.
 * Control alternates: replay_stream has StreamSource::fill bring in one chunk, then run_data_turns
 * lets the receive path draw it out through StreamSource::read until no further turn is asked for.
 * Both sides share one chunk buffer with a size and a position, and fill touches the descriptor
 * only once the position has reached the size. screen_text changes nothing and reads just the
 * cells and the cursor.
 */
#include "tools/replay.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/emulation_types.h"
#include "terminal/receive/receive_path.h"

namespace kivra::replay {
namespace {

constexpr uint8_t kFirstShown = 32;
constexpr uint8_t kLastShown = 126;

char shown_char(Cell cell) {
  // Tested first, so a blank cell prints as a space whatever character it holds.
  if ((cell.attr & kAttrBlank) != 0) return ' ';
  if (cell.ch < kFirstShown || cell.ch > kLastShown) return '?';
  return static_cast<char>(cell.ch);
}

void append_hex(std::string& out, uint8_t byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0x0F]);
}

}  // namespace

size_t StreamSource::read(uint8_t* dest, size_t capacity) {
  const size_t n = std::min(capacity, size_ - pos_);
  if (n == 0) return 0;
  std::memcpy(dest, chunk_.data() + pos_, n);
  pos_ += n;
  return n;
}

StreamSource::Fill StreamSource::fill() {
  if (pos_ < size_) return Fill::Data;
  for (;;) {
    const ssize_t got = ::read(fd_, chunk_.data(), chunk_.size());
    if (got > 0) {
      size_ = static_cast<size_t>(got);
      pos_ = 0;
      total_ += size_;
      return Fill::Data;
    }
    if (got == 0) return Fill::End;
    if (errno != EINTR) return Fill::Error;
  }
}

int run_data_turns(TerminalContext& context) {
  // Starts at 1 because the call that returns false is a turn too: true, true, false makes 3.
  int turns = 1;
  while (on_data_arrived(context, {})) ++turns;
  return turns;
}

bool replay_stream(TerminalContext& context, StreamSource& source) {
  for (;;) {
    switch (source.fill()) {
      case StreamSource::Fill::Data:
        run_data_turns(context);
        break;
      case StreamSource::Fill::End:
        return true;
      case StreamSource::Fill::Error:
        return false;
    }
  }
}

std::string screen_text(const TerminalContext& context, bool with_attributes) {
  const int columns = std::clamp(int{context.columns}, 1, kRowCells);
  std::string out;
  out.reserve(static_cast<size_t>(kScreenRows) * static_cast<size_t>(columns + 1) * (with_attributes ? 3 : 1) + 32);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= columns; ++col) out.push_back(shown_char(context.cell_at(row, col)));
    out.push_back('\n');
  }
  out += "cursor " + std::to_string(context.cursor_row) + " " + std::to_string(context.cursor_col) + "\n";
  if (!with_attributes) return out;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= columns; ++col) append_hex(out, context.cell_at(row, col).attr);
    out.push_back('\n');
  }
  return out;
}

std::optional<uint32_t> emulation_type_named(std::string_view name) {
  for (uint32_t type = 0; type < kEmulationTypeCount; ++type) {
    const std::u16string_view listed = emulation_type(type)->manager_name;
    // Given both ends of both ranges, std::equal also compares the lengths, so the beginning of a
    // name does not match.
    if (std::equal(listed.begin(), listed.end(), name.begin(), name.end(),
                   [](char16_t a, char b) { return a == static_cast<unsigned char>(b); })) {
      return type;
    }
  }
  return std::nullopt;
}

}  // namespace kivra::replay
