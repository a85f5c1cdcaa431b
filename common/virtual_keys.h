// The virtual-key codes: the handheld's key numbers, which the hot-key file names, the menus'
// key commands give and the family key tables match. The Qt key map, the hot-key names and
// every family use these and no numbers of their own.
#pragma once

namespace kivra {

inline constexpr int kVkBack = 8;
inline constexpr int kVkTab = 9;
inline constexpr int kVkClear = 12;
inline constexpr int kVkReturn = 13;
inline constexpr int kVkShift = 16;
inline constexpr int kVkControl = 17;
inline constexpr int kVkMenu = 18;  // Alt
inline constexpr int kVkPause = 19;
inline constexpr int kVkEscape = 27;
inline constexpr int kVkPrior = 33;
inline constexpr int kVkNext = 34;
inline constexpr int kVkEnd = 35;
inline constexpr int kVkHome = 36;
inline constexpr int kVkLeft = 37;
inline constexpr int kVkUp = 38;
inline constexpr int kVkRight = 39;
inline constexpr int kVkDown = 40;
inline constexpr int kVkPrint = 42;
inline constexpr int kVkSnapshot = 44;
inline constexpr int kVkInsert = 45;
inline constexpr int kVkDelete = 46;
inline constexpr int kVk0 = 48;  // '0'..'9' follow
inline constexpr int kVkA = 65;  // 'A'..'Z' follow
inline constexpr int kVkC = kVkA + 2;
inline constexpr int kVkL = kVkA + 11;
inline constexpr int kVkDash = 95;  // the hot-key name "Dash": no real key has it
inline constexpr int kVkNumpad0 = 96;  // Numpad0..Numpad9 follow
inline constexpr int kVkNumpad3 = kVkNumpad0 + 3;
inline constexpr int kVkMultiply = 106;
inline constexpr int kVkAdd = 107;
inline constexpr int kVkSubtract = 109;
inline constexpr int kVkDecimal = 110;
inline constexpr int kVkDivide = 111;
inline constexpr int kVkF1 = 112;  // F1..F24 follow
inline constexpr int kVkF3 = kVkF1 + 2;
inline constexpr int kVkF13 = kVkF1 + 12;
inline constexpr int kVkScroll = 145;
inline constexpr int kVkSemicolon = 186;
inline constexpr int kVkEqual = 187;
inline constexpr int kVkComma = 188;
inline constexpr int kVkMinus = 189;
inline constexpr int kVkPeriod = 190;
inline constexpr int kVkSlash = 191;
inline constexpr int kVkApp1 = 193;  // the application buttons "A1".."A16" follow
inline constexpr int kVkBackslash = 220;

}  // namespace kivra
