// Text encodings of the engine.
//
// Texts inside the engine are UTF-8 std::string. Files the program writes for
// itself, the settings files and the Shift_JIS reading of searched blocks use
// code page 932 (Windows Shift_JIS), converted through ICU's "cp932" converter,
// which maps 0x5C, 0x8160 and the NEC/IBM extension rows as Windows does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kensora::text {

// UTF-8 text -> code page 932 bytes. A character code page 932 cannot hold
// becomes "?" (one byte).
std::string ToCp932(std::string_view utf8);
// The same appended to `out`, with `units` as the caller's scratch storage: both keep
// their capacity, so a caller converting text after text allocates nothing once warm.
void AppendCp932(std::string_view utf8, std::u16string& units, std::string& out);

// Code page 932 bytes -> UTF-8 text. Undecodable bytes become "?".
std::string FromCp932(std::string_view cp932);
// The same text as UTF-16 (code page 932 holds no surrogates, so this is
// exactly Utf8ToUtf16(FromCp932(bytes))).
std::u16string FromCp932ToUtf16(std::string_view cp932);

// UTF-8 <-> UTF-16 (host order code units). Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// The same into `out` (replaced), reusing its storage.
void Utf16ToUtf8(std::u16string_view utf16, std::string& out);

// UTF-8 text -> its UTF-16LE bytes, and back.
std::string ToUtf16leBytes(std::string_view utf8);
std::string FromUtf16leBytes(std::string_view bytes);  // an odd last byte is dropped

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Number of bytes of the text in code page 932 (each unmappable character counts 1).
std::size_t GetSjisByteLength(std::string_view utf8);

}  // namespace kensora::text
