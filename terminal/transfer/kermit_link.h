// Inside the Kermit engine: one side's end of the link, shared by the sender and the receiver.
// It sends packets as the agreement says and reads them with the parser, within the time-out.
// Not for use outside kermit*.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/transfer/kermit.h"
#include "terminal/transfer/kermit_packet.h"
#include "terminal/transfer/transfer_io.h"

namespace kivra::kermit {

enum class Read { Packet, Timeout, Bad, Cancelled, Closed };

inline constexpr size_t kTextLimit = 255;  // names and messages taken from packets

class Link {
 public:
  Link(TransferChannel& channel, const KermitOptions& options);

  // Padding, then the packet, in one write. `check` 0 means the one agreed.
  void send(uint8_t type, unsigned seq, const uint8_t* data, size_t size, int check = 0);
  // `text` encoded as a data field (file names, error messages), cut to fit one packet.
  void send_text(uint8_t type, unsigned seq, std::string_view text, int check = 0);
  // The next packet, read with block check `check` (0: the one agreed). The time-out (0: the
  // one agreed) counts from the start, and again from each byte once a packet has begun.
  Read read(int check = 0, int64_t timeout_ms = 0);
  const PacketParser& packet() const { return parser_; }
  std::string packet_text() const;  // the packet's data decoded

  // Cancel: the peer gets "Aborted by operator" and what it had sent is dropped.
  void send_abort(unsigned seq);

  Agreement& agreement() { return agreement_; }
  const KermitOptions& options() const { return options_; }
  // What this side announces, before and after the agreement.
  LocalInit local_init(char check) const;
  // The largest data field a packet to the peer can hold.
  size_t data_capacity() const;
  static unsigned next(unsigned seq) { return (seq + 1) & 63u; }
  static unsigned previous(unsigned seq) { return (seq + 63) & 63u; }

 private:
  TransferChannel& channel_;
  KermitOptions options_;
  Agreement agreement_;
  PacketParser parser_;
  // Bytes of a data field taken from the channel in one piece and not yet parsed (those after
  // a MARK inside the field wait here for the next packet).
  std::array<uint8_t, kBufferSize> held_{};
  size_t held_at_ = 0;
  size_t held_end_ = 0;
  std::array<uint8_t, kOutgoingSize> outgoing_{};
};

}  // namespace kivra::kermit
