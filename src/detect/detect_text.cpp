#include "detect/detect_text.h"

#include <unicode/ucnv.h>
#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstring>
#include <memory>
#include <vector>

#include "text/encoding.h"

namespace kensora::detect {
namespace {

// The code page 932 value of every BMP code unit, built once, and the units the
// converter writes nothing for.
struct SjisTables {
  std::vector<uint16_t> code;
  std::vector<uint8_t> silent;
};

const std::vector<uint16_t>& SjisTable();

// Marks the code units the stopping callback would stop at and lets the
// conversion go on without writing anything for them. Units the stopping
// callback lets pass (it skips default-ignorable ones) stay unmarked: they
// convert to nothing.
void MarkUnmappable(const void* context, UConverterFromUnicodeArgs* args, const UChar* units,
                    int32_t length, UChar32 codePoint, UConverterCallbackReason reason,
                    UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close or clone
  UCNV_FROM_U_CALLBACK_STOP(nullptr, args, units, length, codePoint, reason, err);
  if (U_SUCCESS(*err)) return;
  auto* unmapped = static_cast<std::vector<uint8_t>*>(const_cast<void*>(context));
  for (int32_t i = 0; i < length; ++i) (*unmapped)[units[i]] = 1;
  *err = U_ZERO_ERROR;
}

// The code units the converter may write bytes or nothing for: those it has a
// mapping for (round trip or fallback), and those the stopping callback may let
// pass (default-ignorable, format, nonspacing and unassigned characters). Every
// other unit has no mapping and is stopped at; converting only these skips the
// callback for some fifty thousand units. False if the sets cannot be made.
bool UnitsToConvert(const UConverter* conv, std::vector<uint8_t>& convert) {
  struct Closer {
    void operator()(USet* s) const { uset_close(s); }
  };
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<USet, Closer> mapped(uset_openEmpty());
  std::unique_ptr<USet, Closer> passed(uset_openEmpty());
  ucnv_getUnicodeSet(conv, mapped.get(), UCNV_ROUNDTRIP_AND_FALLBACK_SET, &status);
  uset_applyIntPropertyValue(passed.get(), UCHAR_GENERAL_CATEGORY_MASK,
                             U_GC_CF_MASK | U_GC_MN_MASK | U_GC_CN_MASK, &status);
  if (U_FAILURE(status)) return false;
  uset_addAll(mapped.get(), passed.get());
  uset_applyIntPropertyValue(passed.get(), UCHAR_DEFAULT_IGNORABLE_CODE_POINT, 1, &status);
  if (U_FAILURE(status)) return false;
  uset_addAll(mapped.get(), passed.get());
  convert.assign(0x10000, 0);
  const int32_t ranges = uset_getRangeCount(mapped.get());
  for (int32_t i = 0; i < ranges; ++i) {
    UChar32 first = 0, last = 0;
    uset_getItem(mapped.get(), i, &first, &last, nullptr, 0, &status);
    if (U_FAILURE(status)) return false;
    for (UChar32 c = first; c <= last && c < 0x10000; ++c) convert[static_cast<std::size_t>(c)] = 1;
  }
  return true;
}

// The code units are converted a few thousand per call (code page 932 keeps no
// state from one character to the next); the offsets tell which bytes each unit
// gave. A few calls instead of 63,488 make this a fraction of a millisecond.
// The result is what converting each unit alone with a stopping callback gives;
// units left out by UnitsToConvert keep the values of an unmapped unit.
bool LearnTables932(UConverter* conv, SjisTables& r) {
  constexpr std::size_t kChunk = 2048;
  std::vector<uint8_t> convert;
  if (!UnitsToConvert(conv, convert)) return false;
  std::vector<uint8_t> unmapped(0x10000, 0);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(conv, MarkUnmappable, &unmapped, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return false;
  UChar units[kChunk];
  char out[kChunk * 2 + 16];  // at most two bytes a unit
  int32_t offsets[sizeof out];
  uint8_t count[kChunk];
  uint16_t value[kChunk];
  for (uint32_t first = 0; first < 0x10000;) {
    std::size_t n = 0;
    for (; first < 0x10000 && n < kChunk; ++first) {
      if ((first < 0xD800 || first > 0xDFFF) && convert[first] != 0) units[n++] = static_cast<UChar>(first);
    }
    if (n == 0) continue;
    char* target = out;
    const UChar* source = units;
    ucnv_resetFromUnicode(conv);
    ucnv_fromUnicode(conv, &target, out + sizeof out, &source, units + n, offsets, true, &status);
    if (U_FAILURE(status) || source != units + n) return false;
    std::fill(count, count + n, 0);
    std::fill(value, value + n, 0);
    for (std::ptrdiff_t i = 0; i < target - out; ++i) {
      if (offsets[i] < 0 || static_cast<std::size_t>(offsets[i]) >= n) return false;
      const std::size_t k = static_cast<std::size_t>(offsets[i]);
      if (count[k] < 255) ++count[k];
      value[k] = static_cast<uint16_t>((value[k] << 8) | static_cast<uint8_t>(out[i]));
    }
    for (std::size_t k = 0; k < n; ++k) {
      const UChar c = units[k];
      if (unmapped[c] != 0) continue;
      if (count[k] == 0) r.silent[c] = 1;
      if (count[k] == 1 || count[k] == 2) r.code[c] = value[k];
    }
  }
  return true;
}

// The same, one unit at a time (used only if the single call fails).
void LearnTables932OneByOne(UConverter* conv, SjisTables& r) {
  // Stop on unmappable characters so they can be told apart from a real "?".
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  for (uint32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const UChar u = static_cast<UChar>(c);
    char out[8];
    status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(conv);
    const int32_t len = ucnv_fromUChars(conv, out, sizeof out, &u, 1, &status);
    if (U_SUCCESS(status) && len == 0) r.silent[c] = 1;
    if (U_FAILURE(status) || len <= 0) continue;
    if (len == 1) {
      r.code[c] = static_cast<uint8_t>(out[0]);
    } else if (len == 2) {
      r.code[c] = static_cast<uint16_t>((static_cast<uint8_t>(out[0]) << 8) |
                                        static_cast<uint8_t>(out[1]));
    }
  }
}

const SjisTables& Tables932() {
  static const SjisTables tables = [] {
    SjisTables r;
    r.silent.assign(0x10000, 0);
    std::vector<uint16_t>& t = r.code;
    t.assign(0x10000, 63);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("cp932", &status);
    if (U_FAILURE(status) || conv == nullptr) {
      for (int c = 0; c < 0x80; ++c) t[c] = static_cast<uint16_t>(c);
      return r;
    }
    if (!LearnTables932(conv, r)) {
      r.silent.assign(0x10000, 0);
      t.assign(0x10000, 63);
      ucnv_resetFromUnicode(conv);
      LearnTables932OneByOne(conv, r);
    }
    ucnv_close(conv);
    return r;
  }();
  return tables;
}

const std::vector<uint16_t>& SjisTable() { return Tables932().code; }

bool EndsAddressCode(uint16_t v) {
  return v <= 31 || (v >= 33 && v <= 44) || v == 46 || v == 47 || (v >= 58 && v <= 64) ||
         (v >= 91 && v <= 96) || (v >= 123 && v <= 165) || (v >= 224 && v <= 255) ||
         (v >= 0x8141 && v <= 0x8157) || v == 0x815A || (v >= 0x815E && v <= 0x817B) ||
         (v >= 0x817D && v <= 0x81FC);
}

// Single-byte characters other than the space, punctuation, symbols, full-width
// digits and letters, Greek, Cyrillic, box drawing, row 13 specials and
// user-defined characters.
bool EndsNameCode(uint16_t v) {
  return v <= 31 || (v >= 33 && v <= 255) || (v >= 0x8141 && v <= 0x8151) ||
         (v >= 0x815C && v <= 0x81FF) || (v >= 0x824F && v <= 0x829A) ||
         (v >= 0x839F && v <= 0x83D6) || (v >= 0x8440 && v <= 0x84BE) ||
         (v >= 0x8740 && v <= 0x8799) || (v >= 0xF000 && v <= 0xFAEE);
}

bool TelCode(uint16_t v) { return v == 40 || v == 41 || v == 45 || (v >= 48 && v <= 57); }

bool MailCode(uint16_t v) {
  return v == 43 || v == 45 || v == 46 || (v >= 48 && v <= 57) || (v >= 64 && v <= 90) ||
         v == 95 || (v >= 97 && v <= 122);
}

bool IsTrimSpace(char16_t c) { return c == u' ' || c == u'\u3000'; }

}  // namespace

const uint16_t* SjisCodeTable() { return SjisTable().data(); }

const uint8_t* CharClassTable() {
  static const std::vector<uint8_t> table = [] {
    auto classOf = [](uint16_t v) {
      return static_cast<uint8_t>((EndsAddressCode(v) ? kEndsAddress : 0) | (TelCode(v) ? kTelChar : 0) |
                                  (MailCode(v) ? kMailChar : 0) |
                                  (v >= 48 && v <= 57 ? kDigitChar : 0) |
                                  (EndsNameCode(v) ? kEndsName : 0));
    };
    // Most units have no mapping and share the value of "?".
    const uint16_t unmapped = 63;
    const uint8_t unmappedClass = classOf(unmapped);
    std::vector<uint8_t> t(0x10000, 0);
    const std::vector<uint16_t>& code = SjisTable();
    for (std::size_t c = 0; c < t.size(); ++c) {
      const uint16_t v = code[c];
      t[c] = v == unmapped ? unmappedClass : classOf(v);
    }
    return t;
  }();
  return table.data();
}

std::size_t SjisTextLength(std::string_view utf8) {
  const SjisTables& t = Tables932();
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < n;) {
    uint32_t c = s[i];
    if (c < 0x80) {
      ++bytes;
      ++i;
      continue;
    }
    // Two- and three-byte sequences only; anything else is counted by the converter.
    if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      c = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 &&
               (s[i + 2] & 0xC0) == 0x80) {
      c = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      i += 3;
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return text::GetSjisByteLength(utf8);
    } else {
      return text::GetSjisByteLength(utf8);
    }
    if (t.silent[c] == 0) bytes += t.code[c] > 0xFF ? 2 : 1;
  }
  return bytes;
}

std::size_t SjisLength(std::u16string_view s) {
  std::size_t n = 0;
  for (char16_t c : s) n += static_cast<std::size_t>(SjisCharBytes(c));
  return n;
}

std::u16string Trim(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsTrimSpace(s[b])) ++b;
  while (e > b && IsTrimSpace(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

std::u16string Trim(std::u16string&& s) {
  std::size_t e = s.size();
  while (e > 0 && IsTrimSpace(s[e - 1])) --e;
  s.resize(e);
  std::size_t b = 0;
  while (b < e && IsTrimSpace(s[b])) ++b;
  if (b > 0) s.erase(0, b);
  return std::move(s);
}

std::u16string FromUtf16le(std::string_view bytes) {
  std::u16string u(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < u.size(); ++i) {
    u[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                 (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return u;
}

std::u16string FromSjisBytes(std::string_view bytes) { return text::FromCp932ToUtf16(bytes); }

std::u16string U16(std::string_view utf8) { return text::Utf8ToUtf16(utf8); }
std::string U8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

std::u16string GetDeleteText(std::u16string_view text, std::u16string_view part) {
  std::u16string s(text);
  if (part.empty()) return s;
  std::size_t p;
  while ((p = s.find(part)) != std::u16string::npos) s.erase(p, part.size());
  return s;
}

std::string GetDeleteText(std::string_view text, std::string_view part) {
  return U8(GetDeleteText(U16(text), U16(part)));
}

bool SetUniqueAdd(SeenTexts& set, std::string_view text) {
  if (text.empty()) return false;
  return set.Insert(text);
}

uint64_t SeenTexts::Hash(std::string_view text) {
  // Eight bytes at a time, each word folded in by a multiplication (which
  // loses no difference between two texts of one length); the final mix
  // spreads the high bits into the low ones the table index uses.
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = text.size() * kMul;
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kMul;
  }
  if (n > 0) {
    // The last bytes: the final eight of the text when it has them (overlapping
    // bytes already folded in), else its first and last four (overlapping) or
    // byte by byte.
    uint64_t w = 0;
    if (text.size() >= 8) {
      std::memcpy(&w, text.data() + text.size() - 8, 8);
    } else if (n >= 4) {
      uint32_t first, last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + n - 4, 4);
      w = first | static_cast<uint64_t>(last) << 32;
    } else {
      for (std::size_t k = 0; k < n; ++k) w |= static_cast<uint64_t>(static_cast<uint8_t>(p[k])) << (8 * k);
    }
    h = (h ^ w) * kMul;
  }
  h ^= h >> 32;
  h *= kMul;
  h ^= h >> 29;
  return h == 0 ? 1 : h;  // 0 marks a free entry
}

std::size_t SeenTexts::Probe(std::string_view text, uint64_t hash) const {
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Entry& e = table_[i];
    if (e.hash == 0) return i;
    if (e.hash == hash && std::string_view(bytes_).substr(e.offset, e.length) == text) return i;
  }
}

void SeenTexts::Grow() {
  std::vector<Entry> old = std::move(table_);
  table_.assign(old.empty() ? 16 : old.size() * 2, Entry{});
  const std::size_t mask = table_.size() - 1;
  // Through the entries taken (so in the order they came in), each one's
  // place noted again.
  for (uint32_t& u : used_) {
    const Entry& e = old[u];
    std::size_t i = e.hash & mask;
    while (table_[i].hash != 0) i = (i + 1) & mask;
    table_[i] = e;
    u = static_cast<uint32_t>(i);
  }
}

bool SeenTexts::Insert(std::string_view text) {
  Spot spot;
  if (Find(text, spot)) return true;
  Add(text, spot);
  return false;
}

bool SeenTexts::Contains(std::string_view text) const {
  return !table_.empty() && table_[Probe(text, Hash(text))].hash != 0;
}

void SeenTexts::clear() {
  if (count_ == 0) return;
  // A file with very many texts leaves a large table: start small again.
  // Otherwise the table is kept (the next file need not grow it again) and
  // only its entries taken are freed.
  if (table_.size() > 65536) {
    table_.clear();
    used_.clear();
    used_.shrink_to_fit();
    bytes_.clear();
    bytes_.shrink_to_fit();
  } else {
    for (uint32_t u : used_) table_[u] = Entry{};
    used_.clear();
    bytes_.clear();
  }
  count_ = 0;
}

bool operator==(const SeenTexts& a, const SeenTexts& b) {
  if (a.count_ != b.count_) return false;
  for (const SeenTexts::Entry& e : a.table_) {
    if (e.hash != 0 && !b.Contains(std::string_view(a.bytes_).substr(e.offset, e.length))) return false;
  }
  return true;
}

namespace {

// Matches one bracket list at p[0] == '['; sets `end` past the closing bracket.
// Returns false for a malformed list (no closing bracket), which then matches literally.
bool MatchBracket(std::u16string_view pat, std::size_t p, char16_t c, bool& matched,
                  std::size_t& end) {
  std::size_t i = p + 1;
  bool negate = false;
  if (i < pat.size() && pat[i] == u'!') {
    negate = true;
    ++i;
  }
  bool hit = false;
  bool first = true;
  while (i < pat.size() && (pat[i] != u']' || first)) {
    first = false;
    char16_t lo = pat[i];
    if (i + 2 < pat.size() && pat[i + 1] == u'-' && pat[i + 2] != u']') {
      char16_t hi = pat[i + 2];
      if (lo <= c && c <= hi) hit = true;
      i += 3;
    } else {
      if (lo == c) hit = true;
      ++i;
    }
  }
  if (i >= pat.size()) return false;
  end = i + 1;
  matched = negate ? !hit : hit;
  return true;
}

bool LikeAt(std::u16string_view t, std::size_t ti, std::u16string_view p, std::size_t pi) {
  while (pi < p.size()) {
    const char16_t pc = p[pi];
    if (pc == u'*') {
      while (pi < p.size() && p[pi] == u'*') ++pi;
      if (pi == p.size()) return true;
      for (std::size_t k = ti; k <= t.size(); ++k) {
        if (LikeAt(t, k, p, pi)) return true;
      }
      return false;
    }
    if (ti >= t.size()) return false;
    const char16_t c = t[ti];
    if (pc == u'?') {
      ++pi;
    } else if (pc == u'#') {
      if (c < u'0' || c > u'9') return false;
      ++pi;
    } else if (pc == u'[') {
      bool matched = false;
      std::size_t end = 0;
      if (MatchBracket(p, pi, c, matched, end)) {
        if (!matched) return false;
        pi = end;
      } else {
        if (c != pc) return false;
        ++pi;
      }
    } else {
      if (c != pc) return false;
      ++pi;
    }
    ++ti;
  }
  return ti == t.size();
}

}  // namespace

bool Like(std::u16string_view text, std::u16string_view pattern) {
  return LikeAt(text, 0, pattern, 0);
}

std::size_t FindBytes(std::string_view hay, std::string_view needle, std::size_t from) {
  if (needle.empty() || from >= hay.size() || hay.size() - from < needle.size()) {
    return std::string_view::npos;
  }
  const void* p = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  if (p == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(p) - hay.data());
}

std::u16string Utf16Window(std::string_view bytes, std::size_t pos, std::size_t n) {
  if (pos >= bytes.size()) return {};
  return Trim(FromUtf16le(bytes.substr(pos, n)));
}

void Utf16Window(std::string_view bytes, std::size_t pos, std::size_t n, std::u16string& out) {
  out.clear();
  if (pos >= bytes.size()) return;
  const std::string_view w = bytes.substr(pos, n);
  std::size_t b = 0, e = w.size() / 2;
  auto unit = [w](std::size_t i) {
    return static_cast<char16_t>(static_cast<uint8_t>(w[2 * i]) | (static_cast<uint8_t>(w[2 * i + 1]) << 8));
  };
  while (b < e && IsTrimSpace(unit(b))) ++b;
  while (e > b && IsTrimSpace(unit(e - 1))) --e;
  out.resize(e - b);
  for (std::size_t i = b; i < e; ++i) out[i - b] = unit(i);
}

std::u16string SjisWindow(std::string_view bytes, std::size_t pos, std::size_t n) {
  if (pos >= bytes.size()) return {};
  return Trim(FromSjisBytes(bytes.substr(pos, n)));
}

}  // namespace kensora::detect
