// The text send. The connection paces characters and line delays on its own thread; this side
// only waits, pumping, until a line (with its delay) has gone out before it reads the next one.
// So the window never freezes, and Cancel ends the send once the current line is out.
#include <algorithm>
#include <array>

#include "terminal/connection/connection.h"
#include "terminal/transfer/frame/transfer_run.h"

namespace kivra {
namespace {

// The pacer says nothing when it is done: look again this often.
constexpr int64_t kTransmitLookMs = 10;

class AsciiSender {
 public:
  AsciiSender(TerminalContext& context, TransferPump& pump, TransferProgress& progress, FileSource& file,
              const TextSendSettings& settings)
      : context_(context), pump_(pump), progress_(progress), file_(file), settings_(settings), channel_(context, pump) {}

  AsciiSendResult run();

 private:
  int64_t read_line();
  void send_line(size_t length);
  bool wait_transmitted(size_t length);
  bool wait_pace_char();

  TerminalContext& context_;
  TransferPump& pump_;
  TransferProgress& progress_;
  FileSource& file_;
  const TextSendSettings& settings_;
  LineChannel channel_;
  std::array<uint8_t, kAsciiLineMax> line_{};
  AsciiSendResult result_;
};

AsciiSendResult AsciiSender::run() {
  for (;;) {
    if (!settings_.pace_flag) {
      pump_.pump(0);
      if (pump_.cancel_requested()) break;
    }
    const int64_t length = read_line();
    if (length < 0) result_.read_failed = true;
    if (length <= 0) break;
    send_line(static_cast<size_t>(length));
    result_.bytes_sent += static_cast<uint64_t>(length);
    progress_.bytes_done(result_.bytes_sent);
    if (settings_.line_delay_ms > 0) conn_send_pause(context_, settings_.line_delay_ms);
    if (!wait_transmitted(static_cast<size_t>(length))) break;
    if (settings_.pace_flag) {
      if (!wait_pace_char()) break;
    } else {
      channel_.purge_input();  // the host's answers are not shown during a text send
    }
  }
  result_.cancelled = pump_.cancel_requested();
  return result_;
}

// Up to and including the first LF, at most kAsciiLineMax bytes; 0 at the end of the file.
int64_t AsciiSender::read_line() {
  const int64_t got = file_.read_at(result_.bytes_sent, line_.data(), line_.size());
  if (got <= 0) return got;
  const auto end = line_.begin() + got;
  const auto lf = std::find(line_.begin(), end, uint8_t{10});
  return lf == end ? got : (lf - line_.begin()) + 1;
}

void AsciiSender::send_line(size_t length) {
  if (settings_.char_delay_ms > 0) {
    conn_send_paced(context_, line_.data(), length, settings_.char_delay_ms);
  } else {
    channel_.write(line_.data(), length);
  }
}

// False on Cancel, once the line has gone out whole: the host never gets half a line. A line
// held up (by flow control, say) longer than its pacing needs, plus a margin, is given up.
bool AsciiSender::wait_transmitted(size_t length) {
  int64_t give_up_at = -1;
  while (conn_transmit_busy(context_)) {
    if (!line_is_open(context_)) break;
    if (pump_.cancel_requested() && give_up_at < 0) {
      const int64_t pacing = static_cast<int64_t>(length) * settings_.char_delay_ms + settings_.line_delay_ms;
      give_up_at = channel_.now_ms() + pacing + LineChannel::kCancelledDrainMs;
    }
    if (give_up_at >= 0 && channel_.now_ms() >= give_up_at) {
      conn_cancel_transmit(context_);
      break;
    }
    pump_.pump(kTransmitLookMs);
  }
  return !pump_.cancel_requested();
}

// Every other byte is taken and dropped. False on Cancel or when the line is gone.
bool AsciiSender::wait_pace_char() {
  for (;;) {
    const int got = channel_.read_byte(LineChannel::kPumpSliceMs);
    if (got == settings_.pace_char) return true;
    if (got == kReadCancelled || got == kReadLineClosed) return false;
  }
}

}  // namespace

AsciiSendResult ascii_send(TerminalContext& context, TransferPump& pump, TransferProgress& progress,
                           FileSource& file, const TextSendSettings& settings) {
  return AsciiSender(context, pump, progress, file, settings).run();
}

}  // namespace kivra
