// The receiving side of the XMODEM/YMODEM engine.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"
#include "terminal/transfer/crc.h"
#include "terminal/transfer/xymodem_line.h"

namespace kivra::xy {

namespace {

// Sender                                   Receiver
//                   <----------------------  SendRequest: 'C' (CRC-16) | NAK (8-bit sum) | 'G'
//                                            WaitFirst: 2 s, then ask again ('C' five times,
//                                            then NAK); YMODEM asks for each header and for
//                                            each file's data
//   block 0 -------------------------------> WaitFirst                   YMODEM: the header
//                   <----------------------  SendAck: ACK (none when streamed), SendRequest
//   block n -------------------------------> WaitBlock: 10 s
//                   <----------------------  SendAck: ACK (none when streamed); a repeat of
//                                            block n-1 is acknowledged and not written
//                                            WaitAfterAck: 2 s; when silent the ACK may have
//                                            been lost: ACK again, then WaitBlock
//                   <----------------------  SendNak: after damage or silence (streamed:
//                                            CAN CAN and the end)
//   EOT -----------------------------------> WaitBlock
//                   <----------------------  SendNak: the first EOT of a file whose length is
//                                            unknown, or that came before its announced size
//   EOT -----------------------------------> WaitBlock
//                   <----------------------  SendAck: ACK (XMODEM twice); YMODEM: SendRequest
//   empty block 0 -------------------------> WaitFirst: SendAck, the batch is done
enum class ReceiveState { SendRequest, WaitFirst, WaitAfterAck, WaitBlock, SendAck, SendNak, Done };

enum class Event { Block, Eot, Silence, Damaged, RemoteCancel, UserCancel, Closed };

struct Block {
  uint8_t number = 0;
  size_t size = 0;
  uint8_t data[kLongBlock] = {};
  XyStatus damage = XyStatus::Ok;  // with Event::Damaged
  bool line_quiet = false;         // ... and the line has been quiet since
};

class Receiver {
 public:
  Receiver(Line& line, TransferProgress& progress, const XyOptions& options, FileSinkFactory& sinks)
      : line_(line), progress_(progress), options_(options), sinks_(sinks) {}

  XyResult run() {
    checksum_ = !options_.request_crc;
    streaming_ = options_.streaming;
    start_file();
    ReceiveState state = ReceiveState::SendRequest;
    if (!options_.batch && !open_sink("", 0)) state = fail(XyStatus::CannotWrite, false, open_error_);
    while (state != ReceiveState::Done) state = step(state);
    if (sink_) sink_->close(false);  // what did not arrive whole is not kept
    XyResult result = make_result(status_, files_, message_);
    if (status_ == XyStatus::UserAbort) result.message.clear();  // the user's own Cancel needs no box
    return result;
  }

 private:
  ReceiveState step(ReceiveState state) {
    switch (state) {
      case ReceiveState::SendRequest:
        line_.put(streaming_ ? kStreamRequest : checksum_ ? kNak : kCrcRequest);
        return ReceiveState::WaitFirst;
      case ReceiveState::WaitFirst: return on_event(read_block(kRequestWaitMs), true);
      case ReceiveState::WaitAfterAck: return wait_after_ack();
      case ReceiveState::WaitBlock: return on_event(read_block(kNextBlockMs), false);
      case ReceiveState::SendAck:
        if (!streaming_) line_.put(kAck);
        return after_ack_;
      case ReceiveState::SendNak:
        line_.put(kNak);
        return ReceiveState::WaitBlock;
      case ReceiveState::Done: break;
    }
    return ReceiveState::Done;
  }

  // A sender that missed our ACK waits for it until its own time-out: a short silence after
  // an ACK repeats it once.
  ReceiveState wait_after_ack() {
    if (streaming_) return ReceiveState::WaitBlock;
    const Event event = read_block(kAckRepeatMs);
    if (event != Event::Silence) return on_event(event, false);
    if (++retries_ >= kMaxAttempts) return fail(XyStatus::Timeout, true);
    line_.put(kAck);
    return ReceiveState::WaitBlock;
  }

  // --- Reading a block ---------------------------------------------------------------------

  Event read_block(int64_t first_byte_ms) {
    const int c = line_.read(first_byte_ms);
    if (c < 0) return reader_event(c);
    if (c == kEot) return Event::Eot;
    if (c == kCan) return line_.second_can() ? Event::RemoteCancel : damaged(XyStatus::BlockNumber);
    if (c != kSoh && c != kStx) return damaged(XyStatus::BlockNumber);
    sender_started_ = true;
    block_.size = c == kStx ? kLongBlock : kShortBlock;
    const int number = line_.read(kBlockByteMs);
    const int complement = number < 0 ? number : line_.read(kBlockByteMs);
    if (complement == kReadTimeout) return cut_short(XyStatus::BlockNumber);
    if (complement < 0) return reader_event(complement);
    if (number + complement != 0xFF) return damaged(XyStatus::BlockNumber);
    block_.number = static_cast<uint8_t>(number);
    for (size_t i = 0; i < block_.size; ++i) {
      const int d = line_.read(kBlockByteMs);
      if (d == kReadTimeout) return cut_short(XyStatus::Checksum);
      if (d < 0) return reader_event(d);
      block_.data[i] = static_cast<uint8_t>(d);
    }
    const int check = read_check();
    if (check == kReadTimeout) return cut_short(XyStatus::Checksum);
    if (check < 0) return reader_event(check);
    if (!check_matches(check)) return damaged(XyStatus::Checksum);
    // An acknowledged sender is silent until answered: a byte already waiting means the block
    // was longer than it looked (a doubled byte pushed its check out), whatever the check said.
    if (!streaming_ && line_.read(0) >= 0) return damaged(XyStatus::Checksum);
    return Event::Block;
  }

  // The sum byte, or the two CRC bytes as one value; a reader code when they do not come.
  int read_check() {
    const int first = line_.read(kBlockByteMs);
    if (first < 0 || checksum_) return first;
    const int second = line_.read(kBlockByteMs);
    return second < 0 ? second : first << 8 | second;
  }

  bool check_matches(int check) const {
    if (checksum_) return check == checksum8(block_.data, block_.size);
    return check == crc16_xmodem(block_.data, block_.size);
  }

  Event reader_event(int code) {
    if (code == kReadCancelled) return Event::UserCancel;
    if (code == kReadLineClosed) return Event::Closed;
    return Event::Silence;
  }

  // The rest of a damaged block may still be arriving.
  Event damaged(XyStatus why) {
    block_.damage = why;
    block_.line_quiet = false;
    return Event::Damaged;
  }

  // A block whose bytes stopped coming: the line has been quiet since.
  Event cut_short(XyStatus why) {
    block_.damage = why;
    block_.line_quiet = true;
    return Event::Damaged;
  }

  // --- Events ------------------------------------------------------------------------------

  ReceiveState on_event(Event event, bool requesting) {
    switch (event) {
      case Event::Block: return on_block(requesting);
      case Event::Eot: return on_eot();
      case Event::Silence: return requesting ? on_request_unanswered() : on_silence();
      case Event::Damaged: return on_damage(block_.damage, requesting);
      case Event::RemoteCancel: return fail(XyStatus::RemoteCancel, false);
      case Event::UserCancel: return user_cancelled();
      case Event::Closed: return fail(XyStatus::Timeout, false);
    }
    return ReceiveState::Done;
  }

  ReceiveState on_block(bool requesting) {
    eot_refused_ = false;
    if (block_.number == expected_) {
      mode_decided_ = true;
      retries_ = 0;
      if (in_header_) return on_header();
      if (!write_block()) return fail(XyStatus::CannotWrite, true);
      last_good_ = block_.number;
      ++expected_;
      after_ack_ = ReceiveState::WaitAfterAck;
      return ReceiveState::SendAck;
    }
    // Our ACK was lost and the sender repeats: acknowledge again, write nothing.
    if (!streaming_ && last_good_ == block_.number) {
      if (++retries_ >= kMaxAttempts) return fail(XyStatus::BlockNumber, true);
      after_ack_ = requesting ? ReceiveState::SendRequest : ReceiveState::WaitBlock;
      return ReceiveState::SendAck;
    }
    return fail(XyStatus::BlockNumber, true);  // out of step: no retry can mend it
  }

  ReceiveState on_header() {
    const std::string_view body(reinterpret_cast<const char*>(block_.data), block_.size);
    const std::string_view name = body.substr(0, std::min(body.find('\0'), body.size()));
    if (name.empty()) {  // the batch is complete
      after_ack_ = ReceiveState::Done;
      return ReceiveState::SendAck;
    }
    std::optional<uint64_t> size;
    if (name.size() < body.size()) {
      const ParsedNumber parsed = parse_decimal(body.substr(name.size() + 1));
      if (parsed.used > 0 && !parsed.overflow && parsed.value >= 0) size = static_cast<uint64_t>(parsed.value);
    }
    if (!open_sink(std::string(name), size.value_or(0))) return fail(XyStatus::CannotWrite, true, open_error_);
    announced_ = size;
    in_header_ = false;
    last_good_ = 0;
    expected_ = 1;
    requests_ = 0;
    after_ack_ = ReceiveState::SendRequest;
    return ReceiveState::SendAck;
  }

  ReceiveState on_eot() {
    if (in_header_) {
      // A repeated EOT of the file just finished: our ACK was lost.
      if (files_ == 0) return on_damage(XyStatus::BlockNumber, true);
      if (++requests_ >= kMaxAttempts) return fail(XyStatus::Timeout, true);
      line_.put(kAck);
      return ReceiveState::SendRequest;
    }
    const bool size_reached = announced_ && written_ >= *announced_;
    if (!size_reached && !eot_refused_) {
      // One EOT may be a damaged block start: ask for it again.
      line_.purge_until_quiet();
      eot_refused_ = true;
      if (++retries_ >= kMaxAttempts) return fail(XyStatus::Timeout, true);
      return ReceiveState::SendNak;
    }
    if (!size_reached && announced_) return fail(XyStatus::BlockNumber, true);  // ended short
    line_.put(kAck);
    if (!options_.batch) line_.put(kAck);  // a second one, in case the first is lost
    const bool closed = sink_->close(true);
    sink_.reset();
    if (!closed) return fail(XyStatus::CannotWrite, false);
    ++files_;
    if (!options_.batch) return ReceiveState::Done;
    start_file();
    return ReceiveState::SendRequest;
  }

  ReceiveState on_request_unanswered() {
    if (++requests_ >= kMaxAttempts) return fail(XyStatus::Timeout, mode_decided_);
    if (!mode_decided_ && options_.request_crc && !streaming_ && requests_ == kCrcRequests)
      checksum_ = true;  // the sender does not understand 'C'
    return ReceiveState::SendRequest;
  }

  ReceiveState on_silence() {
    if (streaming_ || ++retries_ >= kMaxAttempts) return fail(XyStatus::Timeout, true);
    return ReceiveState::SendNak;
  }

  // A damaged block is asked for again once the line is quiet, so the sender's next copy is
  // read from its first byte. Before the sender has sent anything that looked like a block,
  // with the start request (a NAK would make it pick the 8-bit sum); once it has, with NAK,
  // the request to send again that every sender takes.
  ReceiveState on_damage(XyStatus why, bool requesting) {
    eot_refused_ = false;
    if (streaming_) return fail(why, true);
    if (!block_.line_quiet) line_.purge_until_quiet();
    if (requesting && !sender_started_) {
      if (++requests_ >= kMaxAttempts) return fail(why, true);
      return ReceiveState::SendRequest;
    }
    if (++retries_ >= kMaxAttempts) return fail(why, true);
    return ReceiveState::SendNak;
  }

  // --- Files -------------------------------------------------------------------------------

  void start_file() {
    sender_started_ = false;
    in_header_ = options_.batch;
    expected_ = options_.batch ? 0 : 1;
    last_good_ = -1;
    announced_.reset();
    written_ = 0;
    eot_refused_ = false;
    requests_ = 0;
    retries_ = 0;
  }

  bool open_sink(const std::string& sender_name, uint64_t size) {
    std::string error;
    sink_ = sinks_.create(sender_name, size, error);
    if (!sink_) {
      open_error_ = error;
      return false;
    }
    const std::string path = sink_->path_utf8();
    progress_.file_started(path.substr(path.find_last_of('/') + 1), size);
    return true;
  }

  // YMODEM writes up to the announced size; without one the whole block, padding included.
  bool write_block() {
    size_t count = block_.size;
    if (announced_) count = static_cast<size_t>(std::min<uint64_t>(count, *announced_ - std::min(*announced_, written_)));
    if (count > 0 && !sink_->write(block_.data, count)) return false;
    written_ += count;
    progress_.bytes_done(written_);
    if (!options_.batch) progress_.status_text("Bytes received " + std::to_string(written_));
    return true;
  }

  // Cancel in the dialog: the CAN bytes that stop the sender, and two more in case it was in
  // the middle of a block and took the first ones as data.
  ReceiveState user_cancelled() {
    line_.cancel_peer();
    line_.put(kCan);
    line_.put(kCan);
    status_ = XyStatus::UserAbort;
    return ReceiveState::Done;
  }

  ReceiveState fail(XyStatus status, bool tell_peer, const std::string& message = {}) {
    if (tell_peer) line_.cancel_peer();
    status_ = status;
    message_ = message;
    return ReceiveState::Done;
  }

  Line& line_;
  TransferProgress& progress_;
  const XyOptions& options_;
  FileSinkFactory& sinks_;

  bool checksum_ = false;
  bool streaming_ = false;
  bool mode_decided_ = false;   // a good block fixed the check mode
  bool sender_started_ = false; // a block start came since the last start request
  bool in_header_ = false;      // YMODEM: block 0 is expected next
  uint8_t expected_ = 1;
  int last_good_ = -1;          // number of the last block taken in this file
  bool eot_refused_ = false;    // the last event was an EOT answered with NAK
  int requests_ = 0;
  int retries_ = 0;
  ReceiveState after_ack_ = ReceiveState::WaitBlock;
  Block block_;

  std::unique_ptr<FileSink> sink_;
  std::optional<uint64_t> announced_;
  uint64_t written_ = 0;
  uint32_t files_ = 0;
  XyStatus status_ = XyStatus::Ok;
  std::string message_;
  std::string open_error_;
};

}  // namespace

XyResult run_receive(Line& line, TransferProgress& progress, const XyOptions& options, FileSinkFactory& sinks) {
  Receiver receiver(line, progress, options, sinks);
  return receiver.run();
}

}  // namespace kivra::xy
