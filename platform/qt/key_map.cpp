#include "platform/qt/key_map.h"

namespace kivra::qt {
namespace {

using enum KeypadSide;

constexpr KeyMapRow one(int key, int vk, KeypadSide side = Either) { return {key, key, side, vk}; }

constexpr KeyMapRow kRows[] = {
    one(Qt::Key_Backspace, 8),
    one(Qt::Key_Tab, 9),
    one(Qt::Key_Backtab, 9),
    one(Qt::Key_Clear, 12),
    one(Qt::Key_Return, 13),
    one(Qt::Key_Enter, 13),
    one(Qt::Key_Shift, 16),
    one(Qt::Key_Control, 17),
    one(Qt::Key_Alt, 18),
    one(Qt::Key_Pause, 19),
    one(Qt::Key_Escape, 27),
    one(Qt::Key_PageUp, 33),
    one(Qt::Key_PageDown, 34),
    one(Qt::Key_End, 35),
    one(Qt::Key_Home, 36),
    one(Qt::Key_Left, 37),
    one(Qt::Key_Up, 38),
    one(Qt::Key_Right, 39),
    one(Qt::Key_Down, 40),
    one(Qt::Key_Printer, 42),
    one(Qt::Key_Print, 44),
    one(Qt::Key_SysReq, 44),
    one(Qt::Key_Insert, 45),
    one(Qt::Key_Delete, 46),
    {Qt::Key_0, Qt::Key_9, Main, 48},
    {Qt::Key_A, Qt::Key_Z, Either, 65},
    {Qt::Key_0, Qt::Key_9, Keypad, 96},
    one(Qt::Key_Asterisk, 106, Keypad),
    one(Qt::Key_Plus, 107, Keypad),
    one(Qt::Key_Minus, 109, Keypad),
    one(Qt::Key_Period, 110, Keypad),
    one(Qt::Key_Comma, 110, Keypad),  // the keypad's decimal key on layouts that type a comma
    one(Qt::Key_Slash, 111, Keypad),
    {Qt::Key_F1, Qt::Key_F24, Either, 112},
    one(Qt::Key_ScrollLock, 145),
    // The punctuation keys. Qt names the symbol typed, so a shifted symbol maps to the key that
    // types it on a US keyboard: "GreaterThan" is the "." key with Shift.
    one(Qt::Key_Semicolon, 186, Main),
    one(Qt::Key_Colon, 186, Main),
    one(Qt::Key_Equal, 187, Main),
    one(Qt::Key_Plus, 187, Main),
    one(Qt::Key_Comma, 188, Main),
    one(Qt::Key_Less, 188, Main),
    one(Qt::Key_Minus, 189, Main),
    one(Qt::Key_Underscore, 189, Main),
    one(Qt::Key_Period, 190, Main),
    one(Qt::Key_Greater, 190, Main),
    one(Qt::Key_Slash, 191, Main),
    one(Qt::Key_Question, 191, Main),
    one(Qt::Key_Backslash, 220, Main),
    one(Qt::Key_Bar, 220, Main),
    // "A1".."A16".
    {Qt::Key_Launch0, Qt::Key_LaunchF, Either, 193},
};

bool on_side(KeypadSide side, bool keypad) {
  return side == Either || (side == Keypad) == keypad;
}

}  // namespace

std::span<const KeyMapRow> key_map_rows() { return kRows; }

int virtual_key(int qt_key, Qt::KeyboardModifiers modifiers) {
  const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
  for (const KeyMapRow& row : kRows) {
    if (qt_key >= row.first_key && qt_key <= row.last_key && on_side(row.side, keypad)) {
      return row.vk + (qt_key - row.first_key);
    }
  }
  return 0;
}

ModifierStates modifier_states(Qt::KeyboardModifiers modifiers) {
  return {modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier),
          modifiers.testFlag(Qt::AltModifier)};
}

}  // namespace kivra::qt
