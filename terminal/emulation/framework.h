// What every emulation family shares: the seams through which a parser reaches the rest of the
// terminal (bytes to the host, the clock, the beep, printing, capture, the ZMODEM auto-start,
// the script matcher), the hook installation, the answerback and the status-line
// indications.
//
// Sequences that the handheld read "in one go" with a blocking wait are resumable parser
// states here: the window thread never waits. A sequence left unfinished for longer than
// kWaitByteTimeoutMs is dropped when the next byte arrives (or when expire is called), which
// keeps the old time-out rule without freezing the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "terminal/capture/text_capture.h"
#include "terminal/screen/emulation_hooks.h"
#include "terminal/screen/terminal_context.h"

namespace kivra {

// How long a sequence that is read at once may wait for its next byte.
inline constexpr int64_t kWaitByteTimeoutMs = 3000;

// The seams a family uses. Every member may be empty: then the action does nothing (the
// clock then falls back to the platform's monotonic clock).
struct EmulationServices {
  std::function<void(std::span<const uint8_t>)> send_to_host;  // answerback, replies
  std::function<int64_t()> now_ms;                              // injectable clock
  std::function<void()> beep;
  std::function<void(bool on)> print_log;  // start (true) or end and print (false) the print log
  std::function<void()> print_page;
  // The host's print-only document: begun (true) or ended and printed (false), and its bytes.
  std::function<void(bool on)> print_only;
  std::function<void(uint8_t)> print_only_byte;
  std::function<void(uint8_t)> copy_out;  // a shown byte to the print log, when one runs
  // A byte for the print log alone (a printed screen area, the host's printer data): it was
  // never shown, so the text capture does not get it.
  std::function<void(uint8_t)> log_print_byte;
  // A run of shown cells at once to the print log, for the display paths that write runs;
  // empty: their characters go to copy_out one by one.
  std::function<void(std::span<const Cell>)> copy_out_cells;
  // The text capture, which takes every shown byte and run straight into its buffer (no call
  // through a seam per short run). Null: no capture; it checks itself whether it is on.
  TextCapture* capture = nullptr;
  std::function<void()> start_zmodem_receive;
  std::function<bool(uint8_t)> script_match;  // true: a waiting script matched on this byte
  // A message the host asks to show the user, in the "Warning" box with " Message from Host
  // System" after it. The family ends its turn there; the host's next bytes wait until the
  // box has been closed.
  std::function<void(std::string_view text)> host_message;

  // What the family keyboards reach besides send_to_host.
  std::function<void()> send_break;        // a line break signal (Scroll Lock, the Break command)
  std::function<void()> toggle_print_log;  // the print-log key: start or end and print
  std::function<void()> print_capture;     // the print-capture dialog
  std::function<void(std::string_view)> status_indication;  // "Local", "Done"
  // Enter on a Telnet line the host has closed opens it again instead of sending.
  std::function<bool()> connection_closed_by_host;
  std::function<void()> reopen_connection;
  // Keyboard input's suppress_next_char flag, which a fired hot key sets and the family's
  // keyboard clears. Null: the family keeps a flag of its own.
  uint8_t* suppress_next_char = nullptr;
};

// Small wrappers that make an empty seam a no-op.
void send_to_host(const EmulationServices& services, std::span<const uint8_t> bytes);
void send_byte_to_host(const EmulationServices& services, uint8_t byte);
int64_t services_now_ms(const EmulationServices& services);
// A shown byte, and the characters of a run of shown cells, to the print log and the capture.
inline void copy_out_byte(const EmulationServices& services, uint8_t byte) {
  if (services.copy_out) services.copy_out(byte);
  if (services.capture != nullptr) services.capture->capture_byte(byte);
}
inline void print_log_run(const EmulationServices& services, std::span<const Cell> cells) {
  if (services.copy_out_cells) {
    services.copy_out_cells(cells);
  } else if (services.copy_out) {
    for (const Cell& cell : cells) services.copy_out(cell.ch);
  }
}
inline void copy_out_run(const EmulationServices& services, std::span<const Cell> cells) {
  print_log_run(services, cells);
  if (services.capture != nullptr) services.capture->capture_cells(cells);
}
// The same for a run of cells just written from host bytes (TextCapture::capture_written):
// `bytes` is the rest of the host's bytes from the run's first one on.
inline void copy_out_written(const EmulationServices& services, std::span<const Cell> cells, std::span<const uint8_t> bytes,
                             uint8_t mask) {
  print_log_run(services, cells);
  if (services.capture != nullptr) services.capture->capture_written(cells, bytes.data(), bytes.size(), mask);
}

// Installs the family's hooks into context.hooks and returns their owner, which the caller
// keeps for as long as the context lives: sets tab stop 1, makes the family's hook set from
// the table of families (which starts the family from its power-up state) and re-applies the
// column mode. Every family has its hook set; a family without a row in the table would leave
// context.hooks null and return an empty result.
std::unique_ptr<EmulationHooks> install_hooks(TerminalContext& context, EmulationServices services = {});

// The bytes the answerback sends for an Enquiry text (low byte of each unit): caret c sends
// c - 64, caret caret one caret, a trailing caret nothing. An empty text gives ACK when
// `ack_mode` is on, else nothing.
std::vector<uint8_t> answerback_bytes(std::u16string_view enquiry, bool ack_mode);
// Sends the session's answerback to the host.
void send_answerback(const TerminalContext& context, const EmulationServices& services);

// Status-line indications, each at its fixed column; nothing is written while
// status_line_enabled is off.
void show_block_mode(TerminalContext& context);         // column 2 "Block "
void show_conversation_mode(TerminalContext& context);  // column 2 "Conv  "
void show_insert_mode(TerminalContext& context, bool on);     // column 21 "Insert " / blanks
void show_keyboard_lock(TerminalContext& context, bool locked);  // column 31 "keyboard lock" / blanks
void show_print_only(TerminalContext& context, bool on);         // column 31 "Print Only" / blanks
void show_local(TerminalContext& context);                       // column 65 "LOCAL"
void show_host_text(TerminalContext& context, std::span<const uint8_t> text);  // column 1

}  // namespace kivra
