/*
 * Translates the key names of hot-key lines into virtual-key codes by a linear search of one
 * constant table. parse_key in hot_keys.cpp strips the modifier prefixes first, so only the bare
 * name is looked up here, both for the bound key and for the key a sendkey presses. The class
 * stored beside each code then decides the swallow_char and system_hotkey flags of the binding.
 * Codes in a run are offsets from its first key: "F12" is kVkF1 + 11 and "Z" is kVkA + 25. The
 * table is never modified, so lookups share no changing state.
 */
#include "terminal/app/input/key_names.h"

#include <array>

#include "common/virtual_keys.h"
#include "terminal/app/input/ascii_case.h"

namespace kivra::input {
namespace {

using enum KeyClass;

// In the order they are searched. "Period" and "GreaterThan", "Comma" and "LessThan", "Enter" and
// "Return" share a code.
constexpr std::array<KeyName, 108> kKeyNames = {{
    {"Backspace", kVkBack, Character}, {"Delete", kVkDelete, Plain}, {"Down", kVkDown, Plain}, {"End", kVkEnd, Plain},
    {"Enter", kVkReturn, Character}, {"Esc", kVkEscape, Character}, {"F1", kVkF1, Plain}, {"F2", kVkF1 + 1, Plain},
    {"F3", kVkF1 + 2, Plain}, {"F4", kVkF1 + 3, Plain}, {"F5", kVkF1 + 4, Plain}, {"F6", kVkF1 + 5, Plain}, {"F7", kVkF1 + 6, Plain},
    {"F8", kVkF1 + 7, Plain}, {"F9", kVkF1 + 8, Plain}, {"F10", kVkF1 + 9, Plain}, {"F11", kVkF1 + 10, Plain}, {"F12", kVkF1 + 11, Plain},
    {"F13", kVkF1 + 12, Plain}, {"F14", kVkF1 + 13, Plain}, {"F15", kVkF1 + 14, Plain}, {"F16", kVkF1 + 15, Plain},
    {"Home", kVkHome, Plain}, {"Insert", kVkInsert, Plain}, {"Left", kVkLeft, Plain}, {"PageDown", kVkNext, Plain},
    {"PageUp", kVkPrior, Plain}, {"Pause", kVkPause, Plain}, {"Return", kVkReturn, Character}, {"Right", kVkRight, Plain},
    {"Up", kVkUp, Plain}, {"Tab", kVkTab, Character}, {"NumpadAdd", kVkAdd, Character},
    {"NumpadDivide", kVkDivide, Character}, {"NumpadMultiply", kVkMultiply, Character},
    {"NumpadSubtract", kVkSubtract, Character}, {"NumpadDecimal", kVkDecimal, Character}, {"Numpad0", kVkNumpad0, Character},
    {"Numpad1", kVkNumpad0 + 1, Character}, {"Numpad2", kVkNumpad0 + 2, Character}, {"Numpad3", kVkNumpad0 + 3, Character},
    {"Numpad4", kVkNumpad0 + 4, Character}, {"Numpad5", kVkNumpad0 + 5, Character}, {"Numpad6", kVkNumpad0 + 6, Character},
    {"Numpad7", kVkNumpad0 + 7, Character}, {"Numpad8", kVkNumpad0 + 8, Character}, {"Numpad9", kVkNumpad0 + 9, Character},
    {"1", kVk0 + 1, Character}, {"2", kVk0 + 2, Character}, {"3", kVk0 + 3, Character}, {"4", kVk0 + 4, Character},
    {"5", kVk0 + 5, Character}, {"6", kVk0 + 6, Character}, {"7", kVk0 + 7, Character}, {"8", kVk0 + 8, Character},
    {"9", kVk0 + 9, Character}, {"0", kVk0, Character}, {"A", kVkA, Character}, {"B", kVkA + 1, Character},
    {"C", kVkA + 2, Character}, {"D", kVkA + 3, Character}, {"E", kVkA + 4, Character}, {"F", kVkA + 5, Character},
    {"G", kVkA + 6, Character}, {"H", kVkA + 7, Character}, {"I", kVkA + 8, Character}, {"J", kVkA + 9, Character},
    {"K", kVkA + 10, Character}, {"L", kVkA + 11, Character}, {"M", kVkA + 12, Character}, {"N", kVkA + 13, Character},
    {"O", kVkA + 14, Character}, {"P", kVkA + 15, Character}, {"Q", kVkA + 16, Character}, {"R", kVkA + 17, Character},
    {"S", kVkA + 18, Character}, {"T", kVkA + 19, Character}, {"U", kVkA + 20, Character}, {"V", kVkA + 21, Character},
    {"W", kVkA + 22, Character}, {"X", kVkA + 23, Character}, {"Y", kVkA + 24, Character}, {"Z", kVkA + 25, Character},
    {"Dash", kVkDash, Character}, {"Equal", kVkEqual, Character}, {"SemiColon", kVkSemicolon, Character},
    {"Backslash", kVkBackslash, Character}, {"GreaterThan", kVkPeriod, Character}, {"LessThan", kVkComma, Character},
    {"Question", kVkSlash, Character}, {"Period", kVkPeriod, Character}, {"Comma", kVkComma, Character},
    {"A1", kVkF1 + 81, AppButton}, {"A2", kVkF1 + 82, AppButton}, {"A3", kVkF1 + 83, AppButton}, {"A4", kVkF1 + 84, AppButton},
    {"A5", kVkF1 + 85, AppButton}, {"A6", kVkF1 + 86, AppButton}, {"A7", kVkF1 + 87, AppButton}, {"A8", kVkF1 + 88, AppButton},
    {"A9", kVkF1 + 89, AppButton}, {"A10", kVkF1 + 90, AppButton}, {"A11", kVkF1 + 91, AppButton}, {"A12", kVkF1 + 92, AppButton},
    {"A13", kVkF1 + 93, AppButton}, {"A14", kVkF1 + 94, AppButton}, {"A15", kVkF1 + 95, AppButton}, {"A16", kVkF1 + 96, AppButton}
}};

}  // namespace

// The span views the static table itself, in search order, so it stays valid for the whole run and
// nothing is copied.
std::span<const KeyName> key_names() { return kKeyNames; }

const KeyName* find_key_name(std::string_view name) {
  // The array's declared size must match its number of entries. A larger size would add blank
  // entries at the end, and their empty name would match an empty search, such as what is left of
  // "shift-" once the prefix is removed.
  for (const KeyName& key : kKeyNames) {
    // Whole names are compared, lengths first, so "F1" does not stop at "F10" and "A" does not
    // match "A1". The loop variable is a reference, so the address returned points into the static
    // table and callers may keep it.
    if (equal_ignoring_case(key.name, name)) return &key;
  }
  // With a null result parse_key fails and add_line drops the line, which is how a line of plain
  // remarks is passed over.
  return nullptr;
}

}  // namespace kivra::input
