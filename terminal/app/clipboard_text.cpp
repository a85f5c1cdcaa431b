/*
 * Turns pasted UTF-16 text into typed characters, and vets host text before it becomes a URL. The
 * paste half works on whole code points; the address half is a cheap prefix test followed by a
 * strict parse.
 */
#include "terminal/app/clipboard_text.h"

#include <QString>

namespace kivra::app {
namespace {

constexpr std::string_view kAddressPrefixes[] = {"http://", "https://", "ftp://"};

}  // namespace

PasteStep paste_step(char32_t code) {
  if (code == 0 || code == '\n') return {PasteAction::Skip, 0};
  if (code == '\r') return {PasteAction::Return, 0};
  if (code >= 32 && code <= 126) return {PasteAction::Type, static_cast<int>(code)};
  // Tabs and other controls land here too, so a pasted tab types one space.
  return {PasteAction::Type, ' '};
}

std::u32string code_points(std::u16string_view text) {
  std::u32string points;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    // Without pairing, one emoji would type two spaces. D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      points.push_back(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else {
      points.push_back(unit);
    }
  }
  return points;
}

bool looks_like_address(std::string_view run) {
  for (std::string_view prefix : kAddressPrefixes) {
    if (run.starts_with(prefix)) return true;
  }
  return false;
}

std::optional<QUrl> launchable_address(std::string_view run) {
  if (!looks_like_address(run)) return std::nullopt;
  const QUrl url(QString::fromLatin1(run.data(), static_cast<qsizetype>(run.size())), QUrl::StrictMode);
  const QString scheme = url.scheme();
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp")) {
    return std::nullopt;
  }
  return url;
}

}  // namespace kivra::app
