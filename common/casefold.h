// Case folding for names that compare without regard to case: store key paths, value names and
// session names. Two names are "the same" exactly when their folded forms are equal, so every such
// comparison (the store, the session-name checks, kvconfig's existence tests) calls this one function.
#pragma once

#include <string>
#include <string_view>

namespace kivra {

// Unicode simple case folding, one code point to one code point, over UTF-16 text.
// - Every cased letter is folded, not only ASCII: "Ä"/"ä", "Ω"/"ω", "Café"/"CAFÉ", "ſ"/"s",
//   "ς"/"σ", "K" (Kelvin sign)/"k", and letters outside the BMP written as surrogate pairs.
// - One code point becomes one code point: foldings that expand ("ß" to "ss", ligatures) are
//   not applied, so "Straße" and "STRASSE" stay different names.
// - No language-specific rules: "İ" (U+0130) and "ı" (U+0131) fold to themselves, as in Unicode's
//   default folding; neither matches "i" or "I".
// - Unpaired surrogates pass through unchanged.
// The case tables are those of the C library's "C.UTF-8" locale. Where that locale is
// missing, only ASCII letters fold (a broken installation; Debian always ships it).
// The store keeps folded forms, so a later C library that adds case pairs for letters that had
// none would stop matching names stored with those letters; no other name is affected.
std::u16string case_fold(std::u16string_view text);

}  // namespace kivra
