// The Telnet layer as a byte-in, byte-out machine (RFC 854, 855): received bytes become data
// bytes plus reply bytes for the server, outgoing data is escaped for the wire. No sockets, no
// threads, no clock; TelnetClient puts it between the socket and the terminal.
//
// Kivra never proposes an option, it only answers. It agrees to BINARY (RFC 856), ECHO
// (RFC 857), SUPPRESS-GO-AHEAD (RFC 858) and TERMINAL-TYPE (RFC 1091), and refuses every other
// option:
//
//   server                         Kivra
//   IAC DO TERMINAL-TYPE     ->
//                            <-    IAC WILL TERMINAL-TYPE
//   IAC SB 24 SEND IAC SE    ->
//                            <-    IAC SB 24 IS "WYSE-50" IAC SE   (every time it is asked)
//   IAC DO 31                ->
//                            <-    IAC WONT 31
//   IAC WILL 1               ->
//                            <-    IAC DO 1                        (once; a repeat gets nothing)
//
// Without "Strip bit 8" BINARY is taken as on in both directions from the start, so DO and
// WILL BINARY get no answer. Outside transfers, received data bytes are masked to 7 bits when
// "Strip bit 8" is on or the server's BINARY is off.
//
// Received CR NUL becomes CR (RFC 854), unless the server's BINARY was agreed in an exchange
// (its WILL answered by our DO): a binary stream keeps its NULs. Subnegotiations of options
// other than TERMINAL-TYPE are swallowed up to IAC SE and never reach the screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivra {

namespace telnet {
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kBrk = 243;
inline constexpr uint8_t kDm = 242;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kOptionBinary = 0;
inline constexpr uint8_t kOptionEcho = 1;
inline constexpr uint8_t kOptionSuppressGoAhead = 3;
inline constexpr uint8_t kOptionTerminalType = 24;

inline constexpr uint8_t kTerminalTypeIs = 0;
inline constexpr uint8_t kTerminalTypeSend = 1;

inline constexpr uint8_t kCr = 13;
inline constexpr uint8_t kNul = 0;

// Options 0..24 have a state in the option tables; higher ones are always refused.
inline constexpr size_t kOptionCount = 25;
// The terminal-type name is cut to this many bytes.
inline constexpr size_t kTerminalTypeMax = 31;
}  // namespace telnet

class TelnetProtocol {
 public:
  struct Received {
    size_t consumed = 0;  // input bytes taken
    size_t produced = 0;  // data bytes written
  };

  TelnetProtocol() { reset(false); }

  // A new connection: parser in the data state, option tables cleared, then BINARY both
  // ways unless `strip_bit_8`.
  void reset(bool strip_bit_8);
  // A NUL goes out after every CR (the session's SendNUL).
  void set_send_nul(bool on) { send_nul_ = on; }
  // The name answered to the server's terminal-type question; cut to 31 bytes.
  void set_terminal_type(std::string_view name);

  // Parses received bytes. Data bytes go to `data`; a data byte never comes from more than
  // one input byte, so `data` as long as `in` takes everything, and otherwise parsing stops
  // when `data` is full. Replies for the server are appended to `replies`, ready for the wire.
  // During a transfer (`transfer_running`) data bytes are never masked.
  Received receive(std::span<const uint8_t> in, std::span<uint8_t> data, bool transfer_running,
                   std::vector<uint8_t>& replies);

  // Appends `in` escaped for the wire to `out`: IAC doubled, NUL after CR with SendNUL. At
  // most 2 x in.size() bytes.
  void encode(std::span<const uint8_t> in, std::vector<uint8_t>& out) const;

  // Option states, for the connection and for tests. Options past 24 are always off.
  bool remote_enabled(uint8_t option) const { return option < telnet::kOptionCount && remote_[option]; }
  bool local_enabled(uint8_t option) const { return option < telnet::kOptionCount && local_[option]; }

 private:
  enum class State : uint8_t { Data, Iac, Will, Wont, Do, Dont, SbOption, SbData, SbIac };

  bool data_byte(uint8_t byte, bool transfer_running, uint8_t& out);
  void command(uint8_t byte);
  void negotiate(State verb, uint8_t option, std::vector<uint8_t>& replies);
  void on_will(uint8_t option, std::vector<uint8_t>& replies);
  void on_wont(uint8_t option, std::vector<uint8_t>& replies);
  void on_do(uint8_t option, std::vector<uint8_t>& replies);
  void on_dont(uint8_t option, std::vector<uint8_t>& replies);
  void subnegotiation_byte(uint8_t byte);
  void end_subnegotiation(std::vector<uint8_t>& replies) const;

  bool masks_data(bool transfer_running) const {
    return !transfer_running && (!remote_[telnet::kOptionBinary] || strip_bit_8_);
  }

  State state_ = State::Data;
  bool strip_bit_8_ = false;
  bool send_nul_ = false;
  bool cr_seen_ = false;
  // The server's BINARY was agreed by its WILL and our DO, not only assumed at the start.
  bool remote_binary_agreed_ = false;
  std::array<bool, telnet::kOptionCount> remote_{};
  std::array<bool, telnet::kOptionCount> local_{};
  // The subnegotiation being read: its option and first payload byte. Nothing else of it is
  // kept, so a subnegotiation of any length costs no memory.
  uint8_t sb_option_ = 0;
  int sb_first_ = -1;
  std::string terminal_type_;
};

}  // namespace kivra
