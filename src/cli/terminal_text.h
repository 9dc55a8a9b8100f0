// Text for a person at a terminal: readable paths, display widths of Japanese text
// and shortening to a number of terminal columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kensora::cli {

// Bytes as readable UTF-8: UTF-8 as it is, anything else read as code page 932 (a
// Shift_JIS file name); control characters become "?" so a line stays one line.
std::string ReadableText(std::string_view bytes);

// Terminal columns of UTF-8 text: East Asian wide and full-width characters take two,
// combining marks none, everything else one.
std::size_t DisplayWidth(std::string_view utf8);

// The text in at most `width` columns: unchanged when it fits, otherwise its start and
// its end joined by "..." (paths keep their file name), or cut at the end.
std::string FitMiddle(std::string_view utf8, std::size_t width);
std::string FitEnd(std::string_view utf8, std::size_t width);

// "1,234,567".
std::string GroupDigits(std::uint64_t n);
// "512 B", "12.3 KB", "4.0 MB", "1.2 GB" (units of 1024).
std::string ShortBytes(std::uint64_t n);
// "0.4 s", "12.0 s", "3:05", "1:02:03".
std::string ElapsedText(double seconds);

}  // namespace kensora::cli
