// The hot-key ("command key") file: one binding per line,
//
//     [shift-|ctrl-|alt-]...KeyName=action=argument
//
// where the action is "transmit" (send the argument, with caret and back-quote escapes),
// "script" (run the script file the argument names) or "sendkey" (press the key the argument
// names, with its own modifiers). Runs of "=" count as one separator; the argument is the rest
// of the line and may hold "=". A line that does not parse is skipped, so any such line is a
// comment. At most 100 bindings are kept, in file order; the first four also label the user
// buttons of the command bar.
//
// Key names, modifier prefixes and action words are taken in any letter case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kivra::input {

inline constexpr size_t kMaxHotKeys = 100;
inline constexpr size_t kHotKeyLineMax = 255;  // bytes of a line, its line end not counted
inline constexpr size_t kLabelledHotKeys = 4;  // the user buttons 2002..2005
inline constexpr size_t kLabelMaxChars = 30;   // a longer label is cut here and "..." added

enum class HotKeyAction : uint8_t { None = 0, Transmit = 1, Script = 2, SendKey = 3 };

struct HotKeyEntry {
  int32_t key = 0;  // virtual-key code of the bound key
  uint8_t shift = 0, ctrl = 0, alt = 0;
  HotKeyAction action = HotKeyAction::None;
  uint8_t swallow_char = 0;   // the bound key also produces a character
  uint8_t system_hotkey = 0;  // the bound key is an application button
  int32_t send_key = 0;       // sendkey: the key to press and its modifiers
  uint8_t send_shift = 0, send_ctrl = 0, send_alt = 0;
  std::string text;      // transmit: the string; script: the file name; at most kHotKeyLineMax bytes
  std::u16string label;  // entries 0..3: the button tooltip
};

class HotKeyTable {
 public:
  // One line, its line end already removed. True when it became a binding.
  bool add_line(std::string_view line);
  void clear() { entries_.clear(); }

  const std::vector<HotKeyEntry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  // The first entry bound to this key with exactly these modifiers; null when none is.
  const HotKeyEntry* find(int vk, bool shift, bool ctrl, bool alt) const;
  // The labels of the first four entries (empty where there is no entry).
  std::array<std::u16string, kLabelledHotKeys> labels() const;

 private:
  std::vector<HotKeyEntry> entries_;
};

// Cuts a stream of bytes into hot-key lines at each line feed. A line longer than
// kHotKeyLineMax bytes (a CR before its LF not counted) is dropped as a whole. A line is
// handed on with its first tab turned into a space and cut at its first CR, LF or NUL.
class HotKeyLineReader {
 public:
  using LineFn = std::function<void(std::string_view line)>;
  void feed(std::string_view bytes, const LineFn& on_line);
  void finish(const LineFn& on_line);  // the last line, when the file does not end in LF

 private:
  void end_line(const LineFn& on_line);

  std::array<char, kHotKeyLineMax + 1> buffer_{};  // room for a CR after a full line
  size_t size_ = 0;     // bytes kept
  size_t length_ = 0;   // bytes seen in this line, kept or not
};

// Reads every line of `bytes` into `table`.
void load_hot_key_lines(HotKeyTable& table, std::string_view bytes);

// The bytes a transmit argument sends: "^^" a caret, "^c" c - 64, "``" a back-quote, "`hh" the
// hexadecimal value of the two characters (reading stops at a non-hexadecimal one; both are
// consumed); a caret or back-quote at the very end ends the text.
std::vector<uint8_t> decode_transmit(std::string_view text);

}  // namespace kivra::input
