// Command numbers of the menus and the command bar, and the commands whose features are not in
// the program yet. Those are shown greyed; each feature, when it arrives, removes its entry from
// kPendingCommands and adds its handler to the frame's command table.
#pragma once

#include <array>

namespace kivra::app {

namespace command {
inline constexpr int kScript = 106;
inline constexpr int kPrintPage = 108;
inline constexpr int kPrintLogMode = 109;
inline constexpr int kPrintCapture = 110;
inline constexpr int kCaptureText = 111;
inline constexpr int kClose = 113;
inline constexpr int kCopy = 204;
inline constexpr int kPaste = 205;
inline constexpr int kBlockSelection = 206;
inline constexpr int kViewScrollback = 207;
inline constexpr int kVertAutoScroll = 208;
inline constexpr int kHorizAutoScroll = 209;
inline constexpr int kKeysFirst = 300;
inline constexpr int kKeysLast = 399;
inline constexpr int kFunctionKeysFirst = 400;
inline constexpr int kFunctionKeysLast = 499;
inline constexpr int kSendFile = 501;
inline constexpr int kReceiveFile = 502;
inline constexpr int kSendTextFile = 503;
inline constexpr int kHelpKeyboard = 1001;
inline constexpr int kAbout = 1002;
inline constexpr int kFontNext = 2000;      // the font button; previous size when Shift is held
inline constexpr int kFontPrevious = 2001;  // Alt+Shift+A
inline constexpr int kUserButtonFirst = 2002;
inline constexpr int kUserButtonLast = 2005;
}  // namespace command

struct CommandRange {
  int first;
  int last;
};

// Every common command has its feature now; the list stays for the next one that waits.
inline constexpr std::array<CommandRange, 0> kPendingCommands{};

// Commands that wait for a family of their own, by menu (none wait now).
struct MenuCommandRange {
  int menu;
  CommandRange commands;
};
inline constexpr std::array<MenuCommandRange, 0> kPendingMenuCommands{};

constexpr bool is_pending_command(int number) {
  for (const CommandRange& range : kPendingCommands) {
    if (number >= range.first && number <= range.last) return true;
  }
  return false;
}

// The same for a command of menu resource `menu`.
constexpr bool is_pending_command(int number, int menu) {
  for (const MenuCommandRange& pending : kPendingMenuCommands) {
    if (pending.menu == menu && number >= pending.commands.first && number <= pending.commands.last) return true;
  }
  return is_pending_command(number);
}

// The text of the About box; its first line carries the version.
inline constexpr char16_t kAboutTitle[] = u"About Kivra";
inline constexpr char16_t kAboutText[] =
    u"Kivra version 2.7.2\n\nTerminal emulator for serial, modem and Telnet hosts.";

}  // namespace kivra::app
