// The Qt key table: every key Kivra has a code for, the keypad told apart by its modifier, the
// application buttons, keys without a code, and the modifier states.
#include <gtest/gtest.h>

#include "platform/qt/key_map.h"

namespace kivra::qt {
namespace {

// Two table-driven tests call virtual_key and modifier_states directly, with no window or key
// event in between. virtual_key takes a Qt key together with its modifiers and yields one integer
// code, while modifier_states reduces the same kind of flags to three booleans. Each row stands
// alone and the tables share nothing but constants, so a new row can go anywhere.
constexpr Qt::KeyboardModifiers kMain = Qt::NoModifier;
// With this flag the same Qt key can give another code: Key_0 is 48 without it and 96 with it,
// Key_Comma 188 and 110. Home and Delete give 36 and 46 either way.
constexpr Qt::KeyboardModifiers kPad = Qt::KeypadModifier;

// Runs of codes are checked at their ends: F1 is 112 and F12 is 112 + 11 = 123, and the run stops
// after F24 at 135, so F25 gives 0. Two symbols of one key share a code, as Semicolon and Colon do
// with 186. Plus without the keypad flag shares 187 with Equal, but Asterisk has a code with that
// flag only.
TEST(KeyMap, VirtualKeyCodes) {
  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
    // Zero stands for a key without a code.
    int vk;
  } cases[] = {
      {Qt::Key_Backspace, kMain, 8},   {Qt::Key_Tab, kMain, 9},        {Qt::Key_Backtab, Qt::ShiftModifier, 9},
      {Qt::Key_Clear, kPad, 12},       {Qt::Key_Return, kMain, 13},    {Qt::Key_Enter, kPad, 13},
      {Qt::Key_Shift, Qt::ShiftModifier, 16}, {Qt::Key_Control, kMain, 17}, {Qt::Key_Alt, kMain, 18},
      {Qt::Key_Pause, kMain, 19},      {Qt::Key_Escape, kMain, 27},    {Qt::Key_PageUp, kMain, 33},
      {Qt::Key_PageDown, kMain, 34},   {Qt::Key_End, kMain, 35},       {Qt::Key_Home, kMain, 36},
      {Qt::Key_Home, kPad, 36},        {Qt::Key_Left, kMain, 37},      {Qt::Key_Up, kMain, 38},
      {Qt::Key_Right, kMain, 39},      {Qt::Key_Down, kPad, 40},       {Qt::Key_Printer, kMain, 42},
      {Qt::Key_Print, kMain, 44},      {Qt::Key_SysReq, kMain, 44},    {Qt::Key_Insert, kMain, 45},
      {Qt::Key_Delete, kMain, 46},     {Qt::Key_Delete, kPad, 46},     {Qt::Key_0, kMain, 48},
      {Qt::Key_9, kMain, 57},          {Qt::Key_A, kMain, 65},         {Qt::Key_L, Qt::ControlModifier | Qt::AltModifier, 76},
      {Qt::Key_Z, Qt::ShiftModifier, 90}, {Qt::Key_0, kPad, 96},       {Qt::Key_9, kPad, 105},
      {Qt::Key_Asterisk, kPad, 106},   {Qt::Key_Plus, kPad, 107},      {Qt::Key_Minus, kPad, 109},
      {Qt::Key_Period, kPad, 110},     {Qt::Key_Comma, kPad, 110},     {Qt::Key_Slash, kPad, 111},
      {Qt::Key_F1, kMain, 112},        {Qt::Key_F12, kMain, 123},      {Qt::Key_F16, kMain, 127},
      {Qt::Key_F24, kMain, 135},       {Qt::Key_ScrollLock, kMain, 145}, {Qt::Key_Semicolon, kMain, 186},
      {Qt::Key_Colon, Qt::ShiftModifier, 186}, {Qt::Key_Equal, kMain, 187}, {Qt::Key_Plus, kMain, 187},
      {Qt::Key_Comma, kMain, 188},     {Qt::Key_Less, kMain, 188},     {Qt::Key_Minus, kMain, 189},
      {Qt::Key_Underscore, kMain, 189}, {Qt::Key_Period, kMain, 190},  {Qt::Key_Greater, kMain, 190},
      {Qt::Key_Slash, kMain, 191},     {Qt::Key_Question, kMain, 191}, {Qt::Key_Backslash, kMain, 220},
      {Qt::Key_Bar, kMain, 220},       {Qt::Key_Launch0, kMain, 193},  {Qt::Key_Launch9, kMain, 202},
      {Qt::Key_LaunchA, kMain, 203},   {Qt::Key_LaunchF, kMain, 208},
      // Keys without a code: the character they type (if any) is all that counts.
      {Qt::Key_Meta, kMain, 0},        {Qt::Key_AltGr, kMain, 0},      {Qt::Key_Asterisk, kMain, 0},
      {Qt::Key_F25, kMain, 0},         {Qt::Key_Eacute, kMain, 0},     {Qt::Key_LaunchMedia, kMain, 0},
      {Qt::Key_MonBrightnessUp, kMain, 0},
  };
  for (const auto& c : cases) {
    // A failed expectation does not end the loop, so one run lists every wrong row. The key is
    // printed in hex because Qt numbers its non-character keys from 0x01000000 up.
    EXPECT_EQ(virtual_key(c.key, c.modifiers), c.vk) << "Qt key 0x" << std::hex << c.key;
  }
}

// Flags outside the three must not leak into the result: Shift with the keypad flag gives shift
// alone, and Meta gives nothing.
TEST(KeyMap, ModifierStatesArePhysicalShiftCtrlAndAlt) {
  const struct {
    Qt::KeyboardModifiers modifiers;
    bool shift, ctrl, alt;
  } cases[] = {
      {Qt::NoModifier, false, false, false},
      {Qt::ShiftModifier | Qt::KeypadModifier, true, false, false},
      {Qt::ControlModifier | Qt::AltModifier, false, true, true},
      {Qt::GroupSwitchModifier, false, false, false},  // AltGr is neither Ctrl nor Alt
      {Qt::MetaModifier, false, false, false},
  };
  for (const auto& c : cases) {
    const ModifierStates states = modifier_states(c.modifiers);
    EXPECT_EQ(states.shift, c.shift);
    EXPECT_EQ(states.ctrl, c.ctrl);
    EXPECT_EQ(states.alt, c.alt);
  }
}

}  // namespace
}  // namespace kivra::qt
