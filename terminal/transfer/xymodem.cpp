// The public face of the XMODEM/YMODEM engine; the two directions live in xymodem_send.cpp
// and xymodem_receive.cpp.
#include "terminal/transfer/xymodem.h"

#include "terminal/transfer/xymodem_line.h"

namespace kivra {

namespace {

// Lends a caller's file to the batch sender, which owns what it opens.
class BorrowedSource final : public FileSource {
 public:
  explicit BorrowedSource(FileSource& file) : file_(file) {}
  std::string name_utf8() const override { return file_.name_utf8(); }
  uint64_t size() const override { return file_.size(); }
  int64_t mtime() const override { return file_.mtime(); }
  int64_t read_at(uint64_t offset, uint8_t* dest, size_t capacity) override {
    return file_.read_at(offset, dest, capacity);
  }

 private:
  // Not owned: when the sender drops its unique_ptr only this wrapper goes, so the caller's file
  // must outlive the send.
  FileSource& file_;
};

}  // namespace

// Every result is a string literal or a static array, so callers never free it. make_result falls
// back on it when a failure brings no message of its own; a cancelled send keeps " User abort",
// while a cancelled receive clears it.
const char* xy_status_message(XyStatus status) {
  switch (status) {
    case XyStatus::Ok: return "";
    case XyStatus::BlockNumber: return " Block # incorrect";
    case XyStatus::Checksum: return " Checksum/CRC error";
    case XyStatus::Timeout: return " Timeout - nothing received";
    case XyStatus::UserAbort: return " User abort";
    case XyStatus::NoResponse: return " No response";
    case XyStatus::RemoteCancel: return " Remote system cancelled";
    case XyStatus::CannotWrite: return kCannotWriteFile;
    case XyStatus::CannotRead: return " Cannot read file";
    case XyStatus::OpenFailed: return kErrorOpeningFile;
  }
  return "";
}

XyOptions xy_options_for_protocol(int protocol_id) {
  XyOptions options;
  // Id 3 gives 1024, streaming, no batch; id 4 gives 1024, batch, no streaming. Any id outside 2
  // to 5 ends up as plain 128-byte XMODEM.
  options.block_size = protocol_id >= 2 && protocol_id <= 5 ? 1024 : 128;
  options.streaming = protocol_id == 3 || protocol_id == 5;
  options.batch = protocol_id == 4 || protocol_id == 5;
  return options;
}

XyModem::XyModem(TransferChannel& channel, TransferProgress& progress, const XyOptions& options)
    : channel_(channel), progress_(progress), options_(options) {}

XyResult XyModem::send(FileSource& file) {
  // The index is ignored because a count of 1 means the opener runs once, with 0.
  return send_batch(1, [&file](size_t) { return std::make_unique<BorrowedSource>(file); });
}

// With a count of 0 a batch still waits for a start request and sends the empty closing header;
// XMODEM returns Ok at once with no files.
XyResult XyModem::send_batch(size_t count, const XySourceOpener& open) {
  xy::Line line(channel_);
  return xy::run_send(line, progress_, options_, count, open);
}

XyResult XyModem::receive(FileSinkFactory& sinks) {
  xy::Line line(channel_);
  return xy::run_receive(line, progress_, options_, sinks);
}

}  // namespace kivra
