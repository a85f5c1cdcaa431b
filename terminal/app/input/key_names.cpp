#include "terminal/app/input/key_names.h"

#include <array>

#include "terminal/app/input/ascii_case.h"

namespace kivra::input {
namespace {

using enum KeyClass;

// In the order they are searched. "Period" and "GreaterThan", "Comma" and "LessThan", "Enter" and
// "Return" share a code. "Dash" keeps code 95, which no real key produces.
constexpr std::array<KeyName, 108> kKeyNames = {{
    {"Backspace", 8, Character}, {"Delete", 46, Plain}, {"Down", 40, Plain}, {"End", 35, Plain},
    {"Enter", 13, Character}, {"Esc", 27, Character}, {"F1", 112, Plain}, {"F2", 113, Plain},
    {"F3", 114, Plain}, {"F4", 115, Plain}, {"F5", 116, Plain}, {"F6", 117, Plain}, {"F7", 118, Plain},
    {"F8", 119, Plain}, {"F9", 120, Plain}, {"F10", 121, Plain}, {"F11", 122, Plain}, {"F12", 123, Plain},
    {"F13", 124, Plain}, {"F14", 125, Plain}, {"F15", 126, Plain}, {"F16", 127, Plain},
    {"Home", 36, Plain}, {"Insert", 45, Plain}, {"Left", 37, Plain}, {"PageDown", 34, Plain},
    {"PageUp", 33, Plain}, {"Pause", 19, Plain}, {"Return", 13, Character}, {"Right", 39, Plain},
    {"Up", 38, Plain}, {"Tab", 9, Character}, {"NumpadAdd", 107, Character},
    {"NumpadDivide", 111, Character}, {"NumpadMultiply", 106, Character},
    {"NumpadSubtract", 109, Character}, {"NumpadDecimal", 110, Character}, {"Numpad0", 96, Character},
    {"Numpad1", 97, Character}, {"Numpad2", 98, Character}, {"Numpad3", 99, Character},
    {"Numpad4", 100, Character}, {"Numpad5", 101, Character}, {"Numpad6", 102, Character},
    {"Numpad7", 103, Character}, {"Numpad8", 104, Character}, {"Numpad9", 105, Character},
    {"1", 49, Character}, {"2", 50, Character}, {"3", 51, Character}, {"4", 52, Character},
    {"5", 53, Character}, {"6", 54, Character}, {"7", 55, Character}, {"8", 56, Character},
    {"9", 57, Character}, {"0", 48, Character}, {"A", 65, Character}, {"B", 66, Character},
    {"C", 67, Character}, {"D", 68, Character}, {"E", 69, Character}, {"F", 70, Character},
    {"G", 71, Character}, {"H", 72, Character}, {"I", 73, Character}, {"J", 74, Character},
    {"K", 75, Character}, {"L", 76, Character}, {"M", 77, Character}, {"N", 78, Character},
    {"O", 79, Character}, {"P", 80, Character}, {"Q", 81, Character}, {"R", 82, Character},
    {"S", 83, Character}, {"T", 84, Character}, {"U", 85, Character}, {"V", 86, Character},
    {"W", 87, Character}, {"X", 88, Character}, {"Y", 89, Character}, {"Z", 90, Character},
    {"Dash", 95, Character}, {"Equal", 187, Character}, {"SemiColon", 186, Character},
    {"Backslash", 220, Character}, {"GreaterThan", 190, Character}, {"LessThan", 188, Character},
    {"Question", 191, Character}, {"Period", 190, Character}, {"Comma", 188, Character},
    {"A1", 193, AppButton}, {"A2", 194, AppButton}, {"A3", 195, AppButton}, {"A4", 196, AppButton},
    {"A5", 197, AppButton}, {"A6", 198, AppButton}, {"A7", 199, AppButton}, {"A8", 200, AppButton},
    {"A9", 201, AppButton}, {"A10", 202, AppButton}, {"A11", 203, AppButton}, {"A12", 204, AppButton},
    {"A13", 205, AppButton}, {"A14", 206, AppButton}, {"A15", 207, AppButton}, {"A16", 208, AppButton}
}};

}  // namespace

std::span<const KeyName> key_names() { return kKeyNames; }

const KeyName* find_key_name(std::string_view name) {
  for (const KeyName& key : kKeyNames) {
    if (equal_ignoring_case(key.name, name)) return &key;
  }
  return nullptr;
}

}  // namespace kivra::input
