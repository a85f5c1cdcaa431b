/*
 * Translates Qt key codes to virtual key codes through one table, scanned from the top until a row
 * fits both the key and the side it was typed on. A row maps a run of consecutive Qt keys onto
 * equally consecutive virtual keys, so one offset serves the whole run. The keypad flag separates
 * rows that share a Qt key. Shift, Control and Alt play no part in the lookup and are reported
 * separately.
 */
#include "platform/qt/key_map.h"

#include "common/virtual_keys.h"

namespace kivra::qt {
namespace {

using enum KeypadSide;

// A run of one key, so the offset that virtual_key adds is 0.
constexpr KeyMapRow one(int key, int vk, KeypadSide side = Either) { return {key, key, side, vk}; }

// Digits and symbols such as plus, minus and comma have one row for Main and one for Keypad;
// making either of them Either would let the earlier row hide the later one. The asterisk has only
// a Keypad row, so typed on the main block it gives 0.
constexpr KeyMapRow kRows[] = {
    one(Qt::Key_Backspace, kVkBack),
    one(Qt::Key_Tab, kVkTab),
    one(Qt::Key_Backtab, kVkTab),
    one(Qt::Key_Clear, kVkClear),
    one(Qt::Key_Return, kVkReturn),
    one(Qt::Key_Enter, kVkReturn),
    one(Qt::Key_Shift, kVkShift),
    one(Qt::Key_Control, kVkControl),
    one(Qt::Key_Alt, kVkMenu),
    one(Qt::Key_Pause, kVkPause),
    one(Qt::Key_Escape, kVkEscape),
    one(Qt::Key_PageUp, kVkPrior),
    one(Qt::Key_PageDown, kVkNext),
    one(Qt::Key_End, kVkEnd),
    one(Qt::Key_Home, kVkHome),
    one(Qt::Key_Left, kVkLeft),
    one(Qt::Key_Up, kVkUp),
    one(Qt::Key_Right, kVkRight),
    one(Qt::Key_Down, kVkDown),
    one(Qt::Key_Printer, kVkPrint),
    one(Qt::Key_Print, kVkSnapshot),
    one(Qt::Key_SysReq, kVkSnapshot),
    one(Qt::Key_Insert, kVkInsert),
    one(Qt::Key_Delete, kVkDelete),
    {Qt::Key_0, Qt::Key_9, Main, kVk0},
    {Qt::Key_A, Qt::Key_Z, Either, kVkA},
    {Qt::Key_0, Qt::Key_9, Keypad, kVkNumpad0},
    one(Qt::Key_Asterisk, kVkMultiply, Keypad),
    one(Qt::Key_Plus, kVkAdd, Keypad),
    one(Qt::Key_Minus, kVkSubtract, Keypad),
    one(Qt::Key_Period, kVkDecimal, Keypad),
    one(Qt::Key_Comma, kVkDecimal, Keypad),  // the keypad's decimal key on layouts that type a comma
    one(Qt::Key_Slash, kVkDivide, Keypad),
    {Qt::Key_F1, Qt::Key_F24, Either, kVkF1},
    one(Qt::Key_ScrollLock, kVkScroll),
    // The punctuation keys. Qt names the symbol typed, so a shifted symbol maps to the key that
    // types it on a US keyboard: "GreaterThan" is the "." key with Shift.
    one(Qt::Key_Semicolon, kVkSemicolon, Main),
    one(Qt::Key_Colon, kVkSemicolon, Main),
    one(Qt::Key_Equal, kVkEqual, Main),
    one(Qt::Key_Plus, kVkEqual, Main),
    one(Qt::Key_Comma, kVkComma, Main),
    one(Qt::Key_Less, kVkComma, Main),
    one(Qt::Key_Minus, kVkMinus, Main),
    one(Qt::Key_Underscore, kVkMinus, Main),
    one(Qt::Key_Period, kVkPeriod, Main),
    one(Qt::Key_Greater, kVkPeriod, Main),
    one(Qt::Key_Slash, kVkSlash, Main),
    one(Qt::Key_Question, kVkSlash, Main),
    one(Qt::Key_Backslash, kVkBackslash, Main),
    one(Qt::Key_Bar, kVkBackslash, Main),
    // "A1".."A16".
    {Qt::Key_Launch0, Qt::Key_LaunchF, Either, kVkApp1},
};

bool on_side(KeypadSide side, bool keypad) {
  // For a Main row the inner comparison is false, which equals `keypad` only when the key is off
  // the keypad.
  return side == Either || (side == Keypad) == keypad;
}

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const KeyMapRow> key_map_rows() { return kRows; }

int virtual_key(int qt_key, Qt::KeyboardModifiers modifiers) {
  const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
  for (const KeyMapRow& row : kRows) {
    if (qt_key >= row.first_key && qt_key <= row.last_key && on_side(row.side, keypad)) {
      // Key_C lies two past Key_A and gives kVkA + 2; Key_5 gives kVkNumpad0 + 5 with the keypad
      // flag and kVk0 + 5 without it.
      return row.vk + (qt_key - row.first_key);
    }
  }
  // No row fits, so 0 reports a key without a mapping.
  return 0;
}

ModifierStates modifier_states(Qt::KeyboardModifiers modifiers) {
  // The values go in by position, so this order must match that of ModifierStates.
  return {modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier),
          modifiers.testFlag(Qt::AltModifier)};
}

}  // namespace kivra::qt
