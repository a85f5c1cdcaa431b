/*
 * Keeps the characters of scrolled-off rows in a ring of fixed-size slots and turns them, with the
 * current screen, into text. Once attached, the context's hook passes rows to add_line, which
 * fills free slots first and then overwrites the oldest; line maps an age-ordered index back to
 * its slot. scrollback_text reads the store through count and line, then the context's buffer rows
 * directly, so the screen's rows are written out without being added to the store.
 */
#include "terminal/capture/scrollback.h"

#include <algorithm>

namespace kivra {
namespace {

constexpr uint8_t kSpace = ' ';
constexpr int kScreenTextRows = 25;  // buffer rows 0..24

bool printable(uint8_t ch) { return ch < 128 && ch != kSpace; }
bool dropped_at_line_end(uint8_t ch) { return ch == kSpace || ch == 0 || ch >= 128; }
char shown(uint8_t ch) { return static_cast<char>(ch >= 128 ? kSpace : ch); }

void append_line(std::string& out, std::span<const uint8_t> chars) {
  for (uint8_t ch : chars) out.push_back(shown(ch));
  out += "\r\n";
}

}  // namespace

ScrollbackStore::ScrollbackStore(uint32_t limit) {
  if (limit == 0) return;
  chars_.reset(static_cast<uint8_t*>(std::calloc(limit, kScrollbackLineBytes)));
  lengths_.reset(static_cast<uint8_t*>(std::calloc(limit, 1)));
  if (!chars_ || !lengths_) {
    chars_.reset();
    lengths_.reset();
    failed_ = true;
    return;
  }
  // Set only once both arrays exist: while it is 0, add_line returns at once and count_ stays 0,
  // so line gives an empty span.
  limit_ = limit;
}

void ScrollbackStore::add_line(std::span<const Cell> row) {
  if (limit_ == 0) return;
  uint32_t slot = 0;
  if (count_ == limit_) {
    // With limit_ 3 and oldest_ 2, the new line takes slot 2 and oldest_ wraps to 0, so index 2
    // maps to slot 2, the newest.
    slot = oldest_;  // the oldest line's slot takes the newest
    oldest_ = oldest_ + 1 == limit_ ? 0 : oldest_ + 1;
  } else {
    slot = oldest_ + count_;
    if (slot >= limit_) slot -= limit_;
    ++count_;
  }
  const size_t length = std::min(row.size(), kScrollbackLineBytes);
  uint8_t* chars = chars_.get() + size_t{slot} * kScrollbackLineBytes;
  for (size_t i = 0; i < length; ++i) chars[i] = row[i].ch;
  // At most 132, so it fits a byte. The slot's bytes past this length may still hold an older
  // line's characters.
  lengths_[slot] = static_cast<uint8_t>(length);
}

std::span<const uint8_t> ScrollbackStore::line(uint32_t index) const {
  if (index >= count_) return {};
  uint32_t slot = oldest_ + index;
  // Both oldest_ and index are below limit_, so one subtraction is enough to wrap.
  if (slot >= limit_) slot -= limit_;
  return {chars_.get() + size_t{slot} * kScrollbackLineBytes, lengths_[slot]};
}

void ScrollbackStore::attach(TerminalContext& context) {
  context.scrollback_add_line = [this](std::span<const Cell> row) { add_line(row); };
}

std::string scrollback_text(const ScrollbackStore& store, const TerminalContext& context) {
  std::string out;
  out.reserve(size_t{store.count()} * 82 + 2048);
  for (uint32_t i = 0; i < store.count(); ++i) {
    std::span<const uint8_t> chars = store.line(i);
    size_t end = chars.size();
    while (end > 0 && dropped_at_line_end(chars[end - 1])) --end;
    append_line(out, chars.first(end));
  }
  // Each screen row's length up to its last printable character; rows after the last such
  // row are not written.
  const int width = std::clamp(int{context.columns}, 0, kRowCells);
  int lengths[kScreenTextRows] = {};
  int last_row = -1;
  for (int r = 0; r < kScreenTextRows; ++r) {
    const Cell* cells = context.buffer_row(r);
    // c is one more than the cell's index, so a hit in column 0 gives length 1.
    for (int c = width; c > 0; --c) {
      if (printable(cells[c - 1].ch)) {
        lengths[r] = c;
        last_row = r;
        break;
      }
    }
  }
  // A blank row above last_row has length 0 and comes out as an empty line, which keeps the
  // screen's vertical spacing.
  for (int r = 0; r <= last_row; ++r) {
    const Cell* cells = context.buffer_row(r);
    for (int c = 0; c < lengths[r]; ++c) out.push_back(shown(cells[c].ch));
    out += "\r\n";
  }
  return out;
}

}  // namespace kivra
