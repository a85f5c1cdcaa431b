// Shared set-up for the screen tests: a session with the values a new session gets, and a
// context drawing on a recording canvas.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/session_settings.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/screen_ops.h"
#include "terminal/screen/terminal_context.h"
#include "tests/support/recording_canvas.h"

namespace kivra::testing {

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kNavy{0, 0, 128};
inline constexpr Rgb kGreen{0, 128, 0};
inline constexpr Rgb kTeal{0, 128, 128};
inline constexpr Rgb kMaroon{128, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kSilver{192, 192, 192};

inline SessionSettings new_session_settings() {
  SessionSettings s;
  s.CommType = 1;
  s.FontSize = 9;
  s.ColorBack = 7;
  s.ColorBlink = 4;
  s.ColorHigh = 1;
  s.ColorLow = 0;
  s.ColorUnderline = 2;
  s.ColorStatus = 7;
  s.ColorHighInverse = 3;
  s.ColorHighInverseText = 7;
  s.ColorLowInverse = 4;
  s.ColorLowInverseText = 7;
  s.ColorRemap = kRemapBlink;
  s.EmulationType = 14;
  s.AutoScroll = kAutoScrollVertical;
  s.UserFeatures = 7;
  return s;
}

// Writes text into screen row `row` from `column` with one attribute (buffer only).
inline void put_text(TerminalContext& context, int row, int column, std::string_view text, uint8_t attr = 0) {
  for (size_t i = 0; i < text.size(); ++i) {
    context.cell_at(row, column + static_cast<int>(i)) = Cell{static_cast<uint8_t>(text[i]), attr};
  }
}

inline std::string row_text(const TerminalContext& context, int row, int column, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text.push_back(static_cast<char>(context.cell_at(row, column + i).ch));
  return text;
}

class ScreenFixture : public ::testing::Test {
 protected:
  explicit ScreenFixture(RecordingCanvas::Options options = {}) : canvas(options), settings(new_session_settings()) {}

  // Makes the context; tests change `settings` or the canvas options first when needed.
  void make_context() {
    context = create_terminal_context(settings, &canvas);
    canvas.clear_records();
  }

  void SetUp() override { make_context(); }

  RecordingCanvas canvas;
  SessionSettings settings;
  std::unique_ptr<TerminalContext> context;
};

}  // namespace kivra::testing
