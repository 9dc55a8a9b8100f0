// Text files the program writes for itself in the system code page (code page 932).
// A text that code page 932 cannot hold (a file name in another script) is written as
// UTF-8 instead of being mangled; reading takes valid UTF-8 as it is and anything else
// as code page 932.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kensora::rules {

std::string EncodeTextFile(std::string_view utf8);
std::string DecodeTextFile(std::string_view bytes);

// Splits a text at LF (a CR before it is dropped); the empty tail after a final line
// break is not a line.
std::vector<std::string> SplitLines(std::string_view text);

bool ReadFileBytes(const std::string& path, std::string& out);
// Writes the file whole (created or truncated); false on any failure.
bool WriteFileBytes(const std::string& path, std::string_view bytes);

// Trims blanks (ASCII and the full-width blank) at both ends.
std::string TrimText(std::string_view s);

}  // namespace kensora::rules
