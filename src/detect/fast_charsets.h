// Table-driven decoding of whole blocks in the legacy Japanese charsets, giving
// exactly the UTF-16LE bytes text::GetCharsetUtf16le gives (the converter), so
// the optional readings cost far less than the converter calls.
#pragma once

#include <string>
#include <string_view>

namespace kensora::detect {

// The block decoded as "EUC-JP" into `out`; false (and `out` unspecified) when
// the block holds something these tables cannot answer exactly, so that the
// caller uses the converter instead.
bool FastEucJpUtf16le(std::string_view block, std::string& out);

// The same for "ISO-2022-JP" blocks that hold escape sequences.
bool FastIso2022JpUtf16le(std::string_view block, std::string& out);

}  // namespace kensora::detect
