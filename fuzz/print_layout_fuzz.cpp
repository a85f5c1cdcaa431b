// Feeds arbitrary printed bytes (host output in log printing or transparent print) to the page
// layout and checks what must hold whatever arrives:
//   - no printed line is longer than the characters per line, no page holds more lines than
//     the lines per page, and no page is empty;
//   - every byte but CR, LF and form feed comes out once, in order (255 included): nothing is
//     lost, nothing ends the document early;
//   - the number of pages never exceeds the form feeds plus the lines the text can fill.
// Input: byte 0 the characters per line (1..64), byte 1 the lines per page (1..32), then the
// document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/print/print_layout.h"

namespace {

constexpr size_t kHeader = 2;

class Bytes final : public kivra::ByteSource {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Short, uneven reads, so the layout's own buffering is crossed often.
  size_t read(uint8_t* dest, size_t capacity) override {
    const size_t n = std::min({capacity, size_ - pos_, size_t{7}});
    std::memcpy(dest, data_ + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const int chars = 1 + data[0] % 64;
  const int lines = 1 + data[1] % 32;
  const uint8_t* document = data + kHeader;
  const size_t length = size - kHeader;

  std::string expected;
  size_t breaks = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = document[i];
    if (byte == 12 || byte == 10) ++breaks;
    if (byte != 13 && byte != 10 && byte != 12) expected.push_back(static_cast<char>(byte));
  }

  Bytes source(document, length);
  kivra::PageLayout layout(source, chars, lines);
  std::vector<std::string> page;
  std::string printed;
  size_t pages = 0;
  while (layout.next_page(page)) {
    ++pages;
    check(!page.empty() && page.size() <= static_cast<size_t>(lines));
    for (const std::string& line : page) {
      check(line.size() <= static_cast<size_t>(chars));
      printed += line;
    }
    check(pages <= breaks + expected.size() + 1);
  }
  check(page.empty());
  check(printed == expected);
  check(length == 0 || pages > 0 || expected.empty());
  return 0;
}
