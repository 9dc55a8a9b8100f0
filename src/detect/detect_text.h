// Character-level helpers shared by the detectors.
//
// Detectors work on UTF-16 text (one element per UTF-16 code unit, which is
// what "a character" counts as in windows, lengths and pattern matches) and
// classify characters by their code page 932 value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "detect/finding_record.h"

namespace kensora::detect {

// The code page 932 values of all 65536 code units, built once (see SjisCode).
const uint16_t* SjisCodeTable();

// Code page 932 value of a UTF-16 code unit: the byte for single-byte
// characters, lead * 256 + trail for double-byte ones, 63 ("?") for characters
// code page 932 cannot hold. Inline: the detectors classify every window
// character by it.
inline uint16_t SjisCode(char16_t c) {
  static const uint16_t* const table = SjisCodeTable();
  return table[c];
}

// Classes of code units by their code page 932 values, as the detectors' window
// cuts test them, looked up in one table built once.
enum CharClassBit : uint8_t {
  kEndsAddress = 1,  // ends an address window
  kTelChar = 2,      // digit, hyphen or parenthesis
  kMailChar = 4,     // character of a mail address
  kDigitChar = 8,    // digit
  kEndsName = 16,    // ends a name window
};
const uint8_t* CharClassTable();
inline uint8_t CharClass(char16_t c) {
  static const uint8_t* const table = CharClassTable();
  return table[c];
}

// Bytes of the text in code page 932 as text::GetSjisByteLength counts them (the
// converter writes nothing for a few default-ignorable characters), from tables.
std::size_t SjisTextLength(std::string_view utf8);

// Bytes of the character in code page 932 (1 or 2).
inline int SjisCharBytes(char16_t c) { return SjisCode(c) > 0xFF ? 2 : 1; }
std::size_t SjisLength(std::u16string_view s);

// Removes half-width and full-width spaces at both ends.
std::u16string Trim(std::u16string_view s);
// The same, reusing the text's own storage.
std::u16string Trim(std::u16string&& s);
inline std::u16string Trim(const char16_t* s) { return Trim(std::u16string_view(s)); }

// Byte views of a block turned into text.
std::u16string FromUtf16le(std::string_view bytes);  // an odd last byte is dropped
std::u16string FromSjisBytes(std::string_view bytes);
std::u16string U16(std::string_view utf8);
std::string U8(std::u16string_view s);

// Every occurrence of `part` removed, searching again from the left after each removal.
std::u16string GetDeleteText(std::u16string_view text, std::u16string_view part);
std::string GetDeleteText(std::string_view text, std::string_view part);

// Adds `text` to `set` unless present. True when it was already there; the empty
// text is neither added nor reported as present.
bool SetUniqueAdd(SeenTexts& set, std::string_view text);

// Pattern match with "*" (any run), "?" (one character), "#" (one digit),
// "[list]" and "[!list]" (ranges a-z allowed); everything else literal,
// case-sensitive.
bool Like(std::u16string_view text, std::u16string_view pattern);

// Byte search: offset of the first occurrence of `needle` at or after `from`,
// or npos. A match may start at any byte.
std::size_t FindBytes(std::string_view hay, std::string_view needle, std::size_t from);

// Window of `n` bytes of a reading starting at `pos` (fewer at the block end),
// as text and trimmed.
std::u16string Utf16Window(std::string_view bytes, std::size_t pos, std::size_t n);
std::u16string SjisWindow(std::string_view bytes, std::size_t pos, std::size_t n);
// Utf16Window into a buffer kept by the caller.
void Utf16Window(std::string_view bytes, std::size_t pos, std::size_t n, std::u16string& out);

}  // namespace kensora::detect
