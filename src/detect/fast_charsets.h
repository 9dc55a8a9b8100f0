// Table-driven decoding of whole blocks in the legacy Japanese charsets, giving
// exactly the UTF-16LE bytes text::GetCharsetUtf16le gives (the converter), so
// the optional readings cost far less than the converter calls. The tables are
// learned from the converter itself, once per process on first use (a few
// milliseconds); whatever they cannot answer exactly is refused.
#pragma once

#include <string>
#include <string_view>

namespace kensora::detect {

// The block decoded as "EUC-JP" into `out` (cleared first); false (and `out`
// unspecified) when the block holds something these tables cannot answer
// exactly, so that the caller uses the converter instead.
bool FastEucJpUtf16le(std::string_view block, std::string& out);

// The same for "ISO-2022-JP": any block, with or without escape sequences. The
// designations of ASCII, JIS X 0201 Roman and katakana and JIS X 0208 (ESC ( B,
// ESC ( J, ESC ( I, ESC $ B, ESC $ @), shift bytes, escape bytes that start no
// escape sequence and escape sequences of three bytes are answered; a block
// holding the start of a four-byte escape sequence is refused.
bool FastIso2022JpUtf16le(std::string_view block, std::string& out);

}  // namespace kensora::detect
