#include "terminal/connection/telnet/telnet_protocol.h"

#include <algorithm>

namespace kivra {
namespace {

using namespace telnet;

bool is_supported(uint8_t option) {
  return option == kOptionBinary || option == kOptionEcho || option == kOptionSuppressGoAhead ||
         option == kOptionTerminalType;
}

// Commands go out as they are: IAC, verb, option. Never doubled, never NUL-padded.
void reply(std::vector<uint8_t>& replies, uint8_t verb, uint8_t option) {
  replies.push_back(kIac);
  replies.push_back(verb);
  replies.push_back(option);
}

}  // namespace

void TelnetProtocol::reset(bool strip_bit_8) {
  strip_bit_8_ = strip_bit_8;
  state_ = State::Data;
  cr_seen_ = false;
  remote_binary_agreed_ = false;
  remote_.fill(false);
  local_.fill(false);
  if (!strip_bit_8) {
    remote_[kOptionBinary] = true;
    local_[kOptionBinary] = true;
  }
  sb_option_ = 0;
  sb_first_ = -1;
}

void TelnetProtocol::set_terminal_type(std::string_view name) {
  terminal_type_.assign(name.substr(0, kTerminalTypeMax));
}

TelnetProtocol::Received TelnetProtocol::receive(std::span<const uint8_t> in, std::span<uint8_t> data,
                                                 bool transfer_running, std::vector<uint8_t>& replies) {
  Received result;
  for (; result.consumed < in.size() && result.produced < data.size(); ++result.consumed) {
    const uint8_t byte = in[result.consumed];
    uint8_t out = 0;
    switch (state_) {
      case State::Data:
        if (byte == kIac) {
          state_ = State::Iac;
        } else if (data_byte(byte, transfer_running, out)) {
          data[result.produced++] = out;
        }
        break;
      case State::Iac:
        if (byte == kIac) {
          // An escaped 255 is data; it is not NUL, so it only ends a pending CR.
          cr_seen_ = false;
          data[result.produced++] = masks_data(transfer_running) ? 0x7F : 0xFF;
          state_ = State::Data;
        } else {
          command(byte);
        }
        break;
      case State::Will:
      case State::Wont:
      case State::Do:
      case State::Dont:
        negotiate(state_, byte, replies);
        state_ = State::Data;
        break;
      case State::SbOption:
        sb_option_ = byte;
        sb_first_ = -1;
        state_ = State::SbData;
        break;
      case State::SbData:
        if (byte == kIac) {
          state_ = State::SbIac;
        } else {
          subnegotiation_byte(byte);
        }
        break;
      case State::SbIac:
        if (byte == kSe) {
          end_subnegotiation(replies);
          state_ = State::Data;
        } else if (byte == kIac) {
          subnegotiation_byte(byte);
          state_ = State::SbData;
        } else {
          // RFC 855 allows nothing but IAC SE or IAC IAC here. Give up on the broken
          // subnegotiation and take the byte as the command it introduces.
          command(byte);
        }
        break;
    }
  }
  return result;
}

// Mask, then the CR NUL rule. False when the byte is dropped.
bool TelnetProtocol::data_byte(uint8_t byte, bool transfer_running, uint8_t& out) {
  out = masks_data(transfer_running) ? static_cast<uint8_t>(byte & 0x7F) : byte;
  const bool after_cr = cr_seen_;
  cr_seen_ = out == kCr;
  return !(after_cr && out == kNul && !remote_binary_agreed_);
}

// The byte after IAC (other than IAC): a verb that takes an option, the start of a
// subnegotiation, or a command without meaning for this client (NOP, DM, GA, ...).
void TelnetProtocol::command(uint8_t byte) {
  switch (byte) {
    case kWill: state_ = State::Will; return;
    case kWont: state_ = State::Wont; return;
    case kDo: state_ = State::Do; return;
    case kDont: state_ = State::Dont; return;
    case kSb: state_ = State::SbOption; return;
    case kSe:
      // IAC SE outside a subnegotiation ends nothing.
      state_ = State::Data;
      return;
    default:
      state_ = State::Data;
      return;
  }
}

void TelnetProtocol::negotiate(State verb, uint8_t option, std::vector<uint8_t>& replies) {
  switch (verb) {
    case State::Will: on_will(option, replies); return;
    case State::Wont: on_wont(option, replies); return;
    case State::Do: on_do(option, replies); return;
    case State::Dont: on_dont(option, replies); return;
    default: return;
  }
}

void TelnetProtocol::on_will(uint8_t option, std::vector<uint8_t>& replies) {
  if (!is_supported(option)) {
    reply(replies, kDont, option);
    return;
  }
  if (remote_[option]) return;
  remote_[option] = true;
  if (option == kOptionBinary) remote_binary_agreed_ = true;
  reply(replies, kDo, option);
}

void TelnetProtocol::on_wont(uint8_t option, std::vector<uint8_t>& replies) {
  if (option >= kOptionCount) {
    reply(replies, kDont, option);
    return;
  }
  if (!remote_[option]) return;
  remote_[option] = false;
  if (option == kOptionBinary) remote_binary_agreed_ = false;
  reply(replies, kDont, option);
}

void TelnetProtocol::on_do(uint8_t option, std::vector<uint8_t>& replies) {
  if (!is_supported(option)) {
    reply(replies, kWont, option);
    return;
  }
  if (local_[option]) return;
  local_[option] = true;
  reply(replies, kWill, option);
}

void TelnetProtocol::on_dont(uint8_t option, std::vector<uint8_t>& replies) {
  if (option >= kOptionCount) {
    reply(replies, kWont, option);
    return;
  }
  if (!local_[option]) return;
  local_[option] = false;
  reply(replies, kWont, option);
}

void TelnetProtocol::subnegotiation_byte(uint8_t byte) {
  if (sb_first_ < 0) sb_first_ = byte;
}

// IAC SB TERMINAL-TYPE SEND IAC SE, once we have agreed to the option, gets the name.
void TelnetProtocol::end_subnegotiation(std::vector<uint8_t>& replies) const {
  if (sb_option_ != kOptionTerminalType || sb_first_ != kTerminalTypeSend || !local_[kOptionTerminalType]) return;
  replies.push_back(kIac);
  replies.push_back(kSb);
  replies.push_back(kOptionTerminalType);
  replies.push_back(kTerminalTypeIs);
  for (const char c : terminal_type_) {
    const auto byte = static_cast<uint8_t>(c);
    replies.push_back(byte);
    if (byte == kIac) replies.push_back(kIac);
  }
  replies.push_back(kIac);
  replies.push_back(kSe);
}

void TelnetProtocol::encode(std::span<const uint8_t> in, std::vector<uint8_t>& out) const {
  for (const uint8_t byte : in) {
    out.push_back(byte);
    if (byte == kIac) {
      out.push_back(kIac);
    } else if (byte == kCr && send_nul_) {
      out.push_back(kNul);
    }
  }
}

}  // namespace kivra
