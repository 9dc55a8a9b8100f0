// A search word held in the two byte forms the detectors search for.
#pragma once

#include <string>
#include <string_view>

#include "text/encoding.h"

namespace kensora {

struct WordPair {
  std::string text;     // the word as UTF-8 text
  std::string utf16le;  // its UTF-16LE bytes
  std::string sjis;     // its code page 932 bytes ("?" for characters CP932 lacks)
  bool operator==(const WordPair&) const = default;
};

inline WordPair MakeWordPair(std::string_view utf8) {
  return WordPair{std::string(utf8), text::ToUtf16leBytes(utf8), text::ToCp932(utf8)};
}

}  // namespace kensora
