#include "text/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace kensora::text {
namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// One converter per thread: ICU converters keep state and are not thread-safe.
UConverter* Cp932Converter() {
  thread_local ConverterPtr conv = [] {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr c(ucnv_open("cp932", &status));
    if (U_FAILURE(status) || !c) throw std::runtime_error("ICU converter cp932 is not available");
    // Unmappable characters and undecodable bytes both become "?".
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(c.get(), "?", 1, &status);
    static const UChar q[] = {u'?'};
    status = U_ZERO_ERROR;
    ucnv_setSubstString(c.get(), q, 1, &status);
    return c;
  }();
  ucnv_reset(conv.get());
  return conv.get();
}

// Writes `utf8` as UTF-16 units from `o` (room for one unit per byte), invalid bytes as
// U+FFFD; returns the end of what was written.
char16_t* WriteUtf16(std::string_view utf8, char16_t* o) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(utf8.size());
  while (i < n) {
    if (s[i] < 0x80) {
      *o++ = s[i++];
      continue;
    }
    UChar32 c;
    U8_NEXT_OR_FFFD(s, i, n, c);
    if (c <= 0xFFFF) {
      *o++ = static_cast<char16_t>(c);
    } else {
      *o++ = static_cast<char16_t>(U16_LEAD(c));
      *o++ = static_cast<char16_t>(U16_TRAIL(c));
    }
  }
  return o;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  // Written through a pointer into a buffer sized for the worst case (one unit
  // per byte): these conversions run for every detected string.
  std::u16string out(utf8.size(), u'\0');
  char16_t* o = out.data();
  o = WriteUtf16(utf8, o);
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  Utf16ToUtf8(utf16, out);
  return out;
}

void Utf16ToUtf8(std::u16string_view utf16, std::string& out) {
  out.resize(utf16.size() * 3);
  char* o = out.data();
  const std::size_t n = utf16.size();
  for (std::size_t i = 0; i < n; ++i) {
    uint32_t c = utf16[i];
    if (U16_IS_LEAD(c) && i + 1 < n && U16_IS_TRAIL(utf16[i + 1])) {
      c = U16_GET_SUPPLEMENTARY(c, utf16[i + 1]);
      ++i;
    } else if (U16_IS_SURROGATE(c)) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Two units in, four bytes out: still within three bytes per unit.
      *o++ = static_cast<char>(0xF0 | (c >> 18));
      *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

std::string ToUtf16leBytes(std::string_view utf8) {
  const std::u16string u = Utf8ToUtf16(utf8);
  std::string out;
  out.resize(u.size() * 2);
  for (std::size_t i = 0; i < u.size(); ++i) {
    out[2 * i] = static_cast<char>(u[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(u[i] >> 8);
  }
  return out;
}

std::string FromUtf16leBytes(std::string_view bytes) {
  std::u16string u;
  u.resize(bytes.size() / 2);
  for (std::size_t i = 0; i < u.size(); ++i) {
    u[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                 (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return Utf16ToUtf8(u);
}

std::string ToCp932(std::string_view utf8) {
  const std::u16string u = Utf8ToUtf16(utf8);
  if (u.empty()) return {};
  UConverter* conv = Cp932Converter();
  std::string out;
  out.resize(u.size() * 2 + 8);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const UChar*>(u.data()),
                                      static_cast<int32_t>(u.size()), &status);
  if (U_FAILURE(status)) return std::string(u.size(), '?');
  out.resize(static_cast<std::size_t>(len));
  return out;
}

void AppendCp932(std::string_view utf8, std::u16string& units, std::string& out) {
  units.resize(utf8.size());
  char16_t* o = units.data();
  o = WriteUtf16(utf8, o);
  const auto count = static_cast<std::size_t>(o - units.data());
  if (count == 0) return;
  UConverter* conv = Cp932Converter();
  const std::size_t at = out.size();
  out.resize(at + count * 2 + 8);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = ucnv_fromUChars(conv, out.data() + at, static_cast<int32_t>(count * 2 + 8),
                                      reinterpret_cast<const UChar*>(units.data()),
                                      static_cast<int32_t>(count), &status);
  if (U_FAILURE(status)) {
    out.resize(at);
    out.append(count, '?');
    return;
  }
  out.resize(at + static_cast<std::size_t>(len));
}

std::u16string FromCp932ToUtf16(std::string_view cp932) {
  if (cp932.empty()) return {};
  UConverter* conv = Cp932Converter();
  std::u16string u;
  u.resize(cp932.size() + 8);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = ucnv_toUChars(conv, reinterpret_cast<UChar*>(u.data()),
                                    static_cast<int32_t>(u.size()), cp932.data(),
                                    static_cast<int32_t>(cp932.size()), &status);
  if (U_FAILURE(status)) return std::u16string(cp932.size(), u'?');
  u.resize(static_cast<std::size_t>(len));
  // ICU marks undecodable bytes with U+FFFD; code page 932 holds
  // no U+FFFD, so every such mark stands for a damaged byte and becomes "?".
  for (char16_t& c : u) {
    if (c == 0xFFFD) c = u'?';
  }
  return u;
}

std::string FromCp932(std::string_view cp932) { return Utf16ToUtf8(FromCp932ToUtf16(cp932)); }

namespace {

// The length of the well-formed UTF-8 sequence of two to four bytes at p (n bytes left),
// 0 when the bytes are not one: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t n) {
  const unsigned c = p[0];
  const auto trail = [](unsigned b) { return (b & 0xC0) == 0x80; };
  if (c < 0xC2) return 0;
  if (c < 0xE0) return n >= 2 && trail(p[1]) ? 2 : 0;
  if (c < 0xF0) {
    if (n < 3 || !trail(p[2])) return 0;
    const unsigned t = p[1];
    const bool ok = c == 0xE0 ? (t >= 0xA0 && t <= 0xBF) : c == 0xED ? (t >= 0x80 && t <= 0x9F) : trail(t);
    return ok ? 3 : 0;
  }
  if (c > 0xF4 || n < 4 || !trail(p[2]) || !trail(p[3])) return 0;
  const unsigned t = p[1];
  const bool ok = c == 0xF0 ? (t >= 0x90 && t <= 0xBF) : c == 0xF4 ? (t >= 0x80 && t <= 0x8F) : trail(t);
  return ok ? 4 : 0;
}

}  // namespace

// Runs of ASCII are passed eight bytes at a time, and the three-byte characters of
// Japanese text (leads E1..EF but ED) need only their trail bytes checked.
bool IsValidUtf8(std::string_view text) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        if ((w & kHigh) != 0) break;
        i += 8;
      }
      continue;
    }
    if (c >= 0xE1 && c != 0xED && c <= 0xEF && i + 3 <= n) {
      if ((p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
      i += 3;
      continue;
    }
    const std::size_t len = Utf8SequenceLength(p + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}


std::size_t GetSjisByteLength(std::string_view utf8) { return ToCp932(utf8).size(); }

}  // namespace kensora::text
