// The ADDS Viewpoint family: its control and ESC tables, its send modes on the status line,
// its graphics characters, and the status report of ESC ENQ.
#include <algorithm>
#include <array>

#include "common/session_settings.h"
#include "terminal/emulation/address.h"
#include "terminal/emulation/viewpoint_adm_shared.h"
#include "terminal/screen/screen_ops.h"
#include "terminal/screen/screen_verbs.h"

namespace kivra::line {
namespace {

constexpr uint8_t kStx = 2, kCr = 13, kEtx = 3, kEot = 4;
constexpr int kModeColumn = 2;
constexpr int kLastColumn = 80;

// Send modes (vp_send_mode).
enum SendMode : uint8_t { kConversation = 0, kMessage = 1, kModify = 2, kPage = 3, kForm = 4 };

// Adds the Viewpoint's own modes to the shared LineState. Since make_viewpoint creates this type
// along with kViewpointRules, the handlers in these tables can count on finding it behind an
// LineState reference.
struct ViewpointState : LineState {
  uint8_t graphics = 0;
  uint8_t saved_attribute = 0;  // saved by SI, given back by SO
  uint8_t shift_out = 0;        // SI in force
  uint8_t h_flag = 0;           // ESC H / ESC h; no other effect
};
// The cast is unchecked, so it holds only for a state built by make_viewpoint.
ViewpointState& vp(LineState& s) { return static_cast<ViewpointState&>(s); }

using C = TerminalContext;
using S = LineState;
using Q = Sequence;
using namespace cmd;

// The glyphs graphics mode gives for (character with its two low bits cleared) / 4 = 16..26.
constexpr std::array<uint8_t, 11> kGraphicGlyphs = {139, 131, 132, 138, 134, 130, 135, 133, 136, 129, 137};

// In graphics mode one byte carries both an attribute and a glyph: the two low bits choose the
// attribute and the rest chooses the glyph. "A" (65) has bit 0 set, giving kAttrLow, and 64 / 4 =
// 16 gives index 0, glyph 139. "k" (107) gives both attributes and 104 / 4 = 26, glyph 137.
void display(C& c, S& s, uint8_t ch) {
  ViewpointState& v = vp(s);
  if (v.graphics != 0) {
    // This replaces the whole attribute rather than adding to it, and the result stays in force
    // after graphics are turned off.
    v.attribute = static_cast<uint8_t>(((ch & 1) != 0 ? kAttrLow : 0) | ((ch & 2) != 0 ? kAttrBlink : 0));
    const int index = (ch & ~3) / 4;
    // Only 64 to 107 have a glyph. Other characters keep their code but still take the attribute
    // set above.
    if (index >= 16 && index <= 26) ch = kGraphicGlyphs[static_cast<size_t>(index - 16)];
  }
  write_cell(c, s, ch);
}

int width(const C& c) { return c.columns; }
// False in graphics mode, because display then changes the attribute and possibly the character.
bool shows_as_is(const S& s) { return static_cast<const ViewpointState&>(s).graphics == 0; }

// The mode changes even when the status line is off; only the text depends on the two enable
// flags. Each text is padded to six characters so that a shorter name covers all of a longer one.
void show_mode(C& c, S& s, uint8_t mode, std::string_view text) {
  // Echo is saved only on the way out of conversation mode. Going from message to page mode must
  // not save again, or the forced 1 would replace the user's setting. The test needs the old
  // send_mode, so it comes before the assignment below.
  if (mode != kConversation && s.send_mode == kConversation) {
    s.echo_saved = c.local_echo;
    c.local_echo = 1;
  }
  s.send_mode = mode;
  if (s.status_enabled != 0 && c.status_line_enabled != 0) status_write(c, kModeColumn, text);
}

// ---- Control bytes --------------------------------------------------------------------------
// VT r: row r - 63, "@" is row 1.
void row_address(C& c, S&, const Q& q) {
  const int row = q.bytes[0] - 63;
  // A byte outside the page leaves the cursor where it was.
  if (row < 1 || row > kPageRows) return;
  c.cursor_row = row;
  c.cursor_moved = kCursorMoved;
}
void shift_in_normal(C&, S& s, const Q&) {  // SO
  vp(s).shift_out = 0;
  s.attribute = vp(s).saved_attribute;
}
// The current attribute must be saved before loaded_attribute replaces it, or SO would have
// nothing to give back.
void shift_to_alternate(C&, S& s, const Q&) {  // SI
  vp(s).shift_out = 1;
  vp(s).saved_attribute = s.attribute;
  s.attribute = s.loaded_attribute;
}
// DLE b: the column in the Viewpoint's decimal-looking coding.
void column_address(C& c, S&, const Q& q) {
  const int b = q.bytes[0];
  // The last band ends below 122, so this check also guarantees that the search finds a band
  // before it is dereferenced.
  if (b > 121) return;
  // Each pair is an exclusive upper limit and the offset added below it. The high hex digit counts
  // tens and the low one units, starting from column 1: 0x25 (37) falls below 42, and 37 - 11 =
  // 26. Code 0 gives column 1 and 0x79 (121) gives 80. Low digits A to F repeat columns, as 10
  // gives 5.
  constexpr std::array<std::pair<int, int>, 8> kBands = {{{10, 1}, {26, -5}, {42, -11}, {58, -17}, {74, -23}, {90, -29}, {106, -35}, {122, -41}}};
  const auto band = std::find_if(kBands.begin(), kBands.end(), [b](auto limit) { return b < limit.first; });
  const int column = b + band->second;
  if (column < 1 || column > kLastColumn) return;
  c.cursor_col = column;
  c.cursor_moved = kCursorMoved;
}

// Handlers listed with F::bytes(1) read the byte that follows the code as q.bytes[0]; the
// F::nothing() handlers take no argument.
constexpr Row kControls[] = {
    {1, kViewpoint, F::nothing(), home, "SOH home"},
    {6, kViewpoint, F::nothing(), right, "ACK cursor right"},
    {7, kViewpoint, F::nothing(), beep, "BEL"},
    {8, kViewpoint, F::nothing(), left, "BS cursor left"},
    {10, kViewpoint, F::nothing(), lf, "LF"},
    {11, kViewpoint, F::bytes(1), row_address, "VT row"},
    {12, kViewpoint, F::nothing(), clear, "FF clear screen"},
    {13, kViewpoint, F::nothing(), cr, "CR"},
    {14, kViewpoint, F::nothing(), shift_in_normal, "SO normal attribute"},
    {15, kViewpoint, F::nothing(), shift_to_alternate, "SI alternate attribute"},
    {16, kViewpoint, F::bytes(1), column_address, "DLE column"},
    {18, kViewpoint, F::nothing(), start_print_log, "DC2 print log on"},
    {20, kViewpoint, F::nothing(), end_print_log, "DC4 print log off"},
    {21, kViewpoint, F::nothing(), left, "NAK cursor left"},
    {26, kViewpoint, F::nothing(), up, "SUB cursor up"},
    {27, kViewpoint, F::nothing(), escape, "ESC"},
};

// ---- ESC pairs ------------------------------------------------------------------------------
std::span<const uint8_t> line_terminator(const C& c) {
  // These are static because the returned span only points at them. The 0 in kCrOnly is filler to
  // match the two-byte type, and first(1) cuts it off.
  static constexpr std::array<uint8_t, 2> kCrOnly = {kCr, 0}, kCrEtx = {kCr, kEtx}, kCrEot = {kCr, kEot};
  switch (c.line_term) {
    case 1: return std::span(kCrOnly).first(1);
    case 2: return kCrEtx;
    case 3: return kCrEot;
    default: return {};
  }
}

void status_report(C& c, S& s, const Q&) {
  // Flags are added to a base of 64: a locked keyboard with graphics on gives 64 + 1 + 2 = 67,
  // "C".
  const uint8_t status = static_cast<uint8_t>(64 + (s.keyboard_locked != 0 ? 1 : 0) + (vp(s).graphics != 0 ? 2 : 0) +
                                              (s.print_log_on ? 12 : 0));
  // The mask keeps line_term within the low four bits, clear of the 16 and 32 flags. Terminator 1
  // with auto LF gives 64 + 1 + 16 = 81, "Q".
  const uint8_t line = static_cast<uint8_t>(64 + (c.line_term & 15) + (c.auto_lf != 0 ? 16 : 0) + (c.scroll_mode != 0 ? 32 : 0));
  const int row = c.cursor_row;
  const int column = c.cursor_col;
  // Positions count from 1 and are sent with 31 added, so row 1 goes out as 32, a space, and
  // column 80 as 111, "o". The last byte is the character under the cursor.
  const std::array<uint8_t, 10> report = {kStx, status, 'C', line, '{', '@', '@', static_cast<uint8_t>(row + 31),
                                          static_cast<uint8_t>(column + 31), c.cell_at(row, column).ch};
  send_to_host(s.services, report);
  // For a line_term other than 1, 2 or 3 this span is empty, and the report ends with the
  // character.
  send_to_host(s.services, line_terminator(c));
}
void attribute(C&, S& s, const Q& q) {
  s.attribute = convert_attribute(q.bytes[0]);
  // While SI is in force the new attribute is also kept as the alternate one, so the next SI
  // brings it back.
  if (vp(s).shift_out != 0) s.loaded_attribute = s.attribute;
}
void graphics_on(C&, S& s, const Q&) { vp(s).graphics = 1; }
void graphics_off(C&, S& s, const Q&) { vp(s).graphics = 0; }
// Print-only mode, with its own print document while it lasts.
void print_only(C& c, S& s, bool on) {
  indicate_print_only(c, s, on);
  // The callback is optional. An "off" is passed on only when a print document is open, so a stray
  // ESC 4 ends nothing.
  if (s.services.print_only && (on || s.print_spool_open)) s.services.print_only(on);
  // Set last, because the test above needs the previous value.
  s.print_spool_open = on;
}
void print_only_on(C& c, S& s, const Q&) { print_only(c, s, true); }
void print_only_off(C& c, S& s, const Q&) { print_only(c, s, false); }
void modify(C& c, S& s, const Q&) { show_mode(c, s, kModify, "Modify"); }
void delete_char(C& c, S&, const Q&) { verbs::delete_char(c); }
void insert_char(C& c, S&, const Q&) { verbs::insert_char(c); }
void h_on(C&, S& s, const Q&) { vp(s).h_flag = 1; }
void h_off(C&, S& s, const Q&) { vp(s).h_flag = 0; }
void erase_line(C& c, S&, const Q&) { erase_to_line_end(c, true); }
void erase_page(C& c, S&, const Q&) { erase_to_page_end(c, true); }
void insert_line(C& c, S&, const Q&) { verbs::insert_line(c); }
void delete_row(C& c, S&, const Q&) { verbs::delete_line(c, c.cursor_row); }
void form(C& c, S& s, const Q&) { show_mode(c, s, kForm, "Form  "); }
void page(C& c, S& s, const Q&) { show_mode(c, s, kPage, "Page  "); }
void message(C& c, S& s, const Q&) { show_mode(c, s, kMessage, "Msg   "); }
void conversation(C& c, S& s, const Q&) {
  // Read before show_mode overwrites send_mode. Without it, ESC V in conversation mode would
  // replace the current echo with an old echo_saved.
  const bool was_other = s.send_mode != kConversation;
  show_mode(c, s, kConversation, "Conv  ");
  if (was_other) c.local_echo = s.echo_saved;
}
// The byte goes straight to display instead of being looked up as a control code, but graphics
// mode still translates it.
void literal(C& c, S& s, const Q& q) { display(c, s, q.bytes[0]); }
// ESC ` : or ; sets the width directly; the column mode and the font stay.
void width_select(C& c, S&, const Q& q) {
  // Any byte other than these two leaves the width unchanged.
  if (q.bytes[0] == ':') c.set_columns(80);
  if (q.bytes[0] == ';') c.set_columns(132);
}

// Upper and lower case are separate commands. A nullptr handler means the sequence is recognized
// and its argument bytes are taken, with no action.
constexpr Row kEscapes[] = {
    {5, kViewpoint, F::nothing(), status_report, "ESC ENQ status report"},
    {'0', kViewpoint, F::bytes(1), attribute, "ESC 0 attribute"},
    {'1', kViewpoint, F::nothing(), graphics_on, "ESC 1 graphics on"},
    {'2', kViewpoint, F::nothing(), graphics_off, "ESC 2 graphics off"},
    {'3', kViewpoint, F::nothing(), print_only_on, "ESC 3 print only on"},
    {'4', kViewpoint, F::nothing(), print_only_off, "ESC 4 print only off"},
    {'5', kViewpoint, F::nothing(), lock, "ESC 5 keyboard lock"},
    {'6', kViewpoint, F::nothing(), unlock, "ESC 6 keyboard unlock"},
    {'A', kViewpoint, F::bytes(1), nullptr, "ESC A byte dropped"},
    {'B', kViewpoint, F::nothing(), status_line_off, "ESC B status line off"},
    {'b', kViewpoint, F::nothing(), status_line_on, "ESC b status line on"},
    {'C', kViewpoint, F::nothing(), modify, "ESC C modify mode"},
    {'E', kViewpoint, F::nothing(), delete_char, "ESC E delete character"},
    {'F', kViewpoint, F::nothing(), insert_char, "ESC F insert character"},
    {'H', kViewpoint, F::nothing(), h_on, "ESC H"},
    {'h', kViewpoint, F::nothing(), h_off, "ESC h"},
    {'K', kViewpoint, F::nothing(), erase_line, "ESC K erase to line end"},
    {'k', kViewpoint, F::nothing(), erase_page, "ESC k erase to page end"},
    {'M', kViewpoint, F::nothing(), insert_line, "ESC M insert line"},
    {'l', kViewpoint, F::nothing(), delete_row, "ESC l delete line"},
    {'O', kViewpoint, F::nothing(), nullptr, "ESC O back tab (forms only)"},
    {'R', kViewpoint, F::nothing(), form, "ESC R form mode"},
    {'U', kViewpoint, F::nothing(), page, "ESC U page mode"},
    {'u', kViewpoint, F::nothing(), message, "ESC u message mode"},
    {'V', kViewpoint, F::nothing(), conversation, "ESC V conversation mode"},
    {'X', kViewpoint, F::nothing(), print_page, "ESC X print page"},
    {'x', kViewpoint, F::nothing(), print_page, "ESC x print page"},
    {'Y', kViewpoint, F::bytes(2), address, "ESC Y cursor address"},
    {'Z', kViewpoint, F::bytes(1), literal, "ESC Z literal character"},
    {'`', kViewpoint, F::bytes(1), width_select, "ESC ` width"},
};

// The values are matched to the members of FamilyRules by position, so their order must follow
// that type.
constexpr FamilyRules kViewpointRules{kViewpoint, kControls, kEscapes, display, width, kStx, "123456789:;<", "!\"#$%&'()*+,",
                                    line_terminator, true, shows_as_is};

}  // namespace
}  // namespace kivra::line

namespace kivra {

std::unique_ptr<EmulationHooks> make_viewpoint(TerminalContext& context, EmulationServices services) {
  auto state = std::make_unique<line::ViewpointState>();
  // The rules must be set before the state is moved away. They are a constant with static
  // lifetime, so the pointer stays valid for every session.
  state->rules = &line::kViewpointRules;
  return line::make_family(context, std::move(services), std::move(state));
}

}  // namespace kivra
