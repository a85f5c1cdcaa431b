// The clipboard's side of the selection: what each pasted character types, and which
// double-clicked host text is an address the desktop may open.
#pragma once

#include <QUrl>

#include <optional>
#include <string>
#include <string_view>

namespace kivra::app {

// What one pasted code point does. Each code point is classified before anything narrows it,
// so "č" (U+010D, low byte 13) never becomes Return: NUL and LF are skipped, CR is the Return
// key, 32..126 are typed as they are, and every other code point types a space.
enum class PasteAction { Skip, Return, Type };
struct PasteStep {
  PasteAction action = PasteAction::Skip;
  int ch = 0;  // the character typed (Type only)
  friend bool operator==(PasteStep, PasteStep) = default;
};
PasteStep paste_step(char32_t code);

// The code points of UTF-16 text; an unpaired surrogate is one code point of its own.
std::u32string code_points(std::u16string_view text);

// Whether a run of host text begins as an address: "http://", "https://" or "ftp://".
bool looks_like_address(std::string_view run);
// The address to open for such a run: only what a strict URL parse accepts, with the scheme
// http, https or ftp and a host. Host text is never handed to a shell, so "http://x/$(id)"
// opens that literal address or nothing.
std::optional<QUrl> launchable_address(std::string_view run);

}  // namespace kivra::app
