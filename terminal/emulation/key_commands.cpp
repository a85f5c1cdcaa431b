/*
 * Turns a menu command number into a key press, a virtual key plus modifier flags, for several
 * terminal families. kFamilyMenus ties a menu bar number to a family's constant table;
 * key_commands picks the table and find_key_command scans it for one row. A command number has no
 * meaning without its menu: 304 is End under menu 101 but Delete under 102.
 */
#include "terminal/emulation/key_commands.h"

#include "common/virtual_keys.h"

namespace kivra {
namespace {

constexpr KeyCommand kAdmKeys[] = {
    {301, kVkScroll, 0}, {302, kVkPause, kKeyAlt}, {303, kVkDelete, kKeyBoth},
    {304, kVkEnd, 0},    {305, kVkEnd, kKeyShift}, {306, kVkHome, 0},
};

constexpr KeyCommand kViewpointKeys[] = {
    {301, kVkScroll, 0},           {302, kVkPause, kKeyAlt}, {303, kVkDelete, kKeyBoth},
    {304, kVkDelete, 0},           {305, kVkDelete, kKeyShift}, {306, kVkEnd, 0},
    {307, kVkEnd, kKeyShift},      {308, kVkInsert, 0},        {309, kVkInsert, kKeyShift},
    {310, kVkHome, 0},
};

constexpr KeyCommand kTelevideoKeys[] = {
    {301, kVkScroll, 0},          {302, kVkPause, kKeyAlt},   {303, kVkDelete, kKeyBoth},
    {304, kVkDelete, 0},          {305, kVkDelete, kKeyShift}, {306, kVkEnd, 0},
    {307, kVkEnd, kKeyShift},     {308, kVkInsert, kKeyAlt},  {309, kVkInsert, 0},
    {310, kVkInsert, kKeyShift},  {311, kVkHome, 0},          {312, kVkInsert, kKeyShift | kKeyAlt},
};

// The HP menu's keys; its "&Mode" pop-up (320..325) is the family's own.
constexpr KeyCommand kHpKeys[] = {
    {301, kVkScroll, 0},     {302, kVkEnd, kKeyShift}, {303, kVkEnd, 0},   {304, kVkBack, kKeyBoth},
    {305, kVkDelete, 0},     {306, kVkHome, 0},        {307, kVkNext, 0},  {308, kVkPrior, 0},
    {310, kVkPause, kKeyMomentShift}, {311, kVkF1 + 11, 0},  // "&Select": F12
};

// "C&ompressed" and "C&1".."C&4" (302..306) are the family's own.
constexpr KeyCommand kDataGeneralKeys[] = {
    {301, kVkScroll, 0},       {308, kVkReturn, kKeyShift}, {309, kVkDelete, kKeyShift | kKeyBoth},
    {310, kVkHome, kKeyMomentShift}, {311, kVkEnd, 0},      {312, kVkPause, kKeyAlt},
    {313, kVkReturn, 0},
};

struct FamilyMenu {
  int menu;  // the wide menu
  std::span<const KeyCommand> commands;
};

// The spans point at the tables above, so a new table is found only once it has a row here.
constexpr FamilyMenu kFamilyMenus[] = {
    {101, kAdmKeys}, {102, kViewpointKeys}, {103, kTelevideoKeys}, {104, kHpKeys},
    {105, kDataGeneralKeys},
};

}  // namespace

std::span<const KeyCommand> key_commands(int menu) {
  // Menu 203 becomes 103 and shares its table; 200 itself is not shifted and matches no family.
  const int wide = menu > 200 ? menu - 100 : menu;
  for (const FamilyMenu& family : kFamilyMenus) {
    if (family.menu == wide) return family.commands;
  }
  return {};
}

// The pointer refers to a constant table and stays valid for the whole run. An unknown menu yields
// an empty span, so the loop body never runs.
const KeyCommand* find_key_command(int menu, int command) {
  for (const KeyCommand& key : key_commands(menu)) {
    if (key.command == command) return &key;
  }
  return nullptr;
}

}  // namespace kivra
