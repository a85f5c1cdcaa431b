// The dial string built from the session's number and the dialing location, and the numbers
// that must never reach the modem.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/modem_store.h"
#include "common/session_settings.h"
#include "terminal/connection/modem_number.h"

namespace kivra {
namespace {

// Feeds translate_number a session's number fields together with a dialing location and compares
// the dial string it returns. The first test covers the choice between local, long-distance and
// international forms and the prefixes each one gets. The second covers refusal, where the result
// is an empty optional and no partly cleaned string.
TEST(ModemNumber, TranslatesByTheDialingLocation) {
  DialingLocation home;  // country 1, area 555, long distance 1, international 011
  home.area_code = u"555";
  DialingLocation office = home;
  office.outside_line = u"9,";
  struct Case {
    const char* what;
    const DialingLocation* location;
    uint32_t country;
    const char16_t* area;
    uint32_t force_local, force_long;
    const char* dialed;
  };
  // The international row joins 011, country 44, area 20 and 0100 into 01144200100. ForceLong
  // turns the local 0100 into 1, 555, 0100. An empty area code still counts as a different area,
  // so only the long-distance 1 is added.
  const Case cases[] = {
      {"local", &home, 1, u"555", 0, 0, "0100"},
      {"country 0 is the location's", &home, 0, u"555", 0, 0, "0100"},
      {"long distance", &home, 1, u"212", 0, 0, "12120100"},
      {"international", &home, 44, u"20", 0, 0, "01144200100"},
      {"ForceLong inside the area", &home, 1, u"555", 0, 1, "15550100"},
      {"ForceLocal wins", &home, 44, u"20", 1, 1, "0100"},
      {"outside-line prefix first", &office, 1, u"212", 0, 0, "9,12120100"},
      {"outside line, local", &office, 1, u"555", 0, 0, "9,0100"},
      {"empty area code, not (NULL)", &home, 1, u"", 0, 0, "10100"},
  };
  for (const Case& c : cases) {
    SessionSettings s;
    s.Phone = u"0100";
    s.Country = c.country;
    s.AreaCode = c.area;
    s.ForceLocal = c.force_local;
    s.ForceLong = c.force_long;
    EXPECT_EQ(translate_number(s, *c.location), std::optional<std::string>(c.dialed)) << c.what;
  }
}

TEST(ModemNumber, RefusesWhatCouldCarryModemCommands) {
  // One bad sign anywhere refuses the whole number, even at its end as in 5551234x. U+0660 is a
  // digit in Unicode but not in ASCII, and an empty number is refused too.
  const char16_t* hostile[] = {u"555\rATZ", u"555;H0", u"ATD555", u"555\n", u"5551234x", u"555\u0660", u""};
  for (const char16_t* phone : hostile) {
    SessionSettings s;
    s.Phone = phone;
    EXPECT_EQ(translate_number(s, DialingLocation{}), std::nullopt) << testing::PrintToString(std::u16string(phone));
  }
  // Every sign of the dial-string set passes; the prefixes are held to the same set.
  SessionSettings s;
  s.Phone = u"+1 (555) 01-00,*#W5P6T7!@";
  EXPECT_EQ(translate_number(s, DialingLocation{}), std::optional<std::string>("+1 (555) 01-00,*#W5P6T7!@"));
  DialingLocation bad;
  bad.outside_line = u"9;ATH";
  EXPECT_EQ(translate_number(s, bad), std::nullopt);
  // The phone is still the accepted one from above and the location is the default, so the area
  // code alone causes this refusal.
  s.AreaCode = u"5;5";
  EXPECT_EQ(translate_number(s, DialingLocation{}), std::nullopt);
}

}  // namespace
}  // namespace kivra
