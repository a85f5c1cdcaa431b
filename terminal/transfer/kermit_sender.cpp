// The Kermit sender; the message sequence is charted in kermit_sender.h.
#include "terminal/transfer/kermit_sender.h"

#include <utility>

namespace kivra {

using kermit::Link;
using kermit::Read;

KermitSender::KermitSender(TransferChannel& channel, TransferProgress& progress, const KermitOptions& options)
    : progress_(progress), link_(channel, options) {}

// Runs the states until one returns Done, which happens after the closing G or on any failure.
// index_, seq_ and result_ are not reset here, so the object serves a single call. With an empty
// list the session still opens and closes: S is followed directly by B.
KermitResult KermitSender::send(const std::vector<FileSource*>& files) {
  files_ = &files;
  State state = State::SendInit;
  while (state != State::Done) state = step(state);
  return result_;
}

KermitSender::State KermitSender::step(State state) {
  switch (state) {
    case State::SendInit: return send_init();
    case State::SendFile: return send_file();
    case State::SendData: return send_data();
    case State::SendEof: return send_eof();
    case State::SendBreak: return send_break();
    case State::Finish: return finish();
    case State::Done: break;
  }
  return State::Done;
}

// Returning Done lets a state end the transfer with one statement. exchange() and fill_field()
// drop that value and return false, and their callers then return Done themselves.
KermitSender::State KermitSender::fail(KermitStatus status, std::string message) {
  result_.status = status;
  result_.message = std::move(message);
  return State::Done;
}

// Sends the packet with sequence seq_ until the receiver acknowledges it. False when the
// transfer has ended instead (result_ says why).
bool KermitSender::exchange(uint8_t type, const uint8_t* data, size_t size, int check) {
  // The first transmission counts as a try, so the packet goes out at most kKermitMaxTries times.
  for (int tries = 1; tries <= kKermitMaxTries; ++tries) {
    link_.send(type, seq_, data, size, check);
    const Read read = link_.read(check);
    if (read == Read::Cancelled) {
      link_.send_abort(seq_);
      fail(KermitStatus::Cancelled);
      return false;
    }
    if (read == Read::Closed) {
      fail(KermitStatus::LineClosed);
      return false;
    }
    if (read != Read::Packet) continue;
    const kermit::PacketParser& answer = link_.packet();
    if (answer.type() == 'E') {
      fail(KermitStatus::PeerError, link_.packet_text());
      return false;
    }
    // With seq_ at 5, both Y 5 and N 6 confirm the packet. Anything else, such as a late Y 4,
    // falls through and sends 5 again. The answer stays in link_.packet(), where send_init() reads
    // it.
    if ((answer.type() == 'Y' && answer.seq() == seq_) || (answer.type() == 'N' && answer.seq() == Link::next(seq_))) {
      seq_ = Link::next(seq_);
      return true;
    }
  }
  fail(KermitStatus::TooManyTries);
  return false;
}

KermitSender::State KermitSender::send_init() {
  const kermit::LocalInit local = link_.local_init('3');
  uint8_t init[kermit::kSendInitSize];
  const size_t size = kermit::build_send_init(local, init);
  // Block check 1 is forced because nothing has been agreed yet.
  if (!exchange('S', init, size, 1)) return State::Done;
  // Only a Y carries the receiver's parameters; an N for 1 leaves every default.
  const kermit::PacketParser& ack = link_.packet();
  const kermit::PeerInit peer =
      ack.type() == 'Y' ? kermit::parse_send_init(ack.data(), ack.size()) : kermit::PeerInit{};
  // This must come before the F packet: the data capacity and the prefixes used from there on come
  // from the agreement.
  link_.agreement() = kermit::agree(local, link_.options().send_size, peer);
  return next_file();
}

KermitSender::State KermitSender::next_file() {
  if (index_ >= files_->size()) return State::SendBreak;
  file_ = (*files_)[index_++];
  read_at_ = acked_ = in_field_ = 0;
  raw_begin_ = raw_end_ = 0;
  read_failed_ = false;
  return State::SendFile;
}

KermitSender::State KermitSender::send_file() {
  const std::string name = file_->name_utf8();
  progress_.file_started(name, file_->size());
  uint8_t field[kermit::kBufferSize];
  size_t written = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const kermit::Prefixes& prefixes = link_.agreement().prefixes;
  size_t taken = kermit::encode_field(bytes, name.size(), prefixes, field, link_.data_capacity(), written);
  if (taken < name.size()) {
    // A name longer than a packet is cut where a character begins.
    while (taken > 0 && (bytes[taken] & 0xC0) == 0x80) --taken;
    // Encoded again from the start, because the first pass left the dropped bytes in the field and
    // in `written`.
    kermit::encode_field(bytes, taken, prefixes, field, link_.data_capacity(), written);
  }
  if (!exchange('F', field, written)) return State::Done;
  // The first field is read before a state is chosen, so an empty file goes from F straight to Z
  // without a D packet.
  if (!fill_field()) return State::Done;
  return field_size_ == 0 ? State::SendEof : State::SendData;
}

// The next data field from the file into field_; an empty field is the end of the file.
bool KermitSender::fill_field() {
  const size_t capacity = link_.data_capacity();
  field_size_ = 0;
  in_field_ = 0;
  while (field_size_ < capacity) {
    // Bytes left in raw_ by the previous field are used up before the file is read again, so one
    // read can serve several packets.
    if (raw_begin_ == raw_end_) {
      const int64_t got = file_->read_at(read_at_, raw_.data(), raw_.size());
      if (got < 0) {
        // The E makes the receiver discard its partial file; a Z here would have it keep a
        // truncated one.
        link_.send_text('E', seq_, kKermitCannotReadText);
        fail(KermitStatus::CannotRead, kKermitCannotReadText);
        return false;
      }
      // Data already in the field still goes out as a short last packet; the next call then finds
      // nothing and reports the end.
      if (got == 0) break;
      raw_begin_ = 0;
      raw_end_ = static_cast<size_t>(got);
      read_at_ += static_cast<uint64_t>(got);
    }
    size_t written = 0;
    const size_t taken = kermit::encode_field(raw_.data() + raw_begin_, raw_end_ - raw_begin_, link_.agreement().prefixes,
                                              field_.data() + field_size_, capacity - field_size_, written);
    // The next encoding does not fit in the room left. A prefixed sequence is never split between
    // packets, so its bytes wait in raw_ for the next field.
    if (taken == 0) break;
    raw_begin_ += taken;
    field_size_ += written;
    in_field_ += taken;
  }
  return true;
}

KermitSender::State KermitSender::send_data() {
  if (!exchange('D', field_.data(), field_size_)) return State::Done;
  // Progress counts file bytes, not encoded ones, and only once acknowledged. It has to be added
  // before fill_field() clears in_field_.
  acked_ += in_field_;
  progress_.bytes_done(acked_);
  if (!fill_field()) return State::Done;
  return field_size_ == 0 ? State::SendEof : State::SendData;
}

KermitSender::State KermitSender::send_eof() {
  if (!exchange('Z', nullptr, 0)) return State::Done;
  // A file is listed only after its Z is acknowledged, so a transfer that fails later still
  // reports the files completed before.
  result_.files.push_back(file_->name_utf8());
  return next_file();
}

KermitSender::State KermitSender::send_break() {
  if (!exchange('B', nullptr, 0)) return State::Done;
  return State::Finish;
}

KermitSender::State KermitSender::finish() {
  const uint8_t finish_command = 'F';
  // exchange() has already moved seq_ past the B. The result stands whatever becomes of this
  // packet.
  link_.send('G', seq_, &finish_command, 1, 1);
  return State::Done;
}

}  // namespace kivra
