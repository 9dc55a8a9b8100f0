#include "text/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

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

bool IsValidUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(bytes.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::size_t GetSjisByteLength(std::string_view utf8) { return ToCp932(utf8).size(); }

}  // namespace kensora::text
