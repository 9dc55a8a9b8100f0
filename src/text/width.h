// Character width, kana and letter-case conversions of Japanese text.
//
// The width conversions pair characters as code page 932 pairs its single-byte
// and double-byte forms: ASCII letters, digits and symbols with their full-width
// forms (the blank with U+3000, '"' with U+201D, '\'' with U+2019, '\\' with the
// full-width yen sign, '~' with the full-width macron), and half-width katakana
// with full-width katakana, a voiced or semi-voiced sound mark joining the
// preceding kana into one character (ｶﾞ -> ガ) and splitting off again on the way
// back. Characters without a counterpart pass through unchanged.
//
// All functions take and return UTF-8 text; invalid bytes become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace kensora::text {

// Single-byte forms -> double-byte forms (ASCII and half-width katakana).
std::string ToFullWidth(std::string_view utf8);

// Double-byte forms -> single-byte forms where code page 932 has one.
std::string ToHalfWidth(std::string_view utf8);

// Letter case of every letter that has one (ASCII, full-width Latin, Greek,
// Cyrillic, Roman numerals); other characters unchanged.
std::string ToUpperCase(std::string_view utf8);
std::string ToLowerCase(std::string_view utf8);

// First letter of every word in upper case, the other letters in lower case.
// Words are separated by NUL, tab, LF, VT, FF, CR, the blank and the full-width
// blank.
std::string ToProperCase(std::string_view utf8);

// Full-width katakana -> hiragana (ァ..ン, ヽ, ヾ); characters code page 932 has no
// hiragana for (ヴ, ヵ, ヶ) and half-width katakana stay as they are.
std::string ToHiragana(std::string_view utf8);

// Hiragana -> full-width katakana (ぁ..ん, ゝ, ゞ).
std::string ToKatakana(std::string_view utf8);

}  // namespace kensora::text
