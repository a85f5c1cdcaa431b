// The Lear Siegler ADM family: its control and ESC tables on an 80-column screen. It writes,
// wraps and moves the cursor within 80 columns whatever the session's column mode.
#include "terminal/emulation/viewpoint_adm_shared.h"

namespace kivra::line {
namespace {

constexpr uint8_t kSoh = 1, kCr = 13;
constexpr int kAdmColumns = 80;

using C = TerminalContext;
using S = LineState;
using Q = Sequence;
using namespace cmd;

void display(C& c, S& s, uint8_t ch) { write_cell(c, s, ch); }
int width(const C&) { return kAdmColumns; }

// SUB: the screen cleared and the attributes back to normal.
void clear_normal(C& c, S& s, const Q& q) {
  clear(c, s, q);
  // Both are reset, so ESC ) after a SUB still gives normal text until ESC 0 loads another
  // attribute.
  s.attribute = s.loaded_attribute = 0;
}
// The loaded attribute is kept, so ESC ) can bring it back after ESC (.
void normal(C&, S& s, const Q&) { s.attribute = 0; }
void loaded(C&, S& s, const Q&) { s.attribute = s.loaded_attribute; }
// Only stores the converted byte; text written next keeps its attribute until ESC ) copies the
// loaded one. The table row asks for one byte, which is what makes bytes[0] valid here.
void load_attribute(C&, S& s, const Q& q) { s.loaded_attribute = convert_attribute(q.bytes[0]); }
void print_only_on(C& c, S& s, const Q&) { indicate_print_only(c, s, true); }
void print_only_off(C& c, S& s, const Q&) { indicate_print_only(c, s, false); }
void erase_line(C& c, S&, const Q&) { erase_to_line_end(c, false); }
void erase_page(C& c, S&, const Q&) { erase_to_page_end(c, false); }

// Each row gives the code, the family, the bytes that must follow, the handler and a label. No
// control here takes further bytes; ESC leads on to the second table.
constexpr Row kControls[] = {
    {7, kAdm, F::nothing(), beep, "BEL"},
    {8, kAdm, F::nothing(), left, "BS cursor left"},
    {10, kAdm, F::nothing(), lf, "LF"},
    {11, kAdm, F::nothing(), up, "VT cursor up"},
    {12, kAdm, F::nothing(), right, "FF cursor right"},
    {13, kAdm, F::nothing(), cr, "CR"},
    {14, kAdm, F::nothing(), unlock, "SO keyboard unlock"},
    {15, kAdm, F::nothing(), lock, "SI keyboard lock"},
    {26, kAdm, F::nothing(), clear_normal, "SUB clear screen"},
    {27, kAdm, F::nothing(), escape, "ESC"},
    {30, kAdm, F::nothing(), home, "RS home"},
};

// Keyed by the byte after ESC, with case significant: N turns the status line on and n turns it
// off. The byte count must match what the handler reads, one for the attribute and two for the
// cursor address.
constexpr Row kEscapes[] = {
    {'"', kAdm, F::nothing(), unlock, "ESC \" keyboard unlock"},
    {'#', kAdm, F::nothing(), lock, "ESC # keyboard lock"},
    {'(', kAdm, F::nothing(), normal, "ESC ( normal"},
    {')', kAdm, F::nothing(), loaded, "ESC ) loaded attribute"},
    {'0', kAdm, F::bytes(1), load_attribute, "ESC 0 load attribute"},
    {'=', kAdm, F::bytes(2), address, "ESC = cursor address"},
    {'3', kAdm, F::nothing(), print_only_on, "ESC 3 print only on"},
    {'4', kAdm, F::nothing(), print_only_off, "ESC 4 print only off"},
    {'A', kAdm, F::nothing(), end_print_log, "ESC A print log off"},
    {'o', kAdm, F::nothing(), start_print_log, "ESC o print log on"},
    {'N', kAdm, F::nothing(), status_line_on, "ESC N status line on"},
    {'n', kAdm, F::nothing(), status_line_off, "ESC n status line off"},
    {'T', kAdm, F::nothing(), erase_line, "ESC T erase to line end"},
    {'Y', kAdm, F::nothing(), erase_page, "ESC Y erase to page end"},
    {'X', kAdm, F::nothing(), print_page, "ESC X print page"},
};

std::span<const uint8_t> function_end(const C&) {
  // Static because the returned span only points at the byte; an ordinary local would be gone once
  // the function returns.
  static constexpr uint8_t kEnd = kCr;
  return {&kEnd, 1};
}

bool shows_as_is(const S&) { return true; }

constexpr FamilyRules kAdmRules{kAdm, kControls, kEscapes, display, width, kSoh, "@ABCDE", "`abcde", function_end,
                                false, shows_as_is};

}  // namespace
}  // namespace kivra::line

namespace kivra {

std::unique_ptr<EmulationHooks> make_adm(TerminalContext& context, EmulationServices services) {
  auto state = std::make_unique<line::LineState>();
  // The rules are one constant shared by every ADM terminal, so the state only points to them.
  // They are set before the state is moved into make_family(), after which this pointer is empty.
  state->rules = &line::kAdmRules;
  return line::make_family(context, std::move(services), std::move(state));
}

}  // namespace kivra
