// Byte-fixture cases for the Viewpoint and ADM families: an input, the screen it gives and
// where the cursor ends, run whole, byte by byte and split in the middle.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/emulation_harness.h"

namespace kivra::testing {

inline constexpr uint32_t kTypeLear = 5;
inline constexpr uint32_t kTypeViewpoint = 13;

// What a case hands the beep and the printing besides the screen.
struct Seams {
  int beeps = 0;
  int pages_printed = 0;
  std::vector<bool> print_log = {};  // started (true) and ended (false)
};

struct ScreenCase {
  const char* name;
  std::string input;
  std::vector<std::string> rows;
  int cursor_row, cursor_col;
  uint32_t features = kDefaultFeatures;
  uint32_t unknown = 0;
  Seams seams = {};
};

inline void run_screen_cases(uint32_t type, const std::vector<ScreenCase>& cases) {
  for (const ScreenCase& c : cases) {
    for (Split split : {Split::Whole, Split::ByteByByte, Split::Halves}) {
      SCOPED_TRACE(std::string(c.name) + ", " + split_name(split));
      Harness h(type, c.features);
      h.feed(c.input, split);
      EXPECT_EQ(screen_diff(c.rows, h), "");
      EXPECT_EQ(h.context->cursor_row, c.cursor_row);
      EXPECT_EQ(h.context->cursor_col, c.cursor_col);
      EXPECT_EQ(h.log().unknown_count, c.unknown);
      EXPECT_EQ(h.beeps, c.seams.beeps);
      EXPECT_EQ(h.pages_printed, c.seams.pages_printed);
      EXPECT_EQ(h.print_log_events, c.seams.print_log);
      EXPECT_TRUE(h.hooks->in_ground(*h.context));
    }
  }
}

// What one key press sends, with the modifiers as a string of "S", "C", "A" and "B" (the
// physical Ctrl and Alt both down).
inline std::string key_sends(Harness& h, int vk, std::string_view mods, int ch = 0) {
  h.sent.clear();
  const bool both = mods.find('B') != std::string_view::npos;
  h.hooks->process_key(*h.context, vk, ch, mods.find('S') != std::string_view::npos,
                       both || mods.find('C') != std::string_view::npos, both || mods.find('A') != std::string_view::npos, both);
  return h.sent_text();
}

struct KeyCase {
  int vk;
  const char* mods;
  std::string sent;
};

// Each key press on a fresh terminal of the type, with the line terminator CR.
inline void run_key_cases(uint32_t type, const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.vk) + c.mods);
    Harness h(type);
    h.context->line_term = 1;
    EXPECT_EQ(key_sends(h, c.vk, c.mods), c.sent);
  }
}

}  // namespace kivra::testing
