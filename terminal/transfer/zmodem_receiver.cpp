// The ZMODEM receiver; the message sequence is charted in zmodem_receiver.h.
//
// Data is only taken at our own offset: a ZDATA for another offset is answered with ZRPOS and
// its subpackets are skipped, and a ZEOF for another length is ignored (our ZRPOS is on its
// way, or our time-out repeats it). So a file is reported complete only when every byte up to
// the sender's ZEOF has arrived in order with good CRCs.
#include "terminal/transfer/zmodem_receiver.h"

#include <utility>

namespace kivra {

namespace {

using zm::Header;

constexpr int64_t kOverAndOutWaitMs = 2000;

std::string last_component(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ZmodemFileInfo zmodem_parse_file_info(const uint8_t* data, size_t size) {
  ZmodemFileInfo info;
  size_t at = 0;
  while (at < size && data[at] != 0) ++at;
  info.name.assign(reinterpret_cast<const char*>(data), at);
  ++at;
  while (at < size && data[at] == ' ') ++at;
  for (; at < size && data[at] >= '0' && data[at] <= '9'; ++at) {
    const uint64_t digit = data[at] - '0';
    if (info.size > (UINT64_MAX - digit) / 10) {
      info.size = UINT64_MAX;
      break;
    }
    info.size = info.size * 10 + digit;
  }
  return info;
}

ZmodemReceiver::ZmodemReceiver(TransferChannel& channel, TransferProgress& progress, FileSinkFactory& sinks,
                               const ZmodemOptions& options)
    : channel_(channel),
      progress_(progress),
      sinks_(sinks),
      options_(options),
      link_(channel_, options_),
      errors_(link_, result_),
      unwritten_(kWriteBuffer) {}

ZmodemResult ZmodemReceiver::receive() {
  State state = channel_.cancel_requested() ? fail(kZmodemCancelled, false) : State::SendZrinit;
  while (state != State::Done) {
    const State next = step(state);
    if (next != state) wait_until_ = channel_.now_ms() + options_.answer_timeout_ms;
    state = next;
  }
  if (sink_) {
    sink_->close(false);  // an unfinished file is not kept
    sink_.reset();
  }
  if (result_.message.empty()) result_.message = zmodem_status_text(result_.status);
  return result_;
}

ZmodemReceiver::State ZmodemReceiver::step(State state) {
  switch (state) {
    case State::SendZrinit: return send_zrinit();
    case State::WaitFile: return wait_file();
    case State::SendZrpos: return send_zrpos();
    case State::WaitData: return wait_data();
    case State::ReceiveData: return receive_data();
    case State::SendZfin: return send_zfin();
    case State::WaitOverAndOut: return wait_over_and_out();
    case State::Done: break;
  }
  return State::Done;
}

// ---------------------------------------------------------------------------------------------
// Errors

// A wait lasts the answer time-out from when it began: headers it ignores (a ZEOF for another
// length, say) do not extend it, so our request is repeated in time whatever the sender does.
int64_t ZmodemReceiver::time_left() {
  const int64_t left = wait_until_ - channel_.now_ms();
  return left > 0 ? left : 0;
}

ZmodemReceiver::State ZmodemReceiver::on_link_error(int error, State again) {
  return errors_.survive(error) ? again : State::Done;
}

ZmodemReceiver::State ZmodemReceiver::retry(State again) { return errors_.spend() ? again : State::Done; }

ZmodemReceiver::State ZmodemReceiver::fail(int status, bool cancel_peer, std::string message) {
  errors_.fail(status, cancel_peer, std::move(message));
  return State::Done;
}

// ---------------------------------------------------------------------------------------------
// Between files

ZmodemReceiver::State ZmodemReceiver::send_zrinit() {
  uint8_t flags = zm::kCanFdx | zm::kCanOvio | zm::kCanBrk;
  if (options_.crc32) flags |= zm::kCanFc32;
  if (options_.escape_all_control) flags |= zm::kEscCtl;
  const uint16_t buffer = options_.receive_buffer;
  link_.send_hex_header(
      Header::flags(zm::kZrinit, static_cast<uint8_t>(buffer & 0xff), static_cast<uint8_t>(buffer >> 8), 0, flags));
  return State::WaitFile;
}

ZmodemReceiver::State ZmodemReceiver::wait_file() {
  Header h;
  const int type = link_.read_header(h, time_left());
  if (type < 0) return on_link_error(type, State::SendZrinit);
  switch (type) {
    case zm::kZfile: return take_file_info();
    case zm::kZsinit: return take_sender_init();
    case zm::kZfin: return State::SendZfin;
    case zm::kZcommand: return fail(kZmodemCancelled, true);  // we run no commands for the host
    default: return retry(State::SendZrinit);
  }
}

ZmodemReceiver::State ZmodemReceiver::take_file_info() {
  size_t size = 0;
  const int end = link_.read_subpacket(data_.data(), data_.size(), size);
  if (end < 0) return on_link_error(end, State::SendZrinit);
  return open_file(size);
}

// ZSINIT carries the sender's wish for escaped controls (TESCCTL) and its attention string.
// We answer only with hex headers, which need no escaping, and never interrupt the sender, so
// neither matters here; the ZACK lets the sender go on.
ZmodemReceiver::State ZmodemReceiver::take_sender_init() {
  size_t size = 0;
  const int end = link_.read_subpacket(data_.data(), data_.size(), size);
  if (end < 0) return on_link_error(end, State::SendZrinit);
  link_.send_hex_header(Header::at(zm::kZack, 1));
  return State::WaitFile;
}

ZmodemReceiver::State ZmodemReceiver::open_file(size_t info_size) {
  const ZmodemFileInfo info = zmodem_parse_file_info(data_.data(), info_size);
  std::string error;
  sink_ = sinks_.create(info.name, info.size, error);
  if (!sink_) return fail(kZmodemFileIo, true, error);
  const std::string shown = last_component(sink_->path_utf8());
  progress_.file_started(shown.empty() ? info.name : shown, info.size);
  position_ = 0;
  unwritten_size_ = 0;
  return State::SendZrpos;
}

// The data decoded so far goes to the file.
bool ZmodemReceiver::write_out() {
  const size_t size = unwritten_size_;
  unwritten_size_ = 0;
  return size == 0 || sink_->write(unwritten_.data(), size);
}

ZmodemReceiver::State ZmodemReceiver::finish_file() {
  if (!write_out()) return fail(kZmodemFileIo, true);
  const bool kept = sink_->close(true);
  const std::string path = sink_->path_utf8();
  sink_.reset();
  if (!kept) return fail(kZmodemFileIo, true);
  result_.files.push_back(path);
  errors_.refill();
  position_ = 0;
  return State::SendZrinit;
}

// ---------------------------------------------------------------------------------------------
// One file's data

ZmodemReceiver::State ZmodemReceiver::send_zrpos() {
  link_.send_hex_header(Header::at(zm::kZrpos, position_));
  recovering_ = true;
  return State::WaitData;
}

ZmodemReceiver::State ZmodemReceiver::wait_data() {
  Header h;
  const size_t garbage_limit = recovering_ ? zm::kGarbageLimitInData : zm::kGarbageLimit;
  const int type = link_.read_header(h, time_left(), garbage_limit);
  if (type < 0) return on_link_error(type, State::SendZrpos);
  const bool at_our_offset = h.position() == static_cast<uint32_t>(position_);
  switch (type) {
    case zm::kZdata:
      if (!at_our_offset) return retry(State::SendZrpos);  // its data is skipped
      recovering_ = false;
      return State::ReceiveData;
    case zm::kZeof:
      return at_our_offset ? finish_file() : State::WaitData;
    case zm::kZcommand:
      return fail(kZmodemCancelled, true);
    default:
      return retry(State::SendZrpos);
  }
}

ZmodemReceiver::State ZmodemReceiver::receive_data() {
  for (;;) {
    if (unwritten_.size() - unwritten_size_ < zm::kMaxSubpacket && !write_out()) return fail(kZmodemFileIo, true);
    size_t size = 0;
    // A damaged subpacket leaves its bytes past unwritten_size_, where the next one overwrites them.
    const int end = link_.read_subpacket(unwritten_.data() + unwritten_size_, zm::kMaxSubpacket, size);
    if (end < 0) return on_link_error(end, State::SendZrpos);
    unwritten_size_ += size;
    position_ += size;
    errors_.refill();
    progress_.bytes_done(position_);
    if (end == zm::kZcrcq || end == zm::kZcrcw) link_.send_hex_header(Header::at(zm::kZack, position_));
    if (end == zm::kZcrce || end == zm::kZcrcw) return State::WaitData;
  }
}

// ---------------------------------------------------------------------------------------------
// Session end

ZmodemReceiver::State ZmodemReceiver::send_zfin() {
  link_.send_hex_header(Header::flags(zm::kZfin, 0, 0, 0, 0));
  return State::WaitOverAndOut;
}

// The sender's "OO", awaited briefly: the session is over in any case. A repeated ZFIN (ours
// was lost) is answered again.
ZmodemReceiver::State ZmodemReceiver::wait_over_and_out() {
  const int64_t start = channel_.now_ms();
  int o_count = 0;
  for (;;) {
    const int64_t left = kOverAndOutWaitMs - (channel_.now_ms() - start);
    if (left <= 0) return State::Done;
    const int c = link_.read_byte(left, false);
    if (c == zm::kLinkCancelled || c == zm::kLinkClosed || c == zm::kLinkTimeout) return State::Done;
    if (c == 'O' && ++o_count == 2) return State::Done;
    if (c == zm::kZpad) {
      link_.push_back(zm::kZpad);
      Header h;
      if (link_.read_header(h, left) == zm::kZfin) link_.send_hex_header(Header::flags(zm::kZfin, 0, 0, 0, 0));
    }
  }
}

}  // namespace kivra
