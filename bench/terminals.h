// The two terminals the benchmark feeds, with no window: Kivra's (a context without a canvas,
// the family's hooks, and the receive path's budgeted UM_DATA_ARRIVED turns reading the stream
// in device-sized chunks), and libvterm's (its screen layer, fed in the same chunks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/session_settings.h"
#include "terminal/receive/receive_source.h"
#include "terminal/screen/emulation_hooks.h"
#include "terminal/screen/terminal_context.h"
#include "terminal/session/terminal_session.h"

struct VTerm;

namespace kivra::bench {

inline constexpr size_t kChunkBytes = 32000;  // one read from the device

// Hands a stream held in memory to the receive path one device read at a time.
class MemorySource final : public ReceiveSource {
 public:
  void reset(std::string_view bytes) { rest_ = bytes; }
  bool empty() const { return rest_.empty(); }
  size_t read(uint8_t* dest, size_t capacity) override;

 private:
  std::string_view rest_;
};

class KivraTerminal {
 public:
  explicit KivraTerminal(uint32_t emulation_type);
  ~KivraTerminal();
  void feed(std::string_view bytes);
  const TerminalContext& context() const { return *context_; }

 private:
  SessionSettings settings_;
  MemorySource source_;  // outlives the session, which reads from it
  std::unique_ptr<TerminalSession> session_;
  TerminalContext* context_ = nullptr;
};

class VtermTerminal {
 public:
  VtermTerminal();
  ~VtermTerminal();
  VtermTerminal(const VtermTerminal&) = delete;
  VtermTerminal& operator=(const VtermTerminal&) = delete;
  void feed(std::string_view bytes);

 private:
  VTerm* vt_;
};

}  // namespace kivra::bench
