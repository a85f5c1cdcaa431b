// The scrollback: the characters of the lines that scroll off the top of the screen, up to the
// session's ScrollbackLimit lines, and the text that "View &Scrollback..." writes of them.
//
// Lines sit in a ring of fixed 132-byte slots, each with its own length: dropping the oldest
// line when the store is full only moves the ring's start, and a line of any column mode
// (80, 132, a family's own width) fits its slot whatever the width was when the store was made.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "terminal/screen/terminal_context.h"

namespace kivra {

inline constexpr size_t kScrollbackLineBytes = 132;

class ScrollbackStore {
 public:
  // Room for `limit` lines, zero-filled; 0 keeps nothing. When the memory cannot be had the
  // store keeps nothing either and allocation_failed() says so ("Cannot allocate scrollback
  // buffer").
  explicit ScrollbackStore(uint32_t limit);

  uint32_t limit() const { return limit_; }
  uint32_t count() const { return count_; }
  bool allocation_failed() const { return failed_; }

  // The characters of `row` (attributes are not kept; at most 132 of them) as the newest
  // line. When the store is full the oldest line goes.
  void add_line(std::span<const Cell> row);
  // Stored line `index`, 0 the oldest.
  std::span<const uint8_t> line(uint32_t index) const;
  // Every row that leaves the top of the context's display memory comes here from now on.
  // The store must outlive the attachment (detach, or the context going first).
  void attach(TerminalContext& context);
  static void detach(TerminalContext& context) { context.scrollback_add_line = {}; }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], Free> chars_;    // limit_ slots of kScrollbackLineBytes
  std::unique_ptr<uint8_t[], Free> lengths_;  // each slot's length
  uint32_t limit_ = 0;
  uint32_t count_ = 0;
  uint32_t oldest_ = 0;  // slot of line 0
  bool failed_ = false;
};

// What the scrollback file holds: each stored line, oldest first, without its trailing spaces,
// NULs and characters of 128 and above; then buffer rows 0 to 24 of the screen up to the last
// one holding a printable character (below 128 and not a space), each up to its last printable
// character (the blank attribute is not applied). Characters of 128 and above are written as
// spaces; every line ends in CR LF.
std::string scrollback_text(const ScrollbackStore& store, const TerminalContext& context);

}  // namespace kivra
