// The start of a ZMODEM download in host output: CAN (which is ZDLE), then "B00" or "000".
// A sender such as sz begins its ZRQINIT header with ZPAD ZPAD ZDLE "B00"; the receive started
// on the last "0" finds the rest of that header in the input and skips it (the receiver answers
// with ZRINIT first in any case). This is the one rule for everything that watches host output:
// the family parsers hand the bytes after a CAN to ZmodemStart, and ZmodemAutostart applies
// the same rule to a whole stream.
#pragma once

#include <cstdint>
#include <string_view>

namespace kivra {

// The bytes after a CAN, one at a time. What a parser does with a byte that breaks the start
// (show it, handle it again, drop it) is the parser's own; the rule tells it which bytes it
// kept back.
class ZmodemStart {
 public:
  enum class Step : uint8_t {
    Held,     // the byte is part of a start and is kept back
    Started,  // the byte completes the start
    Broken,   // the byte is not part of a start
  };
  struct Result {
    Step step;
    std::string_view held;  // Broken: the bytes kept back before this one; empty after the CAN itself
  };

  // The next byte. After Started or Broken the rule waits for the byte after the next CAN.
  Result take(uint8_t byte);
  void reset() { can_state = 0; }
  // The bytes kept back so far: "", then "B" or "0", then "B0" or "00".
  std::string_view held() const { return {held_, can_state}; }

 private:
  uint8_t can_state = 0;      // 0, 1, 2: bytes of the start matched after the CAN
  char held_[2] = {0, '0'};   // the first byte held back (the "B" or "0"), then the "0"
};

// The rule on a whole stream, the CAN included.
class ZmodemAutostart {
 public:
  // True on the byte that completes a start.
  bool feed(uint8_t byte);
  void reset() {
    after_can_ = false;
    start_.reset();
  }
  // The bytes after the CAN matched so far: what a parser that held them back shows when the
  // next byte breaks the start.
  std::string_view held() const { return start_.held(); }

 private:
  bool after_can_ = false;
  ZmodemStart start_;
};

}  // namespace kivra
