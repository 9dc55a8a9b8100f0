/*
 * Turns raw path bytes into printable UTF-8 and measures and shortens text in terminal columns,
 * plus number, size and time formatters. NextChar decodes one UTF-8 character at a byte offset and
 * CharWidth gives its column count. DisplayWidth, FitMiddle and FitEnd step through text with
 * both, so a character is never split.
 */
#include "cli/terminal_text.h"

#include <cstdio>
#include <vector>

#include "text/encoding.h"

namespace kensora::cli {
namespace {

// One UTF-8 character: its code point and byte length (an invalid byte counts as one
// character of its own).
struct Char {
  char32_t cp;
  std::size_t len;
};

Char NextChar(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4;
  // a continuation byte or 0xF8 and above gives 0.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  // A bad lead byte or a sequence cut off by the end of the text yields U+FFFD with length 1, so
  // callers always advance at least one byte.
  if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh on the
    // next call.
    if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, len};
}

int CharWidth(char32_t c) {
  // Combining marks, zero-width characters and variation selectors.
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
      (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) ||
      (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
      (c >= 0xFE20 && c <= 0xFE2F) || c == 0x3099 || c == 0x309A ||
      (c >= 0xE0100 && c <= 0xE01EF)) {
    return 0;
  }
  // East Asian wide and full-width: Hangul Jamo, CJK symbols, kana, ideographs, Hangul
  // syllables, compatibility ideographs, vertical and small forms, full-width forms
  // (half-width katakana U+FF61..U+FF9F stay narrow), pictographs and the supplementary
  // ideograph planes.
  if ((c >= 0x1100 && c <= 0x115F) || c == 0x2329 || c == 0x232A ||
      (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) || (c >= 0xAC00 && c <= 0xD7A3) ||
      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE19) ||
      (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD)) {
    return 2;
  }
  return 1;
}

constexpr std::string_view kEllipsis = "...";

}  // namespace

std::string ReadableText(std::string_view bytes) {
  std::string s = text::IsValidUtf8(bytes) ? std::string(bytes) : text::FromCp932(bytes);
  for (char& c : s) {
    const auto u = static_cast<unsigned char>(c);
    // Only ASCII controls and DEL are replaced; bytes of 0x80 and above belong to multi-byte UTF-8
    // characters and are kept.
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return s;
}

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const Char ch = NextChar(utf8, i);
    w += static_cast<std::size_t>(CharWidth(ch.cp));
    i += ch.len;
  }
  return w;
}

std::string FitMiddle(std::string_view utf8, std::size_t width) {
  if (DisplayWidth(utf8) <= width) return std::string(utf8);
  // With no room even for the ellipsis, it is cut instead: width 2 gives "..", width 0 an empty
  // string.
  if (width <= kEllipsis.size()) return std::string(kEllipsis.substr(0, width));
  const std::size_t room = width - kEllipsis.size();
  // The end gets the larger half: it holds the file name.
  const std::size_t headRoom = room / 3;
  std::size_t head = 0, used = 0;
  while (head < utf8.size()) {
    const Char ch = NextChar(utf8, head);
    const auto w = static_cast<std::size_t>(CharWidth(ch.cp));
    if (used + w > headRoom) break;
    used += w;
    head += ch.len;
  }
  // The tail: characters from the end while they fit in what is left.
  std::vector<std::size_t> starts;
  // Each character start after the head is recorded so the tail can be grown backwards by whole
  // characters.
  for (std::size_t i = head; i < utf8.size();) {
    starts.push_back(i);
    i += NextChar(utf8, i).len;
  }
  std::size_t tail = utf8.size(), tailUsed = 0;
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    const auto w = static_cast<std::size_t>(CharWidth(NextChar(utf8, *it).cp));
    // The first character from the end that does not fit ends the tail, so the tail is one
    // contiguous run and the result never exceeds width.
    if (used + tailUsed + w > room) break;
    tailUsed += w;
    tail = *it;
  }
  return std::string(utf8.substr(0, head)) + std::string(kEllipsis) + std::string(utf8.substr(tail));
}

std::string FitEnd(std::string_view utf8, std::size_t width) {
  if (DisplayWidth(utf8) <= width) return std::string(utf8);
  if (width <= kEllipsis.size()) return std::string(kEllipsis.substr(0, width));
  const std::size_t room = width - kEllipsis.size();
  std::size_t end = 0, used = 0;
  while (end < utf8.size()) {
    const Char ch = NextChar(utf8, end);
    const auto w = static_cast<std::size_t>(CharWidth(ch.cp));
    // A wide character that would overflow is dropped whole, so the result can be one column
    // narrower than width.
    if (used + w > room) break;
    used += w;
    end += ch.len;
  }
  return std::string(utf8.substr(0, end)) + std::string(kEllipsis);
}

std::string GroupDigits(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits after it: "1234567" gets
    // commas before "2" and "5".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string ShortBytes(std::uint64_t n) {
  if (n < 1024) return std::to_string(n) + " B";
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
  double v = static_cast<double>(n) / 1024.0;
  int u = 0;
  // The result is capped at PB; for example, 1536 gives "1.5 KB" and 1048576 gives "1.0 MB".
  while (v >= 1024.0 && u < 4) {
    v /= 1024.0;
    ++u;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %s", v, kUnits[u]);
  return buf;
}

std::string ElapsedText(double seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  if (seconds < 60.0) {
    std::snprintf(buf, sizeof buf, "%.1f s", seconds);
    return buf;
  }
  // The fraction is dropped from a minute on: 185.9 gives "3:05", and 3723 gives "1:02:03".
  const auto total = static_cast<long long>(seconds);
  const long long h = total / 3600, m = total / 60 % 60, s = total % 60;
  if (h > 0) {
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, s);
  } else {
    std::snprintf(buf, sizeof buf, "%lld:%02lld", m, s);
  }
  return buf;
}

}  // namespace kensora::cli
