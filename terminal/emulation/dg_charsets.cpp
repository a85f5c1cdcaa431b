// The Data General character sets: eleven tables that translate the codes 33..127 to display
// codes of the terminal font, the designation of G0 and G1, and the translation of a written code.
#include <array>
#include <utility>

#include "common/session_settings.h"
#include "terminal/emulation/dg_family.h"

namespace kivra::dg {
namespace {

using Swap = std::pair<uint8_t, uint8_t>;

// Each pair is a received code and the display code shown for it. Codes not listed show as
// themselves: in this set '#' (35) becomes 163 while 'A' stays 65.
constexpr Swap kSet1[] = {{'#', 163}, {'@', 224}, {'[', 176}, {'\\', 231}, {']', 167}, {'{', 233}, {'|', 249}, {'}', 232}};
constexpr Swap kSet2[] = {{'@', 167}, {'[', 196}, {'\\', 214}, {']', 220}, {'{', 228}, {'|', 246}, {'}', 252}, {'~', 223}};
constexpr Swap kSet3[] = {{'\\', 209}, {'|', 241}};
constexpr Swap kSet4[] = {{'$', 164}, {'@', 201}, {'[', 196}, {'\\', 214}, {']', 197}, {'^', 220},
                          {'`', 233}, {'{', 228}, {'|', 246}, {'}', 229}, {'~', 252}};
constexpr Swap kSet5[] = {{'$', 164}, {'@', 196}, {'[', 198}, {'\\', 216}, {']', 197}, {'^', 220},
                          {'`', 228}, {'{', 230}, {'|', 248}, {'}', 229}, {'~', 252}};
constexpr Swap kSet6[] = {{'#', 249}, {'@', 224}, {'[', 235}, {'\\', 231}, {']', 232}, {'^', 234},
                          {'`', 244}, {'{', 228}, {'|', 246}, {'}', 252}, {'~', 233}};
constexpr Swap kSet7[] = {
    {38, 164},  {39, 162},  {40, 163},  {43, 161},  {44, 191},  {58, 96},   {59, 167},  {60, 176},  {61, 168},
    {62, 180},  {63, 24},   {64, 193},  {65, 192},  {66, 194},  {67, 196},  {68, 195},  {69, 197},  {70, 198},
    {71, 199},  {72, 201},  {73, 200},  {74, 202},  {75, 203},  {76, 205},  {77, 204},  {78, 206},  {79, 207},
    {80, 209},  {81, 211},  {82, 210},  {83, 212},  {84, 214},  {85, 213},  {86, 216},  {87, 215},  {88, 218},
    {89, 217},  {90, 219},  {91, 220},  {96, 225},  {97, 224},  {98, 226},  {99, 228},  {100, 227}, {101, 229},
    {102, 230}, {103, 231}, {104, 233}, {105, 232}, {106, 234}, {107, 235}, {108, 237}, {109, 236}, {110, 238},
    {111, 239}, {112, 241}, {113, 243}, {114, 242}, {115, 244}, {116, 246}, {117, 245}, {118, 248}, {119, 247},
    {120, 250}, {121, 249}, {122, 251}, {123, 252}, {124, 223}, {127, 153}};
// Several codes may share one display code, as 40 and 41 both give 60, so a display code cannot be
// turned back into the code received.
constexpr Swap kSet8[] = {
    {33, 139},  {34, 132},  {35, 131},  {36, 138},  {37, 146},  {38, 126},  {39, 197},  {40, 60},   {41, 60},
    {42, 139},  {43, 138},  {44, 74},   {45, 88},   {46, 248},  {47, 248},  {58, 150},  {59, 128},  {60, 159},
    {61, 61},   {62, 157},  {63, 183},  {64, 19},   {65, 248},  {66, 223},  {67, 86},   {68, 83},   {69, 69},
    {70, 70},   {71, 78},   {72, 216},  {73, 74},   {74, 75},   {75, 89},   {76, 181},  {77, 86},   {78, 83},
    {79, 79},   {80, 151},  {81, 80},   {82, 81},   {83, 84},   {84, 85},   {85, 48},   {86, 88},   {87, 89},
    {88, 87},   {89, 248},  {90, 127},  {91, 182},  {96, 135},  {97, 4},    {98, 16},   {99, 16},   {100, 17},
    {101, 14},  {102, 15},  {103, 140}, {104, 18},  {105, 23},  {106, 18},  {107, 23},  {108, 20},  {109, 21},
    {110, 20},  {111, 21},  {112, 48},  {113, 49},  {114, 50},  {115, 51},  {116, 52},  {117, 53},  {118, 54},
    {119, 55},  {120, 56},  {121, 57},  {123, 24},  {124, 26},  {125, 22},  {126, 25}};
// The list ends at 66, so codes 67 to 127 show unchanged in this set.
constexpr Swap kSet9[] = {
    {33, 139}, {34, 131}, {35, 132}, {36, 138}, {37, 134}, {38, 130}, {39, 135}, {40, 133}, {41, 137},
    {42, 129}, {43, 136}, {44, 158}, {45, 157}, {46, 159}, {47, 160}, {48, 166}, {49, 139}, {50, 131},
    {51, 132}, {52, 138}, {53, 134}, {54, 130}, {55, 135}, {56, 133}, {57, 137}, {58, 129}, {59, 136},
    {60, 95},  {61, 145}, {62, 162}, {63, 11},  {64, 174}, {65, 169}, {66, 68}};
constexpr Swap kSet10[] = {{'#', 163}, {'^', 24}};

// The position is the table number that table_of_value() and kTableOfLanguage return, so the order
// matters. Table 0 has no swaps and leaves every code as it is.
constexpr std::array<std::span<const Swap>, kDgCharsetCount> kSwaps = {
    std::span<const Swap>{}, kSet1, kSet2, kSet3, kSet4, kSet5, kSet6, kSet7, kSet8, kSet9, kSet10};

// RS F S value -> table; the value 0 goes through the language instead.
uint8_t table_of_value(uint8_t value) {
  // The values do not follow the table order: 5 gives table 4 and 6 gives table 3. A value not
  // listed falls back to table 0, the unchanged codes.
  switch (value) {
    case 2: return 10;
    case 3: return 1;
    case 4: return 2;
    case 5: return 4;
    case 6: return 3;
    case 7: return 5;
    case 8: return 6;
    case 14: return 7;
    case 16: return 8;
    case 17: return 9;
    default: return 0;
  }
}

// Indexed by language number. Languages 8 to 13 give the same tables as the designation values 2
// to 7, so language 11 and value 5 both mean table 4.
constexpr std::array<uint8_t, 16> kTableOfLanguage = {0, 6, 6, 0, 0, 0, 0, 0, 10, 1, 2, 4, 3, 5, 0, 0};

// The mask keeps the index within the 16 entries; a language of 24 reads entry 8 and gives table
// 10.
uint8_t language_table(const DgState& s) { return kTableOfLanguage[s.language & 15u]; }

uint8_t through(const DgState& s, uint8_t table, int index) {
  // A table or index out of range shows as a space instead of reading past the arrays.
  if (table >= kDgCharsetCount || index < 0 || index >= kDgCharsetEntries) return ' ';
  return s.charsets[table][static_cast<size_t>(index)];
}

}  // namespace

void build_charsets(DgState& s) {
  for (size_t t = 0; t < s.charsets.size(); ++t) {
    // Every entry first maps to its own code, then the swaps overwrite some. The other order would
    // wipe out the swaps.
    for (int i = 0; i < kDgCharsetEntries; ++i) s.charsets[t][static_cast<size_t>(i)] = static_cast<uint8_t>(kDgCharsetFirst + i);
    // A swap's code must not be below kDgCharsetFirst, or the subtraction goes negative and
    // becomes a huge index.
    for (const Swap& swap : kSwaps[t]) s.charsets[t][static_cast<size_t>(swap.first - kDgCharsetFirst)] = swap.second;
  }
}

void designate(DgState& s, uint8_t value) {
  const uint8_t table = value == 0 ? language_table(s) : table_of_value(value);
  (s.shifted != 0 ? s.g1 : s.g0) = table;
  // The slot just written is the one the shift state selects, so the set in force changes at once.
  // Unshifted, value 14 sets G0 and current_set to table 7 and leaves G1 alone.
  s.current_set = table;
}

// With bit 8 stripped, G0 takes the language's table and G1 table 8; otherwise they take tables 0
// and 7. The shift state is kept and decides which is in force, so strip_bit8, language and
// shifted must be set before this call.
void designate_defaults(DgState& s) {
  s.g0 = s.strip_bit8 ? language_table(s) : 0;
  s.g1 = s.strip_bit8 ? 8 : 7;
  s.current_set = s.shifted != 0 ? s.g1 : s.g0;
}

// Codes 33..127 go through the set in force when it is a national one; 161..254 through G1;
// 128..160 and 255 show as a space.
uint8_t translate(const DgState& s, uint8_t code) {
  if (code >= 128) {
    // High codes use G1 whatever the shift state. Code 161 reads the entry of 33, so with G1 on
    // table 7 code 166 has index 5, the entry of 38, and shows as 164.
    if (code >= 161 && code <= 254) return through(s, s.g1, code - 161);
    return ' ';
  }
  // Codes below the first entry are returned as they are; through() would see a negative index and
  // give a space. With set 1 in force, code 35 goes on to its entry and shows as 163.
  if (s.current_set == 0 || code < kDgCharsetFirst) return code;
  return through(s, s.current_set, code - kDgCharsetFirst);
}

}  // namespace kivra::dg
