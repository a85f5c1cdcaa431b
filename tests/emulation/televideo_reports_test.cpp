// The Televideo group's answers to the host, as byte fixtures per member: cursor and terminal
// reports, send line / page / marked block with and without protected fields, print-only mode
// and the print of the unprotected page; then the host-written lines (status, labels, message),
// the programmed keys and the 955's boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "terminal/emulation/key_table.h"
#include "terminal/screen/screen_verbs.h"
#include "tests/support/emulation_harness.h"

namespace kivra::testing {
namespace {

// These are the values as stored in a cell's ch, against which the box test compares the corners
// and edges.
constexpr uint8_t kGlyphTopLeft = 139, kGlyphTopRight = 131, kGlyphBottomLeft = 132, kGlyphBottomRight = 138;
constexpr uint8_t kGlyphHorizontal = 136, kGlyphVertical = 129;

// Turns a mask of member bits into the matching type numbers, in table order. A mask that matches
// nothing gives an empty list, and a loop over it would pass without checking anything.
std::vector<uint32_t> types_of(uint16_t members) {
  std::vector<uint32_t> types;
  for (const GroupType& t : group_types()) {
    if ((t.member & members) != 0) types.push_back(t.type);
  }
  return types;
}

// Writes characters straight into the cells, counting rows and columns from 1. It bypasses the
// parser, so the cursor stays put and nothing is sent. There is no clipping, so the text must fit
// in the row.
void put_text(Harness& h, int row, int column, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) h.context->cell_at(row, column + static_cast<int>(i)).ch = static_cast<uint8_t>(text[i]);
}

void put_four_rows(Harness& h) {
  put_text(h, 1, 1, "one");
  put_text(h, 2, 1, "two");
  put_text(h, 3, 1, "three");
  put_text(h, 4, 1, "four");
}

// The text must not be longer than width: the subtraction is unsigned and would wrap to a huge
// count.
std::string padded(const std::string& text, size_t width = 80) { return text + std::string(width - text.size(), ' '); }

// Reads a fixed buffer up to its first zero byte, or all N bytes if it holds none.
template <size_t N>
std::string text_of(const std::array<uint8_t, N>& line) {
  return {line.begin(), std::find(line.begin(), line.end(), uint8_t{0})};
}

// One host request with the cursor position it is asked from. The wide flag selects the 132-column
// page, which positions beyond column 80 need.
struct Report {
  const char* name;
  uint16_t members;
  int row, column;
  bool wide;
  std::string input;
  std::string reply;
};

TEST(TelevideoReports, CursorAndTerminalReports) {
  constexpr uint16_t T = kTelevideo, W = kWyse, P = kPcTerm;
  // The cursor form adds 31 to each number: row 5 is '$' (36) and column 12 is '+' (43). Column
  // 100 goes out as '~' followed by 100 - 80 = 20. The Hazeltine form puts the column first and
  // counts from 0, so column 12 and row 5 become 11 and 4. The decimal form pads each number to
  // three digits.
  const std::vector<Report> cases = {
      {"cursor", T | W | P, 5, 12, false, "\033?", "$+\r"},
      {"cursor beyond column 80", T | W | P, 5, 100, true, "\033?", "$~\x14\r"},
      {"cursor with page", kAllMembers, 5, 12, false, "\033/", "0$+\r"},
      {"Hazeltine form, low column", kHazeltine, 5, 12, false, "\005", std::string("\013\004\r")},
      {"Hazeltine form, high column", kHazeltine, 24, 40, false, "\005", "-\027\r"},
      {"Zentec tilde form", kZentec, 5, 12, false, "~\005", std::string("\013\004\r")},
      {"decimal", W, 5, 12, false, "\033b", "005R012C"},
      {"decimal, wide", W, 24, 132, true, "\033b", "024R132C"},
      {"identification", kPcTerm | kT950, 3, 3, false, "\033M", "1.0,0\r"},
      {"identification 955", kT955, 3, 3, false, "\033M", "955 1.0,0\r"},
      {"character at cursor", kT910 | kT920 | kT925 | W | kHazeltine, 1, 2, false, "\033M", "B"},
  };
  for (const Report& c : cases) {
    for (uint32_t type : types_of(c.members)) {
      SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
      Harness h(type, kDefaultFeatures, c.wide ? 1 : 0);
      // The "character at cursor" case stands on row 1, column 2 and must answer with the "B"
      // written here.
      put_text(h, 1, 1, "AB");
      h.context->cursor_row = c.row;
      h.context->cursor_col = c.column;
      h.feed(c.input);
      EXPECT_EQ(h.sent_text(), c.reply);
    }
  }
}

// Rows "one", "two", "three" and "four", the cursor on row 3 column 3; row 2 holds the
// protected "XY" in columns 4 and 5 when asked.
struct Send {
  const char* name;
  uint16_t members;
  std::string input;
  // A case that stops before these fields would start at row 3, column 3. The cases below spell
  // them out because reply comes after them in the positional initializers.
  int row = 3, column = 3;
  bool protect = false;
  // With 0 a reply ends in CR and page rows are parted by octal 037. With 1 it ends in octal 003
  // and the rows are parted by CR LF.
  uint8_t block_term = 0;
  // Cells holding this character are left out of the reply; 0 leaves nothing out in these cases.
  uint8_t clear_char = 0;
  std::string reply;
  // A send leaves the cursor at the start of the next row: from row 3 to row 4, column 1. Cases
  // that begin on another row override these two.
  int row_after = 4, column_after = 1;
};

TEST(TelevideoReports, SendCommands) {
  constexpr uint16_t TWP = kTelevideo | kWyse | kPcTerm;
  const std::string us = "\037";
  // A send includes the cursor's own cell, so column 3 of "three" gives "thr". With row 2
  // protected and the cursor in column 7, the plain form sends "two", one octal 034 in place of
  // "XY", and the blanks of columns 6 and 7. The "all" form keeps "XY" between ESC ) and ESC (.
  // Page rows above the cursor go out at full width, hence 80 - 3 - 2 = 75 blanks after the
  // protected pair.
  const std::vector<Send> cases = {
      {"line", TWP, "\0334", 3, 3, false, 0, 0, "thr\r"},
      {"line, CR-LF", TWP, "\0334", 3, 3, false, 1, 0, "thr\003"},
      {"line all", kAllMembers, "\0336", 3, 3, false, 0, 0, "thr\r"},
      {"line skips protected cells after FS", TWP, "\0334", 2, 7, true, 0, 0, "two\034  \r", 3, 1},
      {"line all brackets protected cells", kAllMembers, "\0336", 2, 7, true, 0, 0, "two\033)XY\033(  \r", 3, 1},
      {"line leaves out the clear character", TWP, "\0334", 3, 7, false, 0, ' ', "three\r"},
      {"page from home", TWP, "\0335", 1, 1, false, 0, 0, "o\r", 2, 1},
      {"page", TWP, "\0335", 3, 3, false, 0, 0, padded("one") + us + padded("two") + us + "thr\r"},
      {"page, CR-LF", TWP, "\0337", 3, 3, false, 1, 0, padded("one") + "\r\n" + padded("two") + "\r\nthr\003"},
      {"page unprotected", TWP, "\0335", 3, 3, true, 0, 0,
       padded("one") + us + "two\034" + std::string(75, ' ') + us + "thr\r"},
      {"page all", TWP, "\0337", 3, 3, true, 0, 0,
       padded("one") + us + "two\033)XY\033(" + std::string(75, ' ') + us + "thr\r"},
  };
  for (const Send& c : cases) {
    for (uint32_t type : types_of(c.members)) {
      SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
      Harness h(type);
      put_four_rows(h);
      if (c.protect) {
        put_text(h, 2, 4, "XY");
        // Protection is set per cell, apart from the character put_text wrote there, so both
        // columns of "XY" need their own call.
        verbs::set_protected(*h.context, 2, 4, true);
        verbs::set_protected(*h.context, 2, 5, true);
      }
      h.context->block_term = c.block_term;
      h.context->clear_char = c.clear_char;
      h.context->cursor_row = c.row;
      h.context->cursor_col = c.column;
      h.feed(c.input);
      EXPECT_EQ(h.sent_text(), c.reply);
      EXPECT_EQ(h.context->cursor_row, c.row_after);
      EXPECT_EQ(h.context->cursor_col, c.column_after);
    }
  }
}

TEST(TelevideoReports, SendMarkedBlock) {
  const std::string us = "\037";
  struct Block {
    const char* name;
    std::string input;
    std::string reply;
  };
  // The marks are set by the host where the 910 to 925, Wyse and Hazeltine have ESC 8 / ESC 9.
  const std::vector<Block> cases = {
      {"rows 2 to 4", "\033=!\"\0338\033=#$\0339\033S", "o" + std::string(77, ' ') + us + padded("three") + us + "four \r"},
      {"marks in reverse order", "\033=#$\0338\033=!\"\0339\033S", "o" + std::string(77, ' ') + us + padded("three") + us + "four \r"},
      {"one row", "\033=!\"\0338\033=!#\0339\033s", "o \r"},
      {"unset marks: home to the cursor", "\033=!\"\033S", padded("one") + us + "two\r"},
  };
  for (const Block& c : cases) {
    for (uint32_t type : types_of(kT910 | kT920 | kT925 | kWyse)) {
      SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
      Harness h(type);
      put_four_rows(h);
      h.feed(c.input);
      EXPECT_EQ(h.sent_text(), c.reply);
      // After a block send the cursor goes home, unlike the line and page sends, which step to the
      // next row.
      EXPECT_EQ(h.context->cursor_row, 1);
      EXPECT_EQ(h.context->cursor_col, 1);
    }
  }
}

// The input runs from the opening sequence through the end sequence and a little text after it.
// printed is what the printer must get, and shown is what must reach row 1.
struct PrintOnly {
  const char* name;
  uint32_t type;
  std::string input;
  bool pass_through;
  std::string printed;
  std::string shown;
};

TEST(TelevideoReports, PrintOnlyModeTakesTheHostBytesUntilItsEnd) {
  // On the 950 an ESC pair inside the data is dropped whole, so "a", ESC x, "b" prints as "ab"
  // unless print_pass_through is set. The closing pair is not printed in either case.
  const std::vector<PrintOnly> cases = {
      {"950", kType950, "\033`report\r\nline 2\033aafter", false, "report\r\nline 2", "after"},
      {"950, other pair dropped", kType950, "\033`a\033xb\033aafter", false, "ab", "after"},
      {"950, other pair passed through", kType950, "\033`a\033xb\033aafter", true, "a\033xb", "after"},
      {"PC-Term", kTypePcTerm, "\033`\3771\033aafter", false, "\3771", "after"},
      {"Wyse", kTypeWyse, "\030text\024after", false, "text", "after"},
      {"Hazeltine tilde", kTypeHazeltine, "~*text~?after", false, "text", "after"},
      {"Hazeltine escape", kTypeHazeltine, "\033*text~?after", false, "text", "after"},
  };
  for (const PrintOnly& c : cases) {
    for (Split split : {Split::Whole, Split::ByteByByte}) {
      SCOPED_TRACE(std::string(c.name) + ", " + split_name(split));
      Harness h(c.type);
      h.context->print_pass_through = c.pass_through ? 1 : 0;
      // Two bytes are enough to enter the mode in every case. The Wyse needs just one, so its
      // second byte is already the "t" of the printed text, which must not be lost.
      h.feed(c.input.substr(0, 2));
      EXPECT_EQ(h.status_text(31, 10), "Print Only");
      // The split applies to the remainder, so the two-byte end sequences also arrive in separate
      // pieces.
      h.feed(c.input.substr(2), split);
      EXPECT_EQ(h.printed, c.printed);
      EXPECT_EQ(h.print_only_events, (std::vector<bool>{true, false}));
      EXPECT_EQ(h.status_text(31, 10), std::string(10, ' '));
      EXPECT_EQ(h.row(1), c.shown);
    }
  }
}

TEST(TelevideoReports, PrintUnprotectedPageSendsTheTrimmedRows) {
  for (uint32_t type : types_of(kWyse | kHazeltine)) {
    SCOPED_TRACE(type);
    Harness h(type, kDefaultFeatures | kFeatureAckMode);
    put_text(h, 1, 1, "first  ");
    put_text(h, 3, 1, "aXYb");
    verbs::set_protected(*h.context, 3, 2, true);
    verbs::set_protected(*h.context, 3, 3, true);
    h.feed("\033@");
    // Trailing blanks of "first  " are trimmed, the empty row 2 still prints its LF CR, and the
    // protected "XY" falls out of row 3 to leave "ab". Nothing is printed for the empty rows after
    // the last text.
    EXPECT_EQ(h.printed, "first\n\r\n\rab\n\r");
    EXPECT_EQ(h.print_only_events, (std::vector<bool>{true, false}));
    // With the acknowledge feature on, a single byte 6 goes to the host for the whole page.
    EXPECT_EQ(h.sent, std::vector<uint8_t>{6});
    // An empty page prints no text, but the print-only start and end events must still come as a
    // pair.
    Harness blank(type);
    blank.feed("\033@");
    EXPECT_EQ(blank.printed, "");
    EXPECT_EQ(blank.print_only_events, (std::vector<bool>{true, false}));
  }
}

TEST(TelevideoReports, HostStatusTextIsShownOrStoredAndRestored) {
  for (const GroupType& t : group_types()) {
    if ((t.member & (kTelevideo | kWyse | kPcTerm)) == 0) continue;
    SCOPED_TRACE(t.name);
    Harness h(t.type);
    show_insert_mode(*h.context, true);  // something of the status line to keep
    h.feed("\033fHOST TEXT\r");
    // These members show the text as soon as ESC f ends. The others in the loop store it until ESC
    // g, and the restore below turns on this difference.
    const bool at_once = (t.member & (kT910 | kT920 | kT925 | kWyse)) != 0;
    if (at_once) {
      EXPECT_EQ(h.status_text(1, 9), "HOST TEXT");
    } else {
      EXPECT_NE(h.status_text(1, 9), "HOST TEXT");  // only stored
    }
    h.feed("\033g");
    EXPECT_EQ(h.status_text(1, 9), "HOST TEXT");
    EXPECT_EQ(h.status_text(21, 7), std::string(7, ' '));  // the host text covers the line
    h.feed("\033h");
    // ESC g saved the line as it was then: the members that showed the text at once saved it.
    EXPECT_EQ(h.status_text(21, 6), at_once ? "      " : "Insert");
    // On the 950, ESC h brings back the line with "Insert" and the host text disappears. On the
    // 925 the line saved by ESC g already was the host text, so it stays.
    EXPECT_EQ(h.status_text(1, 9) == "HOST TEXT", at_once);
  }
}

TEST(TelevideoReports, WyseLabelLinesAndTheShiftedLineWhileShiftIsHeld) {
  Harness h(kTypeWyse);
  h.feed("\033z0HELP\r");
  EXPECT_EQ(h.status_text(1, 10), "HELP      ");
  EXPECT_EQ(text_of(h.group->state().label_line_unshifted).substr(0, 9), "HELP     ");
  // ESC z ( fills the whole unshifted line and ESC z ) the shifted one. The shifted text is stored
  // without being displayed, so the status line shows "MAIN MENU" until Shift goes down.
  h.feed("\033z(MAIN MENU\r\033z)SHIFTED MENU\r");
  EXPECT_TRUE(h.group->state().shifted_labels_present);
  EXPECT_EQ(h.status_text(1, 9), "MAIN MENU");
  h.hooks->process_key(*h.context, 16, 0, true, false, false, false);  // Shift held
  EXPECT_EQ(h.status_text(1, 12), "SHIFTED MENU");
  // The unshifted line returns on the next key without Shift. The three blanks after "MAIN MENU"
  // check that the longer shifted text is fully overwritten.
  h.hooks->process_key(*h.context, 'A', 0, false, false, false, false);
  EXPECT_EQ(h.status_text(1, 12), "MAIN MENU   ");
  h.feed("\033z\177");
  EXPECT_FALSE(h.group->state().shifted_labels_present);
  // Shifted slots in 132 columns: 8 cells apart, 7 used.
  Harness wide(kTypeWyse, kDefaultFeatures, 1);
  // This slot begins at offset 8 of the line. Of "LONGLABEL" the first seven letters fill it, the
  // eighth cell stays blank, and "EL" goes to the page.
  wide.feed("\033zQLONGLABEL\r");
  EXPECT_EQ(text_of(wide.group->state().label_line_shifted).substr(8, 8), "LONGLAB ");
  EXPECT_EQ(wide.row(1), "EL");  // the rest after a full slot is ordinary text
  EXPECT_TRUE(wide.group->state().shifted_labels_present);
}

TEST(TelevideoReports, MessageLineIsNotKeptInTheScreen) {
  Harness h(kType925);
  h.feed("\033FMessage\rX");
  // The message is kept padded with blanks to 32 characters, 7 + 25. The CR ends it, which is why
  // the "X" after it lands in row 1 as ordinary text.
  EXPECT_EQ(text_of(h.group->state().message_text), "Message" + std::string(25, ' '));
  EXPECT_EQ(h.row(1), "X");
  EXPECT_EQ(h.status_text(1, 7), std::string(7, ' '));
}

TEST(TelevideoReports, ProgrammedFunctionKeysSendTheirText) {
  struct Programmed {
    uint32_t type;
    std::string input;
    int vk;
    bool shift;
    std::string sent;
  };
  // The ESC | forms end at octal 031 and the Wyse ESC z forms at octal 177. A CR before that
  // belongs to the key's text and must be sent, unlike in the Wyse label commands, where CR ends
  // the label.
  const std::vector<Programmed> cases = {
      {kType950, "\033|1xRUN\r\031", kVkF1, false, "RUN\r"},
      {kType955, "\033|Gx\033[A\031", kVkF1 + 11, false, "\033[A"},  // key 12
      {kTypePcTerm, "\033|<xshifted\031", kVkF1, true, "shifted"},    // key 17: Shift+F1
      {kTypeWyse, "\033z@LIST\r\177", kVkF1, false, "LIST\r"},
      {kTypeWyse, "\033z`UP\177", kVkF1, true, "UP"},  // key 17
  };
  for (const Programmed& c : cases) {
    SCOPED_TRACE(c.input);
    Harness h(c.type);
    h.feed(c.input);
    // Shift+F1 reads slot 17, since Shift adds 16 to the key number.
    h.hooks->process_key(*h.context, c.vk, 0, c.shift, false, false, false);
    EXPECT_EQ(h.sent_text(), c.sent);
  }
  // The 955 has no keys 17 to 32: "<" programs nothing.
  Harness t955(kType955);
  t955.feed("\033|<xtext\031");
  // A zero first byte marks a key as unprogrammed. The loop starts at 1 because the text for the
  // key this member lacks ends up in slot 0, which the next check reads.
  for (size_t key = 1; key < kProgramKeyCount; ++key) EXPECT_EQ(t955.group->state().program_keys[key][0], 0);
  EXPECT_EQ(text_of(t955.group->state().program_keys[0]), "text");
  // A space empties every key.
  Harness cleared(kType950);
  cleared.feed("\033|1xRUN\031\033| ");
  // Once emptied, F1 must fall back to its built-in code, byte 1, '@' and CR, rather than send
  // nothing.
  cleared.hooks->process_key(*cleared.context, kVkF1, 0, false, false, false, false);
  EXPECT_EQ(cleared.sent_text(), "\001@\r");
}

TEST(TelevideoReports, BoxDrawingStaysInsideThePage) {
  Harness h(kType955);
  h.feed("\033=!\"");  // row 2, column 3
  // Width and height are coded like cursor positions, 31 above their value: '#' is 4 and '!' is 2.
  // They are distances from the cursor, so the far corner is at column 3 + 4 = 7 and row 2 + 2 =
  // 4.
  h.feed("\033H#!");   // 4 wide, to row 4
  EXPECT_EQ(h.context->cell_at(2, 3).ch, kGlyphTopLeft);
  EXPECT_EQ(h.context->cell_at(2, 4).ch, kGlyphHorizontal);
  EXPECT_EQ(h.context->cell_at(2, 7).ch, kGlyphTopRight);
  EXPECT_EQ(h.context->cell_at(3, 3).ch, kGlyphVertical);
  EXPECT_EQ(h.context->cell_at(3, 7).ch, kGlyphVertical);
  EXPECT_EQ(h.context->cell_at(3, 5).ch, ' ');
  EXPECT_EQ(h.context->cell_at(4, 3).ch, kGlyphBottomLeft);
  EXPECT_EQ(h.context->cell_at(4, 7).ch, kGlyphBottomRight);
  // The cell just right of the box must stay blank, and drawing must leave the cursor on the top
  // left corner.
  EXPECT_EQ(h.context->cell_at(2, 8).ch, ' ');
  EXPECT_EQ(h.context->cursor_row, 2);
  EXPECT_EQ(h.context->cursor_col, 3);

  // Cut at the page: the far corners land in the last column and row.
  Harness edge(kType955);
  // '6' is 54 - 31 = row 23 and 'm' is 109 - 31 = column 78. The asked width would run far past
  // column 80, so the right edge is cut to 80 and the bottom to row 24.
  edge.feed("\033=6m\033H~x~");  // row 23, column 78; width 120 + 49, height far below
  EXPECT_EQ(edge.context->cell_at(23, 78).ch, kGlyphTopLeft);
  EXPECT_EQ(edge.context->cell_at(23, 80).ch, kGlyphTopRight);
  EXPECT_EQ(edge.context->cell_at(24, 80).ch, kGlyphBottomRight);

  // No box: the width or height ends before the cursor. Nothing at all is written.
  for (const std::string& input : {std::string("\033=!!\033H\036!"), std::string("\033=!!\033H#\036"), std::string("\033H\001\001")}) {
    SCOPED_TRACE(input);
    Harness none(kType955);
    none.feed(input);
    // Octal 036 is 30, which decodes to 30 - 31 = -1, and octal 001 to -30. One such value is
    // enough to drop the whole box, so every row must be empty: neither an edge nor the command's
    // own bytes may show up.
    for (int row = 1; row <= kPageRows; ++row) EXPECT_EQ(none.row(row), "");
  }
}

}  // namespace
}  // namespace kivra::testing
