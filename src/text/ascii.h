// Small ASCII-only helpers for names, keys and extensions, where only the
// letters a-z change case and only blanks and tabs are trimmed.
#pragma once

#include <string>
#include <string_view>

namespace kensora::text {

inline std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Blanks and tabs removed at both ends.
inline std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Blanks, tabs and full-width spaces (U+3000) removed at both ends of a UTF-8 text.
inline std::string_view TrimBlanksAndFullWidth(std::string_view s) {
  constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";
  for (;;) {
    s = TrimBlanks(s);
    if (s.substr(0, 3) == kFullWidthSpace) {
      s.remove_prefix(3);
    } else if (s.size() >= 3 && s.substr(s.size() - 3) == kFullWidthSpace) {
      s.remove_suffix(3);
    } else {
      return s;
    }
  }
}

}  // namespace kensora::text
