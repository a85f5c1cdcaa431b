/*
 * Builds the dial string in three stages: settle the country, check and narrow every part, then
 * join the parts that the call's reach needs. A string comes back only if all parts pass,
 * whichever of them end up in it.
 */
#include "terminal/connection/modem_number.h"

#include <algorithm>
#include <string_view>

#include "common/modem_store.h"
#include "common/session_settings.h"

namespace kivra {
namespace {

constexpr std::string_view kDialSigns = " +()-,*#WPT!@";

bool is_dial_char(char16_t c) {
  // The range test comes before the narrowing cast; without it U+0123 would shrink to 0x23 and
  // pass as '#'.
  return (c >= u'0' && c <= u'9') || (c < 0x80 && kDialSigns.find(static_cast<char>(c)) != std::string_view::npos);
}

// A dialable part, narrowed; nullopt when any character is not.
std::optional<std::string> dial_part(std::u16string_view text) {
  if (!std::all_of(text.begin(), text.end(), is_dial_char)) return std::nullopt;
  return std::string(text.begin(), text.end());
}

}  // namespace

bool is_dialable(std::string_view dial_string) {
  return std::all_of(dial_string.begin(), dial_string.end(), [](char c) { return is_dial_char(static_cast<unsigned char>(c)); });
}

std::optional<std::string> translate_number(const SessionSettings& session, const DialingLocation& location) {
  // Country 0 is no country of its own: the location's.
  std::u16string country = location.country_code;
  if (session.Country != 0) {
    const std::string digits = std::to_string(session.Country);
    country.assign(digits.begin(), digits.end());
  }
  const std::optional<std::string> phone = dial_part(session.Phone);
  const std::optional<std::string> area = dial_part(session.AreaCode);
  const std::optional<std::string> country_part = dial_part(country);
  const std::optional<std::string> outside = dial_part(location.outside_line);
  const std::optional<std::string> long_distance = dial_part(location.long_distance);
  const std::optional<std::string> international = dial_part(location.international);
  // Empty parts pass the character check, so only the phone needs its own test for emptiness. A
  // bad international prefix refuses even a local call.
  if (!phone || !area || !country_part || !outside || !long_distance || !international || phone->empty()) {
    return std::nullopt;
  }
  std::string number;
  if (session.ForceLocal != 0) {
    number = *phone;
  } else if (country != location.country_code) {
    // With prefix "011", country 44, area "20" and phone "5550100" this gives "01144205550100"; an
    // outside line of "9," then makes it "9,01144205550100".
    number = *international + *country_part + *area + *phone;
  } else if (session.ForceLong != 0 || session.AreaCode != location.area_code) {
    number = *long_distance + *area + *phone;
  } else {
    number = *phone;
  }
  return *outside + number;
}

}  // namespace kivra
