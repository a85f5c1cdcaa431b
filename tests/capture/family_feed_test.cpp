// What every family hands the capture and the scrollback: the bytes it shows (never what it
// only prints or acts on) and every row its scroll pushes off the top.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "terminal/capture/scrollback.h"
#include "tests/support/emulation_harness.h"

namespace kivra {
namespace {

using testing::Harness;

constexpr uint32_t kTypeDataGeneral = 1;
constexpr uint32_t kTypeHp = 4;
constexpr uint32_t kTypeAdm = 5;
constexpr uint32_t kTypeViewpoint = 13;

std::string text_of(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
std::string text_of(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(FamilyCapture, OnlyShownBytesReachTheCapture) {
  const struct {
    uint32_t type;
    const char* name;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {testing::kTypeWyse, "Wyse 50", "ab\007c\r\n\033=%*X", "abc\r\nX"},
      {kTypeViewpoint, "Viewpoint", "ab\007c\r\nX", "abc\r\nX"},
      {kTypeAdm, "ADM", "ab\007c\r\nX", "abc\r\nX"},
      // The ADM's print-only bytes join the print log but are never shown.
      {kTypeAdm, "ADM print-only", "a\0333pq\0334X", "aX"},
      // The HP's printer data goes to the print log alone.
      {kTypeHp, "HP 2392", "\033&p4D\033&p4p20Cab\033c\004X", "X"},
      {kTypeDataGeneral, "Data General", std::string("ab\007c\r\nX", 8), "abc\r\nX"},
  };
  for (const auto& c : cases) {
    Harness h(c.type);
    h.feed(c.bytes);
    EXPECT_EQ(text_of(h.shown), c.shown) << c.name;
  }
}

// Numbered lines: of 173, the first 150 leave the top of a 24-row page.
std::string numbered_lines(int count) {
  std::string text;
  char line[16];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(line, sizeof line, "L%03d\r\n", i);
    text += line;
  }
  return text;
}

TEST(FamilyScrollback, EveryFamilysScrollFeedsTheStore) {
  // The HP keeps 72 rows of display memory: only the lines that leave it reach the store.
  const struct {
    uint32_t type;
    const char* name;
    const char* oldest;
    const char* newest;
  } cases[] = {
      {testing::kTypeWyse, "Wyse 50", "L051", "L150"},   {testing::kType955, "Televideo 955", "L051", "L150"},
      {kTypeViewpoint, "Viewpoint", "L051", "L150"},     {kTypeAdm, "ADM", "L051", "L150"},
      {kTypeHp, "HP 2392", "L003", "L102"},              {kTypeDataGeneral, "Data General", "L051", "L150"},
  };
  for (const auto& c : cases) {
    Harness h(c.type);
    ScrollbackStore store(100);
    store.attach(*h.context);
    h.feed(numbered_lines(173));
    ASSERT_EQ(store.count(), 100u) << c.name;
    EXPECT_EQ(text_of(store.line(0)).substr(0, 4), c.oldest) << c.name;
    EXPECT_EQ(text_of(store.line(99)).substr(0, 4), c.newest) << c.name;
    EXPECT_EQ(h.row(1), "L151") << c.name;
    ScrollbackStore::detach(*h.context);
  }
}

}  // namespace
}  // namespace kivra
