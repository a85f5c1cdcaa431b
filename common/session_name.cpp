/*
 * Tests a proposed session name against a fixed list of rules and returns the first one it breaks,
 * whole-name checks ahead of a single pass over the code units. Since each check returns at once,
 * their order decides what is reported for a name that breaks several.
 */
#include "common/session_name.h"

namespace kivra {

namespace {

bool is_control(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

SessionNameProblem check_session_name(std::u16string_view name) {
  if (name.empty()) return SessionNameProblem::Empty;
  if (name == kAddNewSessionLabel) return SessionNameProblem::Reserved;
  if (name == u"." || name == u"..") return SessionNameProblem::Dots;
  // front() and back() need a non-empty name, which the first check guarantees.
  if (name.front() == u' ' || name.back() == u' ') return SessionNameProblem::EdgeSpace;
  if (name.size() > kSessionNameMax) return SessionNameProblem::TooLong;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (c == u'\\' || c == u'/') return SessionNameProblem::Separator;
    if (is_control(c)) return SessionNameProblem::Control;
    if (is_high_surrogate(c) && i + 1 < name.size() && is_low_surrogate(name[i + 1])) {
      // Skips the low half of a valid pair, which would otherwise be refused as unpaired on the
      // next turn.
      ++i;
    } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
      return SessionNameProblem::UnpairedSurrogate;
    }
  }
  return SessionNameProblem::None;
}

}  // namespace kivra
