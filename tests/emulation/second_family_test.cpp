// A family made in the test alone, on the shared pieces only: its own state and member set, a
// sequence table of the shared kind with its index and collector, the shared screen verbs
// and operations with a verb policy of its own, and the hooks interface. It has two members, one of which has a cursor address.
// If the shared pieces still assumed the Televideo group, this would not build or would not
// give these screens.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/family_fuzz.h"
#include "terminal/receive/receive_path.h"
#include "terminal/emulation/framework.h"
#include "terminal/emulation/key_table.h"
#include "terminal/emulation/sequence_table.h"
#include "terminal/screen/screen_ops.h"
#include "terminal/screen/screen_verbs.h"
#include "tests/support/emulation_harness.h"

namespace kivra::testing {
namespace {

// Members are single bits, so one row can name a set of them: kBothMembers is 1 | 2 = 3. A third
// member would need the next free bit, 4.
enum MiniMember : uint8_t { kPlainMember = 1, kAddressingMember = 2 };
constexpr uint8_t kBothMembers = kPlainMember | kAddressingMember;

// Declared ahead because the aliases and the state refer to each other: a row is typed on
// MiniState, and MiniState holds a collector of rows.
struct MiniState;
using MiniRow = TableRow<MiniState, uint8_t>;
using MiniSequence = TableSequence<MiniState, uint8_t>;
using F = Follows<MiniState>;

// Everything that must survive between two bytes, since input may be cut anywhere. A non-null
// collect.row means a sequence is still taking bytes; after_escape means ESC came and its second
// byte has not.
struct MiniState {
  uint8_t member = kPlainMember;
  bool after_escape = false;
  SequenceCollector<MiniRow, 16, 1> collect;
  SequenceLog log;
};

// Rows and columns count from 1. The cursor stops at the last column, so text does not wrap:
// further characters overwrite that cell.
void put(TerminalContext& c, uint8_t ch) {
  c.cell_at(c.cursor_row, c.cursor_col) = Cell{ch, 0};
  c.cursor_col = std::min(c.cursor_col + 1, int{c.columns});
}
void carriage_return(TerminalContext& c, MiniState&, const MiniSequence&) { verbs::carriage_return(c); }
void line_feed(TerminalContext& c, MiniState&, const MiniSequence&) { verbs::line_feed(c); }
void tab(TerminalContext& c, MiniState&, const MiniSequence&) { verbs::tab(c); }
// Only sets the flag: the byte after ESC is looked up in kEscapes on the next call of feed, which
// may belong to a later chunk.
void escape(TerminalContext&, MiniState& s, const MiniSequence&) { s.after_escape = true; }
void erase_line(TerminalContext& c, MiniState&, const MiniSequence&) { verbs::erase_to_line_end(c, ' '); }
void clear(TerminalContext& c, MiniState&, const MiniSequence&) { verbs::clear_with(c, ' '); }
// ESC = row column, each as a letter: "A" is 1.
void address(TerminalContext& c, MiniState&, const MiniSequence& q) {
  // "CE" gives 'C' - 'A' + 1 = 3 and 'E' - 'A' + 1 = 5, so row 3, column 5. Bytes outside the page
  // are clamped: a space gives -32 and becomes 1, 'Z' gives 26 and becomes row 24. Indexing both
  // bytes without a size check relies on the F::bytes(2) in this command's row.
  verbs::move_cursor_to(c, std::clamp(q.bytes[0] - 'A' + 1, 1, kPageRows), std::clamp(q.bytes[1] - 'A' + 1, 1, int{c.columns}));
}
// ESC S text CR: the text on the status row.
void status(TerminalContext& c, MiniState&, const MiniSequence& q) { status_write(c, 1, q.bytes); }
// A function and not a number, because the table is constexpr while the column count is known only
// at run time.
size_t status_limit(const TerminalContext& c) { return static_cast<size_t>(c.columns); }

// These rows take no further bytes, so start runs them at once. A control byte without a row is
// dropped and not counted as unknown.
constexpr std::array kControls = {
    MiniRow{13, kBothMembers, F::nothing(), carriage_return, "CR"},
    MiniRow{10, kBothMembers, F::nothing(), line_feed, "LF"},
    MiniRow{9, kBothMembers, F::nothing(), tab, "HT"},
    MiniRow{27, kBothMembers, F::nothing(), escape, "ESC"},
};
// A null command means the sequence is read and then has no effect, so callers test it before the
// call. On the plain member the lookup of '=' fails: ESC = counts as unknown, and the two letters
// after it appear as text.
constexpr std::array kEscapes = {
    MiniRow{'K', kBothMembers, F::nothing(), erase_line, "ESC K erase to line end"},
    MiniRow{'*', kBothMembers, F::nothing(), clear, "ESC * clear"},
    MiniRow{'=', kAddressingMember, F::bytes(2), address, "ESC = cursor address"},
    MiniRow{'S', kBothMembers, F::text(status_limit), status, "ESC S status text"},
    MiniRow{'~', kBothMembers, F::discard_until('!', '!'), nullptr, "ESC ~ dropped up to !"},
};

// Its keys: a condition of its own (local echo), and the bytes as a short string.
enum class MiniWhen : uint8_t { Always, Echoing };
using MiniKey = KeyTableRow<MiniState, uint8_t, MiniWhen, std::string_view>;
void echo_return(TerminalContext& c, MiniState&, const KeyPress&, const MiniKey&) { verbs::carriage_return(c); }
// With local echo on, both unshifted Return rows apply, so the Echoing one has to stand before the
// Always one.
constexpr MiniKey kKeys[] = {
    {kVkUp, kAddressingMember, Mods{}, MiniWhen::Always, nullptr, "\033A", 0, 0, "Up"},
    {kVkReturn, kBothMembers, Mods{.shift = Mod::Down}, MiniWhen::Always, nullptr, "\r\n", 0, 0, "Shift+Return"},
    {kVkReturn, kBothMembers, Mods{}, MiniWhen::Echoing, echo_return, "\r", 0, 0, "Return, echoed"},
    {kVkReturn, kBothMembers, Mods{}, MiniWhen::Always, nullptr, "\r", 0, 0, "Return"},
};

class MiniFamily final : public EmulationHooks {
 public:
  MiniFamily(uint8_t member, EmulationServices services) : services_(std::move(services)) { state_.member = member; }

  // Drains without a budget and so returns only false, when nothing waits. The byte is copied out
  // before rx_consume because the span is just a view of the receive buffer, and the view is
  // fetched again on each turn.
  bool process_host_input(TerminalContext& context) override {
    for (;;) {
      const std::span<const uint8_t> waiting = rx_waiting(context);
      if (waiting.empty()) return false;
      const uint8_t byte = waiting.front();
      rx_consume(context, 1);
      feed(context, byte);
    }
  }
  void process_key(TerminalContext& context, int vk, int ch, bool shift, bool ctrl, bool alt, bool ctrl_alt) override {
    const KeyPress key{vk, ch, shift, ctrl, alt, ctrl_alt};
    // Each condition other than Always is taken as local echo; a new MiniWhen value needs its own
    // test here.
    const auto holds = [&](MiniWhen when) { return when == MiniWhen::Always || context.local_echo != 0; };
    const MiniKey* row = find_key_row(std::span<const MiniKey>(kKeys), key, state_.member, holds);
    if (row == nullptr) return;
    // The local action runs in addition to the send, not in place of it: an echoed Return moves
    // the cursor and still sends CR.
    if (row->local != nullptr) row->local(context, state_, key, *row);
    send_to_host(services_, std::span(reinterpret_cast<const uint8_t*>(row->sends.data()), row->sends.size()));
  }
  void display_char(TerminalContext& context, uint8_t ch) override { put(context, ch); }
  void keyboard_char(TerminalContext&, int) override {}
  void set_script_match(ScriptMatch) override {}
  // Both tests are needed: between ESC and its second byte, no row is being collected yet.
  bool in_ground(const TerminalContext&) const override { return state_.collect.row == nullptr && !state_.after_escape; }
  const SequenceLog& sequence_log() const override { return state_.log; }

 private:
  // The order of the tests matters. An open sequence gets the byte first, so the CR that ends a
  // status text does not also run as a carriage return; then comes the byte after ESC, and only
  // then text and controls.
  void feed(TerminalContext& context, uint8_t byte) {
    // Built on the first call and shared by all instances. A row found here is kept by pointer in
    // collect.row across calls, so the tables must outlive every family object.
    static const RowIndex<MiniRow, 2> controls(kControls);
    static const RowIndex<MiniRow, 2> escapes(kEscapes);
    auto& k = state_.collect;
    if (k.row != nullptr) {
      if (collect_step(context, state_, k, byte, state_.log.clamped_count) == StepResult::More) return;
      const MiniRow& row = *k.row;
      // Cleared before the command runs, so the family is already back in ground, but after the
      // row reference was taken, which the command still needs.
      k.row = nullptr;
      if (row.command != nullptr) row.command(context, state_, MiniSequence{row, k.kept()});
      return;
    }
    if (state_.after_escape) {
      // Cleared before the lookup, so an unknown byte ends the escape too: ESC Q adds one to the
      // count and Q is not shown.
      state_.after_escape = false;
      const MiniRow* row = escapes.lookup(byte, state_.member);
      if (row == nullptr) {
        ++state_.log.unknown_count;
        state_.log.last_unknown = {27, byte};
        return;
      }
      return start(context, *row);
    }
    // DEL (127) and bytes from 128 up fail this test and have no control row, so they are dropped.
    if (byte >= 32 && byte < 127) return put(context, byte);
    if (const MiniRow* row = controls.lookup(byte, state_.member)) start(context, *row);
  }
  void start(TerminalContext& context, const MiniRow& row) {
    if (row.follow.kind == Follow::None) {
      if (row.command != nullptr) row.command(context, state_, MiniSequence{row, {}});
      return;
    }
    // The reset waits until a new sequence starts, which leaves the kept bytes readable while the
    // former command runs. Once the row is set, feed hands the next bytes to the collector.
    state_.collect.reset();
    state_.collect.row = &row;
  }

  MiniState state_;
  EmulationServices services_;
};

// The member is captured by value because the maker is called after this function has returned.
// The policy goes on the context since that is all verbs::tab receives.
HooksMaker mini(uint8_t member) {
  return [member](TerminalContext& context, EmulationServices services) {
    // No protected fields; a tab past the last stop goes to the next row.
    context.verb_policy = {false, true};
    return std::make_unique<MiniFamily>(member, std::move(services));
  };
}

// An empty status means the status row is not compared, not that it must be blank.
struct MiniCase {
  const char* name;
  uint8_t member;
  std::string input;
  std::vector<std::string> rows;
  int cursor_row, cursor_col;
  std::string status = "";
  uint32_t unknown = 0;
};

TEST(SecondFamily, SharedTablesCollectorsAndScreenOperations) {
  // In the erase case CR returns to column 1, so ESC K empties row 1, and LF then puts E on row 2.
  // In the clear case ESC =DD first moves to row 4, column 4, so Q on row 1 shows that the clear
  // homes.
  const std::vector<MiniCase> cases = {
      {"text and new lines", kPlainMember, "AB\r\nCD", {"AB", "CD"}, 2, 3},
      {"address on the member that has it", kAddressingMember, "AB\033=CEX", {"AB", "", "    X"}, 3, 6},
      {"address ignored on the other member", kPlainMember, "AB\033=CEX", {"ABCEX"}, 1, 6, "", 1},
      {"erase to line end", kPlainMember, "ABCD\r\033K\nE", {"", "E"}, 2, 2},
      {"status text up to CR", kPlainMember, "\033SHello\rZ", {"Z"}, 1, 2, "Hello"},
      {"dropped up to the terminator", kPlainMember, "A\033~junk!B", {"AB"}, 1, 3},
      {"clear homes", kAddressingMember, "AB\033=DD\033*Q", {"Q"}, 1, 2},
      {"tab past the last stop goes to the next row", kPlainMember, "A\tB", {"A", "B"}, 2, 2},
  };
  for (const MiniCase& c : cases) {
    for (Split split : {Split::Whole, Split::ByteByByte, Split::Halves}) {
      SCOPED_TRACE(std::string(c.name) + ", " + split_name(split));
      Harness h(kTypeWyse, kDefaultFeatures, 0, u"", nullptr, mini(c.member));
      // The hooks come from the maker in spite of kTypeWyse, and no Televideo group is made beside
      // them.
      EXPECT_EQ(h.group, nullptr);
      h.feed(c.input, split);
      EXPECT_EQ(screen_diff(c.rows, h), "");
      EXPECT_EQ(h.context->cursor_row, c.cursor_row);
      EXPECT_EQ(h.context->cursor_col, c.cursor_col);
      if (!c.status.empty()) {
        EXPECT_EQ(h.status_text(1, static_cast<int>(c.status.size())), c.status);
      }
      EXPECT_EQ(h.log().unknown_count, c.unknown);
      EXPECT_TRUE(h.hooks->in_ground(*h.context));
    }
  }
}

// The shared key-table types: rows by member, modifiers and the family's own condition.
TEST(SecondFamily, SharedKeyTable) {
  // Gives the bytes sent, then "|" and the column. "ABC" leaves the cursor in column 4, so a 1
  // shows that the local carriage return ran.
  const auto sent_for = [](uint8_t member, int vk, bool shift, uint32_t features) {
    Harness h(kTypeWyse, features, 0, u"", nullptr, mini(member));
    h.feed("ABC");
    h.hooks->process_key(*h.context, vk, 0, shift, false, false, false);
    return h.sent_text() + "|" + std::to_string(h.context->cursor_col);
  };
  EXPECT_EQ(sent_for(kAddressingMember, kVkUp, false, kDefaultFeatures), "\033A|4");
  EXPECT_EQ(sent_for(kPlainMember, kVkUp, false, kDefaultFeatures), "|4");
  EXPECT_EQ(sent_for(kPlainMember, kVkReturn, true, kDefaultFeatures), "\r\n|4");
  EXPECT_EQ(sent_for(kPlainMember, kVkReturn, false, kDefaultFeatures), "\r|4");
  EXPECT_EQ(sent_for(kPlainMember, kVkReturn, false, kDefaultFeatures | kFeatureLocalEcho), "\r|1");
}

// The fuzz targets' driver takes this family as it takes the product's ones: it needs the hooks
// interface alone. Sequences left open end with the cancel bytes; the cursor stays on the page
// after every turn and display memory past the page is left alone.
TEST(SecondFamily, FuzzDriverTakesAnyFamily) {
  // '!' ends the ESC ~ discard and CR the ESC S text. An open status text takes the '!' as text
  // and closes on the CR.
  static constexpr uint8_t kCancel[] = {'!', '\r'};
  for (const std::string_view input : {"\033SHello", "AB\033=", "A\033~junk", "\033=\177\001X\033Q\t\t\t\t\t\t\t\t\t\t\t"}) {
    for (const size_t chunk : {SIZE_MAX, size_t{1}, size_t{3}}) {
      SCOPED_TRACE(std::string(input) + ", chunk " + std::to_string(chunk));
      Harness h(kTypeWyse, kDefaultFeatures, 0, u"", nullptr, mini(kAddressingMember));
      // Copied before any input is fed, as the baseline for the memory comparison at the end.
      const auto made = std::make_unique<TerminalContext>(*h.context);
      const auto bytes = std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size());
      int turns = 0;
      EXPECT_TRUE(fuzzing::feed_until_ground(*h.context, *h.hooks, {bytes, chunk, kCancel, 4}, [&](const TerminalContext& c) {
        ++turns;
        EXPECT_TRUE(fuzzing::cursor_on_page(c));
      }));
      // Without a turn the cursor check in the callback would never have run, and the test would
      // pass emptily.
      EXPECT_GT(turns, 0);
      EXPECT_TRUE(fuzzing::memory_past_page_untouched(*h.context, *made));
    }
  }
}

}  // namespace
}  // namespace kivra::testing
