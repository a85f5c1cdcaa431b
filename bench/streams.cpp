/*
 * Builds byte streams in memory for repeated replay through a terminal parser, with text derived
 * from line, row and frame numbers so that equal arguments give identical bytes. A redraw emits a
 * cursor address per field, then padded text, wrapped in standout on and off where highlighted.
 * Only the escape sequences depend on the dialect; the text does not.
 */
#include "bench/streams.h"

#include <array>
#include <string_view>

namespace kivra::bench {
namespace {

constexpr int kRows = 24;
// Fields start 16 columns apart. Twelve characters plus the two cells that embedded attributes
// occupy make 14, so neighbours never overlap and the last field ends by column 78.
constexpr std::array<int, 5> kFieldColumns = {1, 17, 33, 49, 65};
constexpr int kFieldWidth = 12;

constexpr std::string_view kWords[] = {"invoice", "total", "customer", "ledger", "balance", "posted",
                                       "account", "12.50", "2026-03", "batch", "OK", "record"};

void address(std::string& out, Dialect dialect, int row, int col) {
  if (dialect == Dialect::Ansi) {
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
    return;
  }
  if (dialect == Dialect::Hp2392) {
    out += "\x1b&a" + std::to_string(row - 1) + "y" + std::to_string(col - 1) + "C";
    return;
  }
  if (dialect == Dialect::DataGeneral) {
    out.push_back('\x10');
    out.push_back(static_cast<char>(col - 1));
    out.push_back(static_cast<char>(row - 1));
    return;
  }
  out += dialect == Dialect::Viewpoint ? "\x1bY" : "\x1b=";
  // Row and column travel as one byte each, offset by 31 from their 1-based value: row 1 becomes a
  // space (32), column 65 becomes 96.
  out.push_back(static_cast<char>(row + 31));
  out.push_back(static_cast<char>(col + 31));
}

void standout(std::string& out, Dialect dialect, bool on) {
  switch (dialect) {
    case Dialect::Wyse50:
      out += on ? "\x1b`6\x1b)" : "\x1b(";
      return;
    case Dialect::Televideo925Embedded:
      out += on ? "\x1bG4" : "\x1bG0";
      return;
    case Dialect::Hp2392:
      out += on ? "\x1b&dB" : "\x1b&d@";
      return;
    case Dialect::DataGeneral:
      // The literals are split because D and E are hex digits and would otherwise be read into the
      // escape before them.
      out += on ? "\x1e" "D" : "\x1e" "E";
      return;
    case Dialect::Ansi:
      out += on ? "\x1b[7m" : "\x1b[0m";
      return;
    case Dialect::Viewpoint:
      out += on ? "\x1b" "0P" : "\x1b" "0@";
      return;
    case Dialect::Adm:
      out += on ? "\x1b" "0P\x1b)" : "\x1b(";
      return;
  }
}

void field_text(std::string& out, int frame, int row, int field) {
  std::string text = std::string(kWords[static_cast<size_t>(frame + row * 5 + field) % std::size(kWords)]) + " " +
                     std::to_string((frame * 7 + row * 13 + field) % 1000);
  // The longest text, "customer" with a three-digit number, is exactly 12 characters, so this pads
  // and never cuts.
  text.resize(kFieldWidth, ' ');
  out += text;
}

}  // namespace

Stream plain_text(size_t bytes) {
  Stream stream;
  stream.bytes.reserve(bytes + 100);
  for (size_t line = 0; stream.bytes.size() < bytes; ++line) {
    const size_t length = 20 + (line * 37) % 60;
    for (size_t i = 0; i < length; ++i) stream.bytes.push_back(static_cast<char>('!' + (line + i * 7) % 94));
    stream.bytes += "\r\n";
  }
  stream.units = static_cast<double>(stream.bytes.size());
  return stream;
}

Stream redraw(Dialect dialect, int frames) {
  Stream stream;
  for (int frame = 0; frame < frames; ++frame) {
    for (int row = 1; row <= kRows; ++row) {
      for (size_t field = 0; field < kFieldColumns.size(); ++field) {
        // Adding the frame number flips each field's highlighting from one frame to the next.
        const bool highlighted = (field + static_cast<size_t>(row + frame)) % 2 == 1;
        address(stream.bytes, dialect, row, kFieldColumns[field]);
        if (highlighted) standout(stream.bytes, dialect, true);
        field_text(stream.bytes, frame, row, static_cast<int>(field));
        if (highlighted) standout(stream.bytes, dialect, false);
      }
    }
  }
  stream.units = frames;
  return stream;
}

Stream repeated(const std::string& recording, size_t bytes) {
  Stream stream;
  // Appending nothing would never reach a nonzero target, so the loop below would not end.
  if (recording.empty()) return stream;
  while (stream.bytes.size() < bytes) {
    stream.bytes += recording;
    stream.units += 1;
  }
  return stream;
}

}  // namespace kivra::bench
