// Character-set decoding of searched blocks and the small text helpers of
// module KVMDSTCD.
//
// Every block of a file is searched raw and, when switched on, as its UTF-8,
// EUC-JP and ISO-2022-JP decodings. Each decoding starts a fresh converter in
// its initial state, so nothing carries over from one block to the next.
#pragma once

#include <string>
#include <string_view>

namespace kensora::text {

// The text (UTF-8) that the bytes encode in the named character set ("UTF-8",
// "EUC-JP", "ISO-2022-JP"). Never fails: any error gives the empty text.
std::string GetCharsetText(std::string_view bytes, const char* charset);
std::string GetUtf8Text(std::string_view bytes);
std::string GetEucText(std::string_view bytes);
std::string GetJisText(std::string_view bytes);

// The same decoding, answered directly as UTF-16LE bytes without a byte-order
// mark: the form in which a decoded block is searched. Empty on any error.
std::string GetCharsetUtf16le(std::string_view bytes, const char* charset);

// Replaces every occurrence of `find` in `text` by `replacement`, left to right,
// resuming after each inserted replacement. Returns the number of replacements.
int SetReplaceText(std::string& text, std::string_view find, std::string_view replacement);

// Percent-escapes "%", "&", "=", "?", "," and CR LF pairs for a mailto: link.
std::string GetMailEncodeText(std::string_view text);

}  // namespace kensora::text
