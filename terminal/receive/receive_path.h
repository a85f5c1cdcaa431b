// The receive path into the emulation: the host input buffer refilled from the context's
// receive source, and the handler of UM_DATA_ARRIVED. Window thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "common/session_settings.h"
#include "platform/clock.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {

// Bytes waiting in host_input_buffer; when it is used up, refills it from receive_source
// (at most the buffer's 32000 bytes) without blocking.
size_t rx_available(TerminalContext& context);
// Copies up to `n` bytes from host_input_buffer (never more than rx_available reported) and
// gives the count copied. With "Strip bit 8" on and no transfer running each byte loses bit 8;
// a transfer always gets the bytes as received.
size_t rx_take(TerminalContext& context, size_t n, uint8_t* dest);
// 0: a byte was delivered into `dest`; 1: none is there.
int rx_next_byte(TerminalContext& context, uint8_t& dest);

// The bytes waiting in host_input_buffer as received (refilled as rx_available does), for a
// parser that takes a run at a time: it applies rx_mask itself and reports with rx_consume
// what it handled, so the rest stays waiting. Valid until the next refill.
std::span<const uint8_t> rx_waiting(TerminalContext& context);
// What rx_take keeps of each byte now: 0x7F with "Strip bit 8" and no transfer, else 0xFF.
inline uint8_t rx_mask(const TerminalContext& context) {
  const bool strip = context.settings != nullptr && (context.settings->UserFeatures & kFeatureStripBit8) != 0 &&
                     context.transfer_running == 0;
  return strip ? 0x7F : 0xFF;
}
// Marks `n` waiting bytes taken (never more than are waiting). Inline: a parser calls it for
// every byte it dispatches on its own.
inline void rx_consume(TerminalContext& context, size_t n) {
  const int64_t size = std::clamp<int64_t>(context.input_size, 0, static_cast<int64_t>(kHostInputSize));
  const int64_t pos = std::clamp<int64_t>(context.input_pos, 0, size);
  context.input_pos = static_cast<int32_t>(pos + std::min<int64_t>(static_cast<int64_t>(std::min<size_t>(n, kHostInputSize)), size - pos));
}

// Shows (true) or hides (false) the caret; the renderer's set_caret_visible in the terminal.
using CaretSwitch = std::function<void(bool visible)>;

// The drain of one UM_DATA_ARRIVED turn while no transfer runs: with data waiting, hides the
// caret and runs the family's process_host_input; with none, shows the caret again. True when
// the window should post UM_DATA_ARRIVED (0, 1) to itself because data remains.
bool on_data_arrived(TerminalContext& context, const CaretSwitch& caret);

// The whole UM_DATA_ARRIVED message. Only lParam 1 is data news. While a transfer runs the
// transfer reads the connection itself and the message is only a wake-up. Every message, data
// or not, may run the keep-alive: at most once in kKeepAliveMs, first one period after start.
class DataArrivedHandler {
 public:
  static constexpr int64_t kKeepAliveMs = 60000;

  explicit DataArrivedHandler(CaretSwitch caret = {}, std::function<void()> keep_alive = {},
                              std::function<int64_t()> clock = monotonic_ms);

  // True when the window should post UM_DATA_ARRIVED (0, 1) again.
  bool handle(TerminalContext& context, intptr_t lparam);

 private:
  CaretSwitch caret_;
  std::function<void()> keep_alive_;
  std::function<int64_t()> clock_;
  int64_t last_keep_alive_ms_;
};

}  // namespace kivra
