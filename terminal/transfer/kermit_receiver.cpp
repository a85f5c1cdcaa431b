// The Kermit receiver; the message sequence is charted in kermit_receiver.h.
#include "terminal/transfer/kermit_receiver.h"

#include <string>
#include <utility>

namespace kivra {

using kermit::Link;
using kermit::Read;

namespace {

constexpr int64_t kFinishWaitMs = 1000;

std::string last_component(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Hands decoded data to the file.
class SinkWriter final : public kermit::ByteSink {
 public:
  explicit SinkWriter(FileSink& sink) : sink_(sink) {}
  bool put(const uint8_t* data, size_t size) override {
    written += size;
    return sink_.write(data, size);
  }
  uint64_t written = 0;

 private:
  FileSink& sink_;
};

}  // namespace

KermitReceiver::KermitReceiver(TransferChannel& channel, TransferProgress& progress, FileSinkFactory& sinks,
                               const KermitOptions& options)
    : progress_(progress), sinks_(sinks), link_(channel, options) {}

KermitResult KermitReceiver::receive() {
  state_ = State::WaitInit;
  while (state_ != State::Done) {
    const State next = step(state_);
    if (next != state_) tries_ = 0;
    state_ = next;
  }
  if (sink_) {
    sink_->close(false);  // an unfinished file is not kept
    sink_.reset();
  }
  return result_;
}

KermitReceiver::State KermitReceiver::step(State state) {
  switch (state) {
    case State::WaitInit: return wait_init();
    case State::WaitFile: return wait_file();
    case State::WaitData: return wait_data();
    case State::WaitFinish: return wait_finish();
    case State::Done: break;
  }
  return State::Done;
}

KermitReceiver::State KermitReceiver::fail(KermitStatus status, std::string message) {
  result_.status = status;
  result_.message = std::move(message);
  return State::Done;
}

// A packet was taken: the next one is expected, with fresh tries.
void KermitReceiver::advance() {
  seq_ = Link::next(seq_);
  tries_ = 0;
  old_tries_ = 0;
}

void KermitReceiver::ack(unsigned seq, int check) { link_.send('Y', seq, nullptr, 0, check); }

void KermitReceiver::send_parameters_ack(int check) {
  uint8_t init[kermit::kSendInitSize];
  const size_t size = kermit::build_send_init(local_, init);
  link_.send('Y', Link::previous(seq_), init, size, check);
}

bool KermitReceiver::next_packet(int check) {
  const Read read = link_.read(check);
  if (read == Read::Packet) {
    if (link_.packet().type() != 'E') return true;
    fail(KermitStatus::PeerError, link_.packet_text());
    return false;
  }
  if (read == Read::Cancelled) {
    link_.send_abort(seq_);
    fail(KermitStatus::Cancelled);
  } else if (read == Read::Closed) {
    fail(KermitStatus::LineClosed);
  } else if (++tries_ > kKermitMaxTries) {
    fail(KermitStatus::TooManyTries);
  } else {
    link_.send('N', seq_, nullptr, 0, check);
  }
  return false;
}

// After a wait that brought no packet to use: the same wait again, unless the transfer ended.
KermitReceiver::State KermitReceiver::after_wait() const { return result_.ok() ? state_ : State::Done; }

KermitReceiver::State KermitReceiver::out_of_place() {
  if (++tries_ > kKermitMaxTries) return fail(KermitStatus::TooManyTries);
  link_.send('N', seq_, nullptr, 0);
  return state_;
}

// The sender did not get our ACK for the packet before, and sent it again.
KermitReceiver::State KermitReceiver::repeat_ack(bool with_parameters) {
  if (++old_tries_ > kKermitMaxTries) return fail(KermitStatus::TooManyTries);
  if (with_parameters) {
    send_parameters_ack(1);
  } else {
    ack(Link::previous(seq_));
  }
  return state_;
}

// ---------------------------------------------------------------------------------------------
// The session's start and end

KermitReceiver::State KermitReceiver::wait_init() {
  if (!next_packet(1)) return after_wait();
  const kermit::PacketParser& p = link_.packet();
  if (p.type() != 'S') return out_of_place();
  return take_send_init();
}

KermitReceiver::State KermitReceiver::take_send_init() {
  const kermit::PacketParser& p = link_.packet();
  const kermit::PeerInit peer = kermit::parse_send_init(p.data(), p.size());
  local_ = link_.local_init(kermit::answer_check(peer.check));
  local_.long_packets = local_.long_packets && peer.long_packets;
  if (peer.rept != 0) local_.rept = peer.rept;
  link_.agreement() = kermit::agree(local_, link_.options().send_size, peer);
  seq_ = p.seq();
  advance();
  send_parameters_ack(1);
  return State::WaitFile;
}

// After the B: the sender may end a server's session with G "F" at once. Whatever comes, or
// nothing, every file is complete by now, so the wait is short: a peer that simply ends (as
// C-Kermit and G-Kermit do) must not hold the dialog open for its whole time-out.
KermitReceiver::State KermitReceiver::wait_finish() {
  const Read read = link_.read(1, kFinishWaitMs);
  if (read != Read::Packet && read != Read::Bad) return State::Done;
  const kermit::PacketParser& p = link_.packet();
  if (read == Read::Packet && p.type() == 'G') {
    ack(p.seq(), 1);
    return State::Done;
  }
  if (read == Read::Packet && p.type() == 'B') ack(p.seq());  // our ACK of the B was lost
  return ++tries_ > kKermitMaxTries ? State::Done : State::WaitFinish;
}

// ---------------------------------------------------------------------------------------------
// Files

KermitReceiver::State KermitReceiver::wait_file() {
  if (!next_packet()) return after_wait();
  const kermit::PacketParser& p = link_.packet();
  const bool current = p.seq() == seq_;
  const bool before = p.seq() == Link::previous(seq_);
  if (current && p.type() == 'F') return open_file();
  if (current && p.type() == 'B') {
    ack(seq_);
    return State::WaitFinish;
  }
  if (before && p.type() == 'S') return repeat_ack(true);
  if (before && p.type() == 'Z') return repeat_ack(false);
  return out_of_place();
}

KermitReceiver::State KermitReceiver::open_file() {
  const std::string name = link_.packet_text();
  std::string error;
  sink_ = sinks_.create(name, 0, error);
  if (!sink_) {
    link_.send_text('E', seq_, kKermitCannotWriteText);
    return fail(KermitStatus::CannotWrite, kKermitCannotWriteText);
  }
  const std::string shown = last_component(sink_->path_utf8());
  progress_.file_started(shown.empty() ? name : shown, 0);
  ack(seq_);
  advance();
  return State::WaitData;
}

KermitReceiver::State KermitReceiver::wait_data() {
  if (!next_packet()) return after_wait();
  const kermit::PacketParser& p = link_.packet();
  const bool current = p.seq() == seq_;
  const bool before = p.seq() == Link::previous(seq_);
  if (current && p.type() == 'D') return take_data();
  if (current && p.type() == 'Z') return end_of_file();
  if (before && (p.type() == 'D' || p.type() == 'F')) return repeat_ack(false);
  return out_of_place();
}

KermitReceiver::State KermitReceiver::take_data() {
  const kermit::PacketParser& p = link_.packet();
  SinkWriter writer(*sink_);
  const bool written = kermit::decode_field(p.data(), p.size(), link_.agreement().prefixes, writer);
  if (!written) {
    link_.send_text('E', seq_, "Write Error D");
    return fail(KermitStatus::CannotWrite, kKermitCannotWriteText);
  }
  total_ += writer.written;
  progress_.status_text("Bytes received " + std::to_string(total_));
  ack(seq_);
  advance();
  return State::WaitData;
}

// Z with the data "D" is the sender's discard: the file is incomplete and not kept.
KermitReceiver::State KermitReceiver::end_of_file() {
  const kermit::PacketParser& p = link_.packet();
  const bool discard = p.size() >= 1 && p.data()[0] == 'D';
  const std::string path = sink_->path_utf8();
  const bool kept = sink_->close(!discard);
  sink_.reset();
  if (!discard && !kept) {
    link_.send_text('E', seq_, "Write Error Z");
    return fail(KermitStatus::CannotWrite, kKermitCannotWriteText);
  }
  if (!discard) result_.files.push_back(path);
  ack(seq_);
  advance();
  return State::WaitFile;
}

}  // namespace kivra
