// What a protocol engine talks through. Engines do no I/O of their own: they read and write the
// line through a TransferChannel and files through a FileSource or FileSink, so the same engine
// runs against another engine in memory, against lrzsz over a pty, and over Telnet.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kivra {

// The messages of a file that cannot be opened, and of a received file that cannot be written.
inline constexpr char kErrorOpeningFile[] = "Error opening file";
inline constexpr char kCannotWriteFile[] = " Cannot write file";

// Results of TransferChannel::read_byte other than a byte value.
inline constexpr int kReadTimeout = -1;    // nothing arrived within the time-out
inline constexpr int kReadCancelled = -2;  // the user pressed Cancel
inline constexpr int kReadLineClosed = -3; // the connection is gone

class TransferChannel {
 public:
  virtual ~TransferChannel() = default;
  // The next received byte (0..255), waiting at most `timeout_ms`, or one of the kRead... codes.
  // While it waits the window stays alive (the terminal's channel pumps its events) and Cancel
  // is noticed.
  virtual int read_byte(int64_t timeout_ms) = 0;
  // The bytes already received that read_byte would hand out next, as many as the channel
  // holds in one piece, taken without a wait; empty when none is there yet, after Cancel, or on
  // a channel that only reads a byte at a time. An engine decodes from the span and marks with
  // skip() how many it used. Valid until the next call on the channel.
  virtual std::span<const uint8_t> received() { return {}; }
  // Marks the first `count` bytes of received() read (never more than it gave).
  virtual void skip(size_t count) { (void)count; }
  // The same bytes copied: up to `capacity` of them into `dest`, marked read; the count, 0 when
  // none is at hand (read_byte then waits for the next).
  size_t read_held(uint8_t* dest, size_t capacity) {
    const std::span<const uint8_t> held = received();
    const size_t n = std::min(capacity, held.size());
    std::copy_n(held.data(), n, dest);
    skip(n);
    return n;
  }
  // Sends all of `data` (the terminal's channel never drops bytes silently).
  virtual void write(const uint8_t* data, size_t size) = 0;
  // Bytes still waiting to leave.
  virtual size_t output_pending() = 0;
  // Drops every byte already received.
  virtual void purge_input() = 0;
  // True once the user asked to cancel; read_byte then answers kReadCancelled.
  virtual bool cancel_requested() = 0;
  // The monotonic clock engines measure their own time-outs with (milliseconds).
  virtual int64_t now_ms() = 0;
};

// Progress and status shown in the transfer dialog.
class TransferProgress {
 public:
  virtual ~TransferProgress() = default;
  virtual void file_started(const std::string& name_utf8, uint64_t size) = 0;  // size 0 = unknown
  virtual void bytes_done(uint64_t bytes) = 0;
  virtual void status_text(const std::string& text) = 0;
};

// A file to send.
class FileSource {
 public:
  virtual ~FileSource() = default;
  virtual std::string name_utf8() const = 0;  // the last component, as sent in headers
  virtual uint64_t size() const = 0;
  virtual int64_t mtime() const = 0;          // seconds since 1970, 0 when unknown
  // Reads up to `capacity` bytes at `offset`; the count read, 0 at the end, -1 on error.
  virtual int64_t read_at(uint64_t offset, uint8_t* dest, size_t capacity) = 0;
};

// A received file being written. Closing with keep == false removes a partial file.
class FileSink {
 public:
  virtual ~FileSink() = default;
  virtual bool write(const uint8_t* data, size_t size) = 0;
  virtual uint64_t size_written() const = 0;
  virtual bool close(bool keep) = 0;
  virtual std::string path_utf8() const = 0;
};

// Creates sinks for received files: the terminal's factory names them safely in the download
// folder; a test's factory keeps them in memory or in a scratch folder.
class FileSinkFactory {
 public:
  virtual ~FileSinkFactory() = default;
  // `sender_name` is the name the sender announced (possibly hostile, possibly empty for
  // XMODEM). nullptr when no file could be created; `error` then holds the message.
  virtual std::unique_ptr<FileSink> create(const std::string& sender_name, uint64_t announced_size,
                                           std::string& error) = 0;
};

}  // namespace kivra
