// The pieces of kivra-replay that the tests and the benchmarks share: host output streamed from
// a file descriptor into the terminal's receive path, the window's UM_DATA_ARRIVED turns run
// until they stop asking, and the screen written out in the tool's fixed text form.
//
// The text form (users attach it to bug reports, so it does not change):
//   25 lines of `columns` characters: screen rows 1..24 of the displayed page, then the
//   status row. A cell with the blank attribute prints as a space, any other character
//   outside 32..126 as '?'.
//   One line "cursor ROW COL".
//   With attributes: 25 more lines, each cell's attribute byte as two lower-case hex digits,
//   no separators.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/receive/receive_ring.h"
#include "terminal/receive/receive_source.h"
#include "terminal/screen/terminal_context.h"

namespace kivra::replay {

// Host output read from a descriptor in device-sized chunks, never all at once. The window
// side (read) only hands over what the last fill brought and never blocks; the receiver side
// (fill) waits for the next chunk, as the serial receiver thread waits on the device.
class StreamSource final : public ReceiveSource {
 public:
  explicit StreamSource(int fd) : fd_(fd) {}

  size_t read(uint8_t* dest, size_t capacity) override;

  enum class Fill { Data, End, Error };
  // Reads the next chunk once the last one is used up. Error leaves errno set.
  Fill fill();
  uint64_t total_bytes() const { return total_; }

 private:
  int fd_;
  std::array<uint8_t, kReceiveReadSize> chunk_{};
  size_t size_ = 0;
  size_t pos_ = 0;
  uint64_t total_ = 0;
};

// The window's UM_DATA_ARRIVED handling: on_data_arrived again while it asks for another
// turn. The turns taken.
int run_data_turns(TerminalContext& context);

// Everything `source` delivers, chunk by chunk, through the receive path of `context` (which
// must have receive_source set to it). False on a read error (errno set).
bool replay_stream(TerminalContext& context, StreamSource& source);

// The screen in the text form above.
std::string screen_text(const TerminalContext& context, bool with_attributes);

// The EmulationType whose session-manager name is `name` (exact spelling).
std::optional<uint32_t> emulation_type_named(std::string_view name);

}  // namespace kivra::replay
