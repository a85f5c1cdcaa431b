/*
 * Moves received bytes from the context's source through host_input_buffer to the emulation.
 * input_pos and input_size mark the unread part; the source is read only once that part is empty,
 * so unread bytes are not overwritten. DataArrivedHandler::handle starts a drain for each data
 * message unless a transfer runs, and then sees to the keep-alive.
 */
#include "terminal/receive/receive_path.h"

#include <algorithm>

#include "common/session_settings.h"
#include "terminal/receive/receive_source.h"
#include "terminal/screen/emulation_hooks.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {
namespace {

constexpr intptr_t kDataNews = 1;

size_t filled(const TerminalContext& context) {
  return static_cast<size_t>(std::clamp<int64_t>(context.input_size, 0, static_cast<int64_t>(kHostInputSize)));
}

// The position of the first unread byte; positions outside the buffer read as nothing left.
size_t first_waiting(const TerminalContext& context) {
  return static_cast<size_t>(std::clamp<int64_t>(context.input_pos, 0, static_cast<int64_t>(filled(context))));
}

// What is left unread in host_input_buffer.
size_t buffered(const TerminalContext& context) { return filled(context) - first_waiting(context); }

}  // namespace

size_t rx_available(TerminalContext& context) {
  if (const size_t left = buffered(context); left > 0) return left;
  if (context.receive_source == nullptr) return 0;
  // The source's count is capped as well, so input_size cannot pass the buffer's end. When nothing
  // arrives, size and position stay as they were.
  const size_t got = std::min(context.receive_source->read(context.host_input_buffer.data(), kHostInputSize),
                              kHostInputSize);
  if (got > 0) {
    context.input_size = static_cast<int32_t>(got);
    context.input_pos = 0;
  }
  return got;
}

// Does not refill: with 4 bytes left, a request for 10 gives 4. Callers run rx_available first.
size_t rx_take(TerminalContext& context, size_t n, uint8_t* dest) {
  const size_t count = std::min(n, buffered(context));
  if (count == 0 || dest == nullptr) return 0;
  const uint8_t mask = rx_mask(context);
  const uint8_t* from = &context.host_input_buffer[static_cast<size_t>(context.input_pos)];
  std::transform(from, from + count, dest, [mask](uint8_t byte) { return static_cast<uint8_t>(byte & mask); });
  context.input_pos += static_cast<int32_t>(count);
  return count;
}

std::span<const uint8_t> rx_waiting(TerminalContext& context) {
  const size_t left = rx_available(context);
  if (left == 0) return {};
  // first_waiting must be read after rx_available, because a refill moves the position back to 0.
  return {context.host_input_buffer.data() + first_waiting(context), left};
}

int rx_next_byte(TerminalContext& context, uint8_t& dest) {
  // After this check one byte is certain, so rx_take's count can be ignored. `dest` is untouched
  // when 1 is returned.
  if (rx_available(context) == 0) return 1;
  rx_take(context, 1, &dest);
  return 0;
}

bool on_data_arrived(TerminalContext& context, const CaretSwitch& caret) {
  if (rx_available(context) > 0) {
    if (caret) caret(false);
    // Without hooks the bytes stay in the buffer and no further turn is asked for.
    return context.hooks != nullptr && context.hooks->process_host_input(context);
  }
  if (caret) caret(true);
  return false;
}

// last_keep_alive_ms_ is set by calling clock_, so clock_ must stay declared before it in the
// class.
DataArrivedHandler::DataArrivedHandler(CaretSwitch caret, std::function<void()> keep_alive,
                                       std::function<int64_t()> clock)
    : caret_(std::move(caret)), keep_alive_(std::move(keep_alive)), clock_(std::move(clock)),
      last_keep_alive_ms_(clock_()) {}

bool DataArrivedHandler::handle(TerminalContext& context, intptr_t lparam) {
  if ((lparam & 0xFFFF) != kDataNews) return false;
  const bool again = context.transfer_running == 0 && on_data_arrived(context, caret_);
  // The clock is read after the drain. A gap of exactly 60000 ms does not count yet, 60001 does.
  // The time is stored before the callback, so a message handled inside it does not start a second
  // one.
  if (const int64_t now = clock_(); now - last_keep_alive_ms_ > kKeepAliveMs) {
    last_keep_alive_ms_ = now;
    if (keep_alive_) keep_alive_();
  }
  return again;
}

}  // namespace kivra
