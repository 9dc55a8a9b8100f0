// MD5 digest of a text as hexadecimal digits (KVMDMD5).
#pragma once

#include <string>
#include <string_view>

namespace kensora::app {

// MD5 (RFC 1321) of the text's code page 932 bytes, written as 32 hexadecimal digits
// (upper case unless `upperCase` is false). A text that is not valid UTF-8 (for example a
// raw file name in another encoding) is hashed as its bytes stand.
std::string GetMd5Text(std::string_view text, bool upperCase = true);

// MD5 of raw bytes, as 32 hexadecimal digits.
std::string GetMd5Hex(std::string_view bytes, bool upperCase = true);

}  // namespace kensora::app
