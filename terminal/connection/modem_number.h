// The number a modem session dials: the session's Phone, AreaCode and Country translated from
// the dialing location. With ForceLocal the number only; else a country other than the
// location's gives the international prefix, the country, the area and the number; else
// ForceLong or an area other than the location's gives the long-distance prefix, the area and
// the number; else the number. The outside-line prefix goes in front of all of them. A missing
// area code is empty.
//
// The result goes straight after "ATD", so it may hold only digits, space and
// + ( ) - , * # W P T ! @. Anything else (a CR, ';', letters that would be further commands)
// refuses the whole number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivra {

struct SessionSettings;
struct DialingLocation;

inline constexpr std::u16string_view kUntranslatableNumberText = u"Unable to translate phone number";

bool is_dialable(std::string_view dial_string);
// The dial string, or nullopt when any part of it cannot be dialed.
std::optional<std::string> translate_number(const SessionSettings& session, const DialingLocation& location);

}  // namespace kivra
