// Table-driven code page 932 decoding of detector windows: the same text the
// converter gives (FromSjisBytes), without a converter call per window.
#pragma once

#include <string>
#include <string_view>

namespace kensora::detect {

// The bytes decoded from code page 932 as FromSjisBytes decodes them (damaged
// bytes become "?").
std::u16string FastFromSjisBytes(std::string_view bytes);

// SjisWindow through the tables: `n` bytes from `pos`, decoded and trimmed.
std::u16string FastSjisWindow(std::string_view bytes, std::size_t pos, std::size_t n);

// The start of SjisWindow(bytes, pos, n), decoded only as far as the named window
// cut of the detector reads it: passing the result instead of the whole window to
// GetAddressWindow, GetTelWindow, GetCardWindow or GetMailPart(..., 1) gives the
// same answer.
std::u16string FastSjisAddressCut(std::string_view bytes, std::size_t pos, std::size_t n);
std::u16string FastSjisTelCut(std::string_view bytes, std::size_t pos, std::size_t n);
std::u16string FastSjisCardCut(std::string_view bytes, std::size_t pos, std::size_t n);
std::u16string FastSjisMailRightCut(std::string_view bytes, std::size_t pos, std::size_t n);

// The UTF-16LE bytes of a block decoded as "UTF-8" or "ISO-2022-JP", the same as
// text::GetCharsetUtf16le gives: UTF-8 decoded directly (a damaged sequence becomes
// U+FFFD per maximal subpart, as the converter does), ISO-2022-JP decoded directly
// when the block holds no escape sequence; anything else through the converter.
std::string FastCharsetUtf16le(std::string_view block, const char* charset);

}  // namespace kensora::detect
