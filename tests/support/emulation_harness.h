// A terminal for the emulation tests: a context made from a session, a family's hooks (those
// install_hooks picks for the type, or any family's) with every seam recorded, a fake clock,
// and received bytes fed through process_host_input from a receive source that hands them
// over in chunks of a chosen size. `group` is set when the hooks are the Televideo group's.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/session_settings.h"
#include "terminal/receive/receive_source.h"
#include "terminal/emulation/framework.h"
#include "terminal/emulation/televideo_group.h"
#include "terminal/screen/renderer.h"
#include "terminal/screen/terminal_context.h"
#include "terminal/session/terminal_session.h"

namespace kivra::testing {

// EmulationType values of the group.
inline constexpr uint32_t kTypeHazeltine = 3;
inline constexpr uint32_t kTypePcTerm = 6;
inline constexpr uint32_t kTypeStratus = 7;
inline constexpr uint32_t kType910 = 8;
inline constexpr uint32_t kType920 = 9;
inline constexpr uint32_t kType925 = 10;
inline constexpr uint32_t kType950 = 11;
inline constexpr uint32_t kType955 = 12;
inline constexpr uint32_t kTypeWyse = 14;
inline constexpr uint32_t kTypeZentec = 15;

struct GroupType {
  uint32_t type;
  uint16_t member;
  const char* name;
};
inline const std::vector<GroupType>& group_types() {
  static const std::vector<GroupType> kTypes = {
      {kType910, kT910, "Televideo910"},   {kType920, kT920, "Televideo920"},  {kType925, kT925, "Televideo925"},
      {kType950, kT950, "Televideo950"},   {kType955, kT955, "Televideo955"},  {kTypeStratus, kT955, "StratusV102"},
      {kTypeWyse, kWyse, "Wyse50"},        {kTypeHazeltine, kHz1500, "Hazeltine"}, {kTypeZentec, kZentec, "Zentec"},
      {kTypePcTerm, kPcTerm, "PcTerm"},
  };
  return kTypes;
}

inline constexpr uint32_t kDefaultFeatures = kFeatureAutoWrap | kFeatureScroll;

// Hands its bytes to the receive path at most `chunk` at a time.
class ChunkSource : public ReceiveSource {
 public:
  size_t read(uint8_t* dest, size_t capacity) override {
    size_t n = std::min({capacity, chunk, pending.size()});
    for (size_t i = 0; i < n; ++i) {
      dest[i] = pending.front();
      pending.pop_front();
    }
    return n;
  }
  std::deque<uint8_t> pending;
  size_t chunk = SIZE_MAX;
};

// How a case's input reaches the parser: whole, one byte per read, or in two halves.
enum class Split { Whole, ByteByByte, Halves };
inline const char* split_name(Split split) {
  return split == Split::Whole ? "whole" : split == Split::ByteByByte ? "byte by byte" : "split in the middle";
}

struct Harness {
  explicit Harness(uint32_t type, uint32_t features = kDefaultFeatures, uint32_t columns = 0,
                   std::u16string enquiry = u"", Canvas* canvas = nullptr, const HooksMaker& make_hooks = {}) {
    settings.EmulationType = type;
    settings.UserFeatures = features;
    settings.Columns = columns;
    settings.Enquiry = std::move(enquiry);
    settings.FontSize = 9;
    settings.ColorBack = 7;
    settings.ColorHigh = 0;
    session = TerminalSession::create(settings, canvas);
    context = &session->context();
    TerminalParts parts;
    parts.source = &source;
    parts.make_hooks = make_hooks;
    parts.services = [this] { return services(); };
    session->assemble(std::move(parts));
    hooks = session->hooks();
    group = dynamic_cast<TelevideoGroup*>(hooks);
  }

  // Every seam recorded; the clock is `now`.
  EmulationServices services() {
    EmulationServices services;
    services.send_to_host = [this](std::span<const uint8_t> bytes) { sent.insert(sent.end(), bytes.begin(), bytes.end()); };
    services.now_ms = [this] { return now; };
    services.beep = [this] { ++beeps; };
    services.print_page = [this] { ++pages_printed; };
    services.print_log = [this](bool on) { print_log_events.push_back(on); };
    services.copy_out = [this](uint8_t b) {
      copied.push_back(b);
      shown.push_back(b);
    };
    services.log_print_byte = [this](uint8_t b) { copied.push_back(b); };
    services.print_only = [this](bool on) { print_only_events.push_back(on); };
    services.print_only_byte = [this](uint8_t b) { printed.push_back(static_cast<char>(b)); };
    services.start_zmodem_receive = [this] { ++zmodem_starts; };
    services.host_message = [this](std::string_view text) { host_messages.emplace_back(text); };
    return services;
  }

  // Feeds bytes through process_host_input, draining until nothing is left.
  void feed(std::string_view bytes, Split split = Split::Whole) {
    size_t half = split == Split::Halves ? bytes.size() / 2 : bytes.size();
    source.chunk = split == Split::ByteByByte ? 1 : SIZE_MAX;
    push_and_drain(bytes.substr(0, half));
    if (half < bytes.size()) push_and_drain(bytes.substr(half));
  }

  void push_and_drain(std::string_view bytes) {
    for (char c : bytes) source.pending.push_back(static_cast<uint8_t>(c));
    while (hooks->process_host_input(*context)) {
    }
    flush_damage(*context);  // the end of the turn, as the window's update_cursor
  }

  // Screen row text: NUL cells read as spaces, trailing spaces dropped.
  std::string row(int r) const {
    std::string text;
    for (int c = 1; c <= context->columns; ++c) {
      uint8_t ch = context->cell_at(r, c).ch;
      text.push_back(ch == 0 ? ' ' : static_cast<char>(ch));
    }
    return text.erase(text.find_last_not_of(' ') + 1);
  }
  std::string status_text(int column, int count) const {
    std::string text;
    for (int c = column; c < column + count; ++c) text.push_back(static_cast<char>(context->status_cell(c).ch));
    return text;
  }
  uint8_t attr(int r, int c) const { return context->cell_at(r, c).attr; }
  uint8_t status_cell_attr(int c) const { return context->status_cell(c).attr; }
  std::string sent_text() const { return std::string(sent.begin(), sent.end()); }
  const SequenceLog& log() const { return hooks->sequence_log(); }

  SessionSettings settings;
  ChunkSource source;  // outlives the session, which reads from it
  std::unique_ptr<TerminalSession> session;
  TerminalContext* context = nullptr;
  EmulationHooks* hooks = nullptr;  // the session's; null when the type has none
  TelevideoGroup* group = nullptr;
  int64_t now = 1'000'000;
  std::vector<uint8_t> sent;
  std::vector<uint8_t> copied;  // what reached the print log: shown and printed bytes
  std::vector<uint8_t> shown;   // the shown bytes alone, which the text capture takes
  std::vector<bool> print_log_events;
  std::vector<bool> print_only_events;  // the host's print-only document begun / ended
  std::string printed;                  // the bytes that went to it
  std::vector<std::string> host_messages;
  int beeps = 0;
  int pages_printed = 0;
  int zmodem_starts = 0;
};

// All 24 rows, for comparing two terminals.
inline std::vector<std::string> screen_rows(const Harness& h) {
  std::vector<std::string> rows;
  for (int r = 1; r <= kPageRows; ++r) rows.push_back(h.row(r));
  return rows;
}

// A row-by-row diff of the expected rows (the rest blank) against the screen; empty when equal.
inline std::string screen_diff(const std::vector<std::string>& expected, const Harness& h) {
  std::string diff;
  for (int r = 1; r <= kPageRows; ++r) {
    std::string want = static_cast<size_t>(r) <= expected.size() ? expected[static_cast<size_t>(r - 1)] : "";
    std::string got = h.row(r);
    if (want != got) diff += "  row " + std::to_string(r) + "\n    expected [" + want + "]\n    actual   [" + got + "]\n";
  }
  return diff;
}

}  // namespace kivra::testing
