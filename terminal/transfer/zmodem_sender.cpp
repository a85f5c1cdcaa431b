// The ZMODEM sender; the message sequence is charted in zmodem_sender.h.
//
// Frames follow the receiver's ZRINIT: with no buffer limit and CANOVIO the whole file is one
// frame of ZCRCG subpackets closed by a ZCRCW; with a buffer size each frame holds at most that
// many bytes; without either every subpacket waits for its ZACK. Subpackets carry up to 8 KiB
// (as much as the receiver's buffer allows), 1 KiB once the line has lost one in this file;
// each is encoded into one buffer and handed to the line in one write. Between subpackets the sender
// looks at what the receiver has sent without waiting, so a ZRPOS or a cancel ends the frame.
#include "terminal/transfer/zmodem_sender.h"

#include <algorithm>
#include <cstdio>

namespace kivra {

namespace {

using zm::Header;

constexpr int64_t kDrainPollMs = 1;  // how often the port's queue is looked at while it drains
constexpr int kInterruptLimit = 100;  // stray bytes count 2 each; past this the frame ends
constexpr uint8_t kDle = 16;
constexpr int kDrainStalled = -50;  // the line took nothing for the inactivity limit

// The ZFILE subpacket: the name, NUL, the size in decimal, NUL.
size_t file_info(const std::string& name, uint64_t size, uint8_t* out, size_t capacity) {
  char digits[24];
  const int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(size));
  const size_t digit_count = n > 0 ? static_cast<size_t>(n) : 0;
  const size_t name_size = std::min(name.size(), capacity - digit_count - 2);
  size_t at = 0;
  for (size_t i = 0; i < name_size; ++i) out[at++] = static_cast<uint8_t>(name[i]);
  out[at++] = 0;
  for (size_t i = 0; i < digit_count; ++i) out[at++] = static_cast<uint8_t>(digits[i]);
  out[at++] = 0;
  return at;
}

}  // namespace

ZmodemSender::ZmodemSender(TransferChannel& channel, TransferProgress& progress, const ZmodemOptions& options)
    : channel_(channel), progress_(progress), options_(options), link_(channel_, options_), errors_(link_, result_) {}

ZmodemResult ZmodemSender::send(const std::vector<FileSource*>& files) {
  files_ = &files;
  if (files.empty()) progress_.status_text("<none>");
  State state = channel_.cancel_requested() ? fail(kZmodemCancelled, false) : State::SendZrqinit;
  while (state != State::Done) {
    const State next = step(state);
    if (next != state) wait_until_ = channel_.now_ms() + options_.answer_timeout_ms;
    state = next;
  }
  if (result_.message.empty()) result_.message = zmodem_status_text(result_.status);
  return result_;
}

ZmodemSender::State ZmodemSender::step(State state) {
  switch (state) {
    case State::SendZrqinit: return send_zrqinit();
    case State::WaitZrinit: return wait_zrinit();
    case State::NextFile: return next_file();
    case State::SendZfile: return send_zfile();
    case State::WaitZfileAnswer: return wait_zfile_answer();
    case State::SendData: return send_data();
    case State::WaitDataAnswer: return wait_data_answer();
    case State::SendZeof: return send_zeof();
    case State::WaitZeofAnswer: return wait_zeof_answer();
    case State::SendZfin: return send_zfin();
    case State::WaitZfinAnswer: return wait_zfin_answer();
    case State::SendOverAndOut: return send_over_and_out();
    case State::Done: break;
  }
  return State::Done;
}

// ---------------------------------------------------------------------------------------------
// Errors and waits

// A wait lasts the answer time-out from when it began: headers it ignores do not extend it.
int ZmodemSender::read_header(Header& header) {
  const int64_t left = wait_until_ - channel_.now_ms();
  return link_.read_header(header, left > 0 ? left : 0);
}

ZmodemSender::State ZmodemSender::on_link_error(int error, State on_timeout, State on_bad) {
  if (!errors_.survive(error)) return State::Done;
  return error == zm::kLinkTimeout ? on_timeout : on_bad;
}

ZmodemSender::State ZmodemSender::retry(State again) { return errors_.spend() ? again : State::Done; }

ZmodemSender::State ZmodemSender::fail(int status, bool cancel_peer) {
  errors_.fail(status, cancel_peer);
  return State::Done;
}

// ---------------------------------------------------------------------------------------------
// Session start and end

ZmodemSender::State ZmodemSender::send_zrqinit() {
  link_.send_hex_header(Header::flags(zm::kZrqinit, 0, 0, 0, 0));
  return State::WaitZrinit;
}

ZmodemSender::State ZmodemSender::wait_zrinit() {
  Header h;
  const int type = read_header(h);
  if (type < 0) return on_link_error(type, State::SendZrqinit, State::WaitZrinit);
  if (type != zm::kZrinit) return retry(State::WaitZrinit);
  receiver_buffer_ = static_cast<uint16_t>(h.f[0] | h.f[1] << 8);
  receiver_flags_ = h.f[3];
  link_.set_tx_crc32(options_.crc32 && (receiver_flags_ & zm::kCanFc32));
  if (receiver_flags_ & zm::kEscCtl) link_.set_escape_all(true);
  errors_.refill();
  index_ = 0;
  return State::NextFile;
}

ZmodemSender::State ZmodemSender::send_zfin() {
  link_.send_hex_header(Header::flags(zm::kZfin, 0, 0, 0, 0));
  return State::WaitZfinAnswer;
}

ZmodemSender::State ZmodemSender::wait_zfin_answer() {
  Header h;
  const int type = read_header(h);
  if (type < 0) return on_link_error(type, State::SendZfin, State::SendZfin);
  if (type != zm::kZfin) return retry(State::SendZfin);
  return State::SendOverAndOut;
}

ZmodemSender::State ZmodemSender::send_over_and_out() {
  static constexpr uint8_t kOverAndOut[] = {'O', 'O'};
  link_.send_raw(kOverAndOut, sizeof kOverAndOut);
  return State::Done;
}

// ---------------------------------------------------------------------------------------------
// One file: announcing it

ZmodemSender::State ZmodemSender::next_file() {
  if (index_ >= files_->size()) return State::SendZfin;
  file_ = (*files_)[index_];
  size_ = file_->size();
  position_ = 0;
  receiver_at_ = 0;
  recovery_ = false;
  line_damaged_ = false;
  zrinit_passed_ = false;
  progress_.file_started(file_->name_utf8(), size_);
  if (files_->size() >= 2) {
    char text[48];
    std::snprintf(text, sizeof text, "%zu of %zu", index_ + 1, files_->size());
    progress_.status_text(text);
  }
  return State::SendZfile;
}

ZmodemSender::State ZmodemSender::send_zfile() {
  const size_t n = file_info(file_->name_utf8(), size_, chunk_.data(), chunk_.size());
  link_.send_binary_header(Header::flags(zm::kZfile, 0, 0, 0, 0));
  link_.send_subpacket(chunk_.data(), n, zm::kZcrcw);
  return State::WaitZfileAnswer;
}

ZmodemSender::State ZmodemSender::wait_zfile_answer() {
  Header h;
  const int type = read_header(h);
  if (type < 0) return on_link_error(type, State::SendZfile, State::SendZfile);
  switch (type) {
    case zm::kZrpos:
      position_ = std::min<uint64_t>(h.position(), size_);
      return position_ >= size_ ? State::SendZeof : State::SendData;
    case zm::kZskip:
      return file_done(true);
    case zm::kZrinit:
      // A receiver that announced itself before our ZRQINIT answers that too. Sending the
      // ZFILE again for it would bring a second ZRPOS once the data is under way, which
      // would look like a damaged line.
      if (!zrinit_passed_) {
        zrinit_passed_ = true;
        return State::WaitZfileAnswer;
      }
      return retry(State::SendZfile);
    default:
      return retry(State::SendZfile);
  }
}

ZmodemSender::State ZmodemSender::file_done(bool skipped) {
  (skipped ? result_.skipped : result_.files).push_back(file_->name_utf8());
  errors_.refill();
  ++index_;
  return State::NextFile;
}

// ---------------------------------------------------------------------------------------------
// One file: data

size_t ZmodemSender::next_chunk_size() const {
  // The largest subpacket the receiver takes, until the line has damaged one: from then on a
  // lost subpacket costs 1 KiB to send again.
  uint64_t n = std::min<uint64_t>(line_damaged_ ? zm::kRecoveryChunk : zm::kSendChunk, size_ - position_);
  if (receiver_buffer_ != 0) n = std::min<uint64_t>(n, receiver_buffer_ - sent_in_frame_);
  return static_cast<size_t>(n);
}

uint8_t ZmodemSender::frame_end_for_chunk() const {
  const bool window_full = receiver_buffer_ != 0 && sent_in_frame_ >= receiver_buffer_;
  const bool no_overlap = receiver_buffer_ == 0 && !(receiver_flags_ & zm::kCanOvio);
  if (recovery_ || window_full || no_overlap || position_ >= size_) return zm::kZcrcw;
  return zm::kZcrcg;
}

ZmodemSender::State ZmodemSender::send_data() {
  if (position_ >= size_) return State::SendZeof;
  link_.send_binary_header(Header::at(zm::kZdata, position_));
  sent_in_frame_ = 0;
  interrupt_score_ = 0;
  for (;;) {
    if (channel_.cancel_requested()) return fail(kZmodemCancelled, true);
    const size_t want = next_chunk_size();
    const int64_t got = file_->read_at(position_, chunk_.data(), want);
    if (got <= 0 || static_cast<uint64_t>(got) > want) return fail(kZmodemFileIo, true);
    position_ += static_cast<uint64_t>(got);
    sent_in_frame_ += static_cast<uint64_t>(got);
    const uint8_t end = frame_end_for_chunk();
    link_.send_subpacket(chunk_.data(), static_cast<size_t>(got), end);
    progress_.bytes_done(position_);
    if (end == zm::kZcrcw) return State::WaitDataAnswer;
    const int drained = wait_output_drained();
    if (drained == kDrainStalled) return fail(kZmodemTimeout, true);
    if (drained < 0) return on_link_error(drained, State::WaitDataAnswer, State::WaitDataAnswer);
    if (receiver_interrupts()) {
      link_.send_subpacket(nullptr, 0, zm::kZcrce);
      return State::WaitDataAnswer;
    }
  }
}

// Waits until at most one byte is queued for the line, so that the line never holds more than
// about one subpacket ahead. A byte from the receiver ends the wait (it may be a ZRPOS).
int ZmodemSender::wait_output_drained() {
  size_t pending = channel_.output_pending();
  int64_t since = channel_.now_ms();
  while (pending > 1) {
    const int c = link_.read_byte(kDrainPollMs, false);
    if (c >= 0) {
      link_.push_back(static_cast<uint8_t>(c));
      return 0;
    }
    if (c != zm::kLinkTimeout) return c;
    const size_t now_pending = channel_.output_pending();
    if (now_pending < pending) since = channel_.now_ms();
    pending = now_pending;
    if (channel_.now_ms() - since >= options_.inactivity_limit_ms) return kDrainStalled;
  }
  return 0;
}

// Whether what the receiver sent during the frame asks us to stop: a header start or CAN at
// once, and other stray bytes once there are many.
bool ZmodemSender::receiver_interrupts() {
  for (;;) {
    const int c = link_.poll_byte();
    if (c < 0) return false;
    if (c == zm::kZpad || c == zm::kZdle || c == kDle) {
      link_.push_back(static_cast<uint8_t>(c));
      return true;
    }
    if ((c & 0x7f) == zm::kXon || (c & 0x7f) == zm::kXoff) continue;
    interrupt_score_ += 2;
    if (interrupt_score_ > kInterruptLimit) return true;
  }
}

ZmodemSender::State ZmodemSender::wait_data_answer() {
  Header h;
  const int type = read_header(h);
  if (type < 0) {
    recovery_ = true;  // after a silence, go on one acknowledged subpacket at a time
    line_damaged_ = true;
    return on_link_error(type, State::SendData, State::WaitDataAnswer);
  }
  switch (type) {
    case zm::kZack:
      if (h.position() != static_cast<uint32_t>(position_)) return State::WaitDataAnswer;  // a stale one
      recovery_ = false;
      note_receiver_at(position_);
      return State::SendData;
    case zm::kZrpos: {
      const uint64_t at = zm::unwrap_position(h.position(), position_);
      if (at > size_) return retry(State::WaitDataAnswer);
      note_receiver_at(at);
      position_ = at;
      recovery_ = true;
      line_damaged_ = true;
      return retry(State::SendData);
    }
    case zm::kZrinit:
    case zm::kZskip:
      return fail(kZmodemAbortFromHost, false);
    default:
      return State::WaitDataAnswer;
  }
}

// Errors count since the receiver last got further.
void ZmodemSender::note_receiver_at(uint64_t position) {
  if (position <= receiver_at_) return;
  receiver_at_ = position;
  errors_.refill();
}

ZmodemSender::State ZmodemSender::send_zeof() {
  link_.send_binary_header(Header::at(zm::kZeof, position_));
  return State::WaitZeofAnswer;
}

// ZRINIT says the file is complete. A ZRPOS means the receiver misses data after all.
ZmodemSender::State ZmodemSender::wait_zeof_answer() {
  Header h;
  const int type = read_header(h);
  if (type < 0) return on_link_error(type, State::SendZeof, State::SendZeof);
  switch (type) {
    case zm::kZrinit:
      return file_done(false);
    case zm::kZskip:
      return file_done(true);
    case zm::kZrpos: {
      const uint64_t at = zm::unwrap_position(h.position(), position_);
      if (at > size_) return retry(State::SendZeof);
      position_ = at;
      recovery_ = true;
      line_damaged_ = true;
      return retry(State::SendData);
    }
    default:
      return State::WaitZeofAnswer;
  }
}

}  // namespace kivra
