// The modem's "NO CARRIER" line in the data of a connected call: taken out of the host's
// bytes and ending the call only at the start of a line, whatever way the bytes arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/connection/modem_watch.h"

namespace kivra {
namespace {

struct Result {
  std::string host;
  bool ended = false;
};

// Feeds `input` in pieces of `piece` bytes; what is still held at the end is released, as the
// line does once the host has been quiet.
Result run(const std::string& input, size_t piece) {
  NoCarrierFilter filter;
  filter.reset();
  Result result;
  for (size_t at = 0; at < input.size() && !filter.ended(); at += piece) {
    const std::string part = input.substr(at, piece);
    std::vector<uint8_t> buffer(part.size() + NoCarrierFilter::kMaxHeld);
    std::copy(part.begin(), part.end(), buffer.begin());
    const size_t count = filter.filter(buffer.data(), part.size(), buffer.size());
    result.host.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
  }
  result.ended = filter.ended();
  std::vector<uint8_t> rest(NoCarrierFilter::kMaxHeld);
  result.host.append(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(filter.release(rest.data())));
  return result;
}

TEST(NoCarrierFilter, EndsTheCallOnlyOnTheModemsOwnLine) {
  struct Case {
    const char* input;
    const char* host;
    bool ended;
  };
  const Case cases[] = {
      {"$ exit\r\n\r\nNO CARRIER\r\n", "$ exit\r\n\r\n", true},
      {"NO CARRIER\r", "", true},                        // first thing after CONNECT
      {"bye\nNO CARRIER\nlater", "bye\n", true},         // nothing after it is the host's
      {"echo NO CARRIER\r\n", "echo NO CARRIER\r\n", false},  // not at the start of a line
      {"\r\nNO CARRIERS\r\n", "\r\nNO CARRIERS\r\n", false},
      {"\r\nNO CARR", "\r\nNO CARR", false},              // held, then let go
      {"\r\nNNO CARRIER\r\n", "\r\nNNO CARRIER\r\n", false},
      {"\r\nNo carrier\r\n", "\r\nNo carrier\r\n", false},
      {"ok\r\nN\r\nNO CARRIER\r\n", "ok\r\nN\r\n", true},
  };
  for (const Case& c : cases) {
    const std::string input = c.input;
    for (size_t piece : {input.size(), size_t{1}, input.size() / 2 + 1}) {
      SCOPED_TRACE(testing::PrintToString(input) + " in pieces of " + std::to_string(piece));
      const Result result = run(input, piece);
      EXPECT_EQ(result.host, c.host);
      EXPECT_EQ(result.ended, c.ended);
    }
  }
}

}  // namespace
}  // namespace kivra
