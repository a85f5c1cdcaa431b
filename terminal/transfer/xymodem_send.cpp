// The sending side of the XMODEM/YMODEM engine.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "terminal/transfer/crc.h"
#include "terminal/transfer/xymodem_line.h"

namespace kivra::xy {

namespace {

// Sender                                   Receiver
//   WaitStart       <----------------------  'C' (CRC-16) | NAK (8-bit sum) | 'G' (streamed)
//   SendHeader      --- block 0 ---------->                            YMODEM: name and size
//   WaitHeaderAck   <----------------------  ACK (none when streamed)
//   WaitStart       <----------------------  'C' | NAK | 'G'           YMODEM: the file's data
//   SendBlock       --- block n ---------->
//   WaitBlockAck    <----------------------  ACK: next block | NAK or silence: block n again
//                                            (streamed: no answer; NAK or CAN CAN end it)
//   SendEot         --- EOT -------------->
//   WaitEotAck      <----------------------  ACK | NAK or silence: EOT again
//   WaitStart       <----------------------  'C' | NAK | 'G'           YMODEM: next header, or
//   SendEndHeader   --- empty block 0 ---->                            YMODEM: end of the batch
//   WaitEndAck      <----------------------  ACK
// CAN CAN from the receiver ends the transfer in any waiting state.
enum class SendState {
  WaitStart,
  SendHeader,
  WaitHeaderAck,
  SendBlock,
  WaitBlockAck,
  SendEot,
  WaitEotAck,
  SendEndHeader,
  WaitEndAck,
  Done,
};

enum class Answer { Ack, Nak, Silence, Garbage, Cancel, UserCancel, Closed };

class Sender {
 public:
  Sender(Line& line, TransferProgress& progress, const XyOptions& options, size_t count,
         const XySourceOpener& open)
      : line_(line), progress_(progress), options_(options), count_(count), open_(open) {}

  XyResult run() {
    SendState state = next_file();
    while (state != SendState::Done) state = step(state);
    return make_result(status_, files_);
  }

 private:
  SendState step(SendState state) {
    switch (state) {
      case SendState::WaitStart: return wait_start();
      case SendState::SendHeader: return transmit(SendState::WaitHeaderAck);
      case SendState::WaitHeaderAck: return wait_header_ack();
      case SendState::SendBlock: return transmit(SendState::WaitBlockAck);
      case SendState::WaitBlockAck: return streaming_ ? poll_streamed_block() : wait_block_ack();
      case SendState::SendEot: return send_eot();
      case SendState::WaitEotAck: return wait_eot_ack();
      case SendState::SendEndHeader: return transmit(SendState::WaitEndAck);
      case SendState::WaitEndAck: return wait_end_ack();
      case SendState::Done: break;
    }
    return SendState::Done;
  }

  // --- Files -------------------------------------------------------------------------------

  // Opens the next file of the list and prepares its first frame, or ends the batch.
  SendState next_file() {
    if (!options_.batch && index_ > 0) return SendState::Done;
    if (index_ >= count_) return end_of_batch();
    file_ = open_(index_++);
    if (!file_) {
      status_ = XyStatus::OpenFailed;
      return end_of_batch();
    }
    if (options_.batch && count_ >= 2) progress_.status_text(std::to_string(index_) + " of " + std::to_string(count_));
    progress_.file_started(file_->name_utf8(), file_->size());
    offset_ = 0;
    block_ = 1;
    if (!options_.batch) {
      after_start_ = load_block();
      return status_ == XyStatus::Ok ? SendState::WaitStart : SendState::Done;
    }
    build_header(file_.get());
    after_start_ = SendState::SendHeader;
    return SendState::WaitStart;
  }

  SendState end_of_batch() {
    if (!options_.batch) return SendState::Done;
    build_header(nullptr);
    after_start_ = SendState::SendEndHeader;
    return SendState::WaitStart;
  }

  // Block 0: the name (UTF-8, last component), NUL, the size in decimal, NUL, zeros; 1024
  // bytes when 128 cannot hold the name. nullptr builds the empty header that ends a batch.
  void build_header(const FileSource* file) {
    uint8_t body[kLongBlock] = {};
    size_t size = kShortBlock;
    if (file != nullptr) {
      std::string name = file->name_utf8();
      const size_t slash = name.find_last_of('/');
      if (slash != std::string::npos) name.erase(0, slash + 1);
      if (name.empty()) name = "file";  // an empty name would end the batch
      const std::string length = std::to_string(file->size());
      const size_t limit = kLongBlock - length.size() - 2;
      if (name.size() > limit) {
        size_t cut = limit;
        while (cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80) --cut;  // whole characters
        name.resize(cut);
      }
      if (name.size() + length.size() + 2 > kShortBlock) size = kLongBlock;
      std::memcpy(body, name.data(), name.size());
      std::memcpy(body + name.size() + 1, length.data(), length.size());
    }
    put_frame(0, body, size);
  }

  // Reads the next block of the file into the frame: SendBlock, SendEot at the end, or Done
  // when the file cannot be read.
  SendState load_block() {
    uint8_t data[kLongBlock];
    const size_t size = options_.block_size == kLongBlock ? kLongBlock : kShortBlock;
    size_t got = 0;
    while (got < size) {
      const int64_t n = file_->read_at(offset_ + got, data + got, size - got);
      if (n < 0) return fail(XyStatus::CannotRead, true);
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    loaded_ = got;
    attempts_ = 0;
    if (got == 0) return SendState::SendEot;
    std::fill(data + got, data + size, uint8_t{0});
    put_frame(block_, data, size);
    return SendState::SendBlock;
  }

  void put_frame(uint32_t number, const uint8_t* data, size_t size) {
    frame_.clear();
    frame_.push_back(size == kLongBlock ? kStx : kSoh);
    frame_.push_back(static_cast<uint8_t>(number));
    frame_.push_back(static_cast<uint8_t>(0xFF - (number & 0xFF)));
    frame_.insert(frame_.end(), data, data + size);
    attempts_ = 0;
  }

  // The check bytes depend on the mode the receiver asked for, so they are added per send.
  void put_check() {
    const uint8_t* data = frame_.data() + 3;
    const size_t size = frame_.size() - 3;
    if (checksum_) {
      frame_.push_back(checksum8(data, size));
    } else {
      const uint16_t crc = crc16_xmodem(data, size);
      frame_.push_back(static_cast<uint8_t>(crc >> 8));
      frame_.push_back(static_cast<uint8_t>(crc));
    }
  }

  // --- States ------------------------------------------------------------------------------

  SendState wait_start() {
    const int64_t until = line_.now_ms() + kStartWaitMs;
    int c = kReadTimeout;
    while (!is_start_request(c)) {
      const int64_t left = until - line_.now_ms();
      c = left > 0 ? line_.read(left) : kReadTimeout;
      if (c == kCan) {
        c = line_.read(kSecondCanMs);  // a lone CAN is noise, and what follows it still counts
        if (c == kCan) return fail(XyStatus::RemoteCancel, false);
        if (c == kReadTimeout) continue;
      }
      if (c == kReadCancelled) return user_abort();
      if (c < 0) return fail(XyStatus::NoResponse, false);
    }
    checksum_ = c == kNak;
    streaming_ = options_.streaming;
    line_.drop_input();  // repeated requests
    return after_start_;
  }

  // NAK (8-bit sum) starts every variant; 'C' only the acknowledged ones and 'G' only the
  // streamed ones, so a receiver that asked for acknowledgements never gets an unanswered stream.
  bool is_start_request(int c) const {
    if (c == kNak) return true;
    return options_.streaming ? c == kStreamRequest : c == kCrcRequest;
  }

  SendState transmit(SendState wait) {
    if (line_.cancel_requested()) return user_abort();
    if (!streaming_) line_.drop_input();  // a stale answer must not count for this frame
    const size_t frame_size = frame_.size();
    put_check();
    line_.write(frame_);
    frame_.resize(frame_size);
    ++attempts_;
    return wait;
  }

  SendState wait_header_ack() {
    if (streaming_) return data_start();  // not acknowledged; the receiver asks for the data next
    switch (last_ = read_answer()) {
      case Answer::Ack: return data_start();
      case Answer::Nak:
      case Answer::Silence:
      case Answer::Garbage: return retry(SendState::SendHeader);
      case Answer::Cancel:
      case Answer::UserCancel:
      case Answer::Closed: break;
    }
    return answer_failure();
  }

  SendState data_start() {
    after_start_ = load_block();
    return status_ == XyStatus::Ok ? SendState::WaitStart : SendState::Done;
  }

  SendState wait_block_ack() {
    switch (last_ = read_answer()) {
      case Answer::Ack: return block_accepted();
      case Answer::Nak:
      case Answer::Silence:
      case Answer::Garbage: return retry(SendState::SendBlock);
      case Answer::Cancel:
      case Answer::UserCancel:
      case Answer::Closed: break;
    }
    return answer_failure();
  }

  // Streamed blocks are not answered; a NAK or CAN CAN already waiting ends the transfer.
  SendState poll_streamed_block() {
    for (;;) {
      const int c = line_.read(0);
      if (c == kReadTimeout) return block_accepted();
      if (c == kReadCancelled) return user_abort();
      if (c == kReadLineClosed) return fail(XyStatus::NoResponse, false);
      if (c == kNak || (c == kCan && line_.second_can())) return fail(XyStatus::RemoteCancel, false);
    }
  }

  SendState block_accepted() {
    offset_ += loaded_;
    progress_.bytes_done(offset_);
    ++block_;
    return load_block();
  }

  SendState send_eot() {
    if (line_.cancel_requested()) return user_abort();
    line_.drop_input();
    line_.put(kEot);
    ++attempts_;
    return SendState::WaitEotAck;
  }

  SendState wait_eot_ack() {
    switch (last_ = read_answer(kAnswerMs)) {
      case Answer::Ack:
        ++files_;
        file_.reset();
        return next_file();
      case Answer::Nak:
      case Answer::Silence:
      case Answer::Garbage: return retry(SendState::SendEot);
      case Answer::Cancel:
      case Answer::UserCancel:
      case Answer::Closed: break;
    }
    return answer_failure();
  }

  // The batch is complete whatever becomes of its closing header; only a cancel counts.
  SendState wait_end_ack() {
    if (streaming_) return SendState::Done;
    switch (read_answer(kAnswerMs)) {
      case Answer::Nak:
      case Answer::Garbage: return attempts_ < kMaxAttempts ? SendState::SendEndHeader : SendState::Done;
      case Answer::UserCancel: return user_abort();
      default: return SendState::Done;
    }
  }

  // --- Answers and failures ----------------------------------------------------------------

  Answer read_answer(int64_t timeout_ms = 0) {
    if (timeout_ms == 0) timeout_ms = first_frame_ ? kFirstAnswerMs : kAnswerMs;
    first_frame_ = false;
    const int c = line_.read(timeout_ms);
    switch (c) {
      case kAck: return Answer::Ack;
      case kNak: return Answer::Nak;
      case kReadTimeout: return Answer::Silence;
      case kReadCancelled: return Answer::UserCancel;
      case kReadLineClosed: return Answer::Closed;
      case kCan:
        if (line_.second_can()) return Answer::Cancel;
        break;
      default: break;
    }
    line_.purge_until_quiet();
    return Answer::Garbage;
  }

  // After an answer that ends the transfer: CAN CAN, the user's cancel, or the line gone.
  SendState answer_failure() {
    if (last_ == Answer::UserCancel) return user_abort();
    return fail(last_ == Answer::Closed ? XyStatus::NoResponse : XyStatus::RemoteCancel, false);
  }

  SendState retry(SendState again) {
    if (attempts_ >= kMaxAttempts) return fail(XyStatus::NoResponse, true);
    return again;
  }

  SendState user_abort() {
    line_.cancel_peer();
    status_ = XyStatus::UserAbort;
    return SendState::Done;
  }

  SendState fail(XyStatus status, bool tell_peer) {
    if (tell_peer) line_.cancel_peer();
    status_ = status;
    return SendState::Done;
  }

  Line& line_;
  TransferProgress& progress_;
  const XyOptions& options_;
  size_t count_;
  const XySourceOpener& open_;

  std::unique_ptr<FileSource> file_;
  size_t index_ = 0;
  uint64_t offset_ = 0;
  size_t loaded_ = 0;
  uint32_t block_ = 0;
  int attempts_ = 0;
  bool checksum_ = false;
  bool streaming_ = false;
  bool first_frame_ = true;
  Answer last_ = Answer::Ack;
  SendState after_start_ = SendState::Done;
  std::vector<uint8_t> frame_;
  XyStatus status_ = XyStatus::Ok;
  uint32_t files_ = 0;
};

}  // namespace

XyResult run_send(Line& line, TransferProgress& progress, const XyOptions& options, size_t count,
                  const XySourceOpener& open) {
  Sender sender(line, progress, options, count, open);
  return sender.run();
}

}  // namespace kivra::xy
