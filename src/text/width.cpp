/*
 * Converts text between half-width and full-width forms, between upper and lower case, and between
 * hiragana and katakana. Each function turns the UTF-8 input into UTF-16, maps it unit by unit,
 * and returns UTF-8. Widening joins a half-width kana and a following voiced or semi-voiced mark
 * into one character. Narrowing splits such a character back into two units through a lookup table
 * built on first use.
 */
#include "text/width.h"

#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <memory>

#include "text/encoding.h"

namespace kensora::text {
namespace {

// Half-width katakana U+FF61..U+FF9F -> their full-width forms.
constexpr std::array<char16_t, 0x3F> kHalfKanaToFull{
    u'。', u'「', u'」', u'、', u'・', u'ヲ', u'ァ', u'ィ', u'ゥ', u'ェ', u'ォ', u'ャ', u'ュ',
    u'ョ', u'ッ', u'ー', u'ア', u'イ', u'ウ', u'エ', u'オ', u'カ', u'キ', u'ク', u'ケ', u'コ',
    u'サ', u'シ', u'ス', u'セ', u'ソ', u'タ', u'チ', u'ツ', u'テ', u'ト', u'ナ', u'ニ', u'ヌ',
    u'ネ', u'ノ', u'ハ', u'ヒ', u'フ', u'ヘ', u'ホ', u'マ', u'ミ', u'ム', u'メ', u'モ', u'ヤ',
    u'ユ', u'ヨ', u'ラ', u'リ', u'ル', u'レ', u'ロ', u'ワ', u'ン', u'゛', u'゜'};

// The range ends with the two half-width marks themselves, so they also map to full-width marks.
constexpr char16_t kHalfFirst = 0xFF61, kHalfLast = 0xFF9F;
constexpr char16_t kHalfVoiced = 0xFF9E, kHalfSemiVoiced = 0xFF9F;

// Only ｳ, ｶ..ﾄ and ﾊ..ﾎ combine with the voiced mark; only ﾊ..ﾎ combine with the semi-voiced mark.
bool TakesVoicedMark(char16_t half) {
  return half == 0xFF73 /* ｳ */ || (half >= 0xFF76 && half <= 0xFF84) /* ｶ..ﾄ */ ||
         (half >= 0xFF8A && half <= 0xFF8E) /* ﾊ..ﾎ */;
}
bool TakesSemiVoicedMark(char16_t half) { return half >= 0xFF8A && half <= 0xFF8E; }

char16_t VoicedOf(char16_t half) {
  // In full-width katakana the voiced form follows the plain one by a single code point: ｶ gives カ
  // (U+30AB), and +1 gives ガ (U+30AC). ウ and ヴ are not adjacent, so ｳ is handled on its own.
  return half == 0xFF73 ? u'ヴ' : static_cast<char16_t>(kHalfKanaToFull[half - kHalfFirst] + 1);
}

// Full-width character -> one or two half-width katakana (0 when it has none).
struct HalfForm {
  char16_t first = 0, second = 0;
};

// Built once as 65536 two-unit entries, indexed directly by the full-width unit. Plain forms are
// written first, then voiced forms, and then semi-voiced forms at plain+2 (ハ U+30CF gives パ
// U+30D1).
const std::array<HalfForm, 0x10000>& FullToHalfTable() {
  static const auto table = [] {
    auto t = std::make_unique<std::array<HalfForm, 0x10000>>();
    for (char16_t h = kHalfFirst; h <= kHalfLast; ++h) {
      (*t)[kHalfKanaToFull[h - kHalfFirst]] = {h, 0};
    }
    for (char16_t h = kHalfFirst; h <= kHalfLast; ++h) {
      if (TakesVoicedMark(h)) (*t)[VoicedOf(h)] = {h, kHalfVoiced};
      if (TakesSemiVoicedMark(h)) {
        (*t)[static_cast<char16_t>(kHalfKanaToFull[h - kHalfFirst] + 2)] = {h, kHalfSemiVoiced};
      }
    }
    return t;
  }();
  return *table;
}

// Full-width forms of the printable ASCII characters, as code page 932 pairs them.
char16_t WideAscii(char16_t c) {
  switch (c) {
    case u' ': return 0x3000;
    case u'"': return 0x201D;   // ”
    case u'\'': return 0x2019;  // ’
    case u'\\': return 0xFFE5;  // ￥ (0x5C is the yen sign in code page 932)
    case u'~': return 0xFFE3;   // ￣
    // All other printable ASCII characters move by 0xFEE0: 'A' (0x41) becomes Ａ (U+FF21).
    default: return static_cast<char16_t>(c + 0xFEE0);
  }
}

// Single-byte form of a double-byte ASCII counterpart, or 0.
char16_t NarrowAscii(char16_t c) {
  switch (c) {
    case 0x3000: return u' ';
    case 0x201D: return u'"';
    case 0x2019: return u'\'';
    case 0xFFE5: return u'\\';
    case 0xFFE3: return u'~';
    // These two lie inside the offset range below, but they are not the wide forms of backslash
    // and tilde. Returning 0 keeps them full-width.
    case 0xFF3C: return 0;  // ＼ and ～ are characters of their own in code page 932
    case 0xFF5E: return 0;
    default:
      if (c >= 0xFF01 && c <= 0xFF5E) return static_cast<char16_t>(c - 0xFEE0);
      return 0;
  }
}

template <typename F>
std::string MapEachUnit(std::string_view utf8, F&& f) {
  std::u16string s = Utf8ToUtf16(utf8);
  for (auto& c : s) c = f(c);
  return Utf16ToUtf8(s);
}

bool IsWordSeparator(char16_t c) {
  return c == 0 || (c >= 9 && c <= 13) || c == u' ' || c == 0x3000;
}

char16_t Upper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  // A lone surrogate half cannot be case-mapped by itself, so it is kept, as is any result above
  // U+FFFF.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const UChar32 u = u_toupper(c);
  return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

char16_t Lower(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const UChar32 u = u_tolower(c);
  return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

}  // namespace

std::string ToFullWidth(std::string_view utf8) {
  const std::u16string in = Utf8ToUtf16(utf8);
  std::u16string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char16_t c = in[i];
    if (c >= 0x20 && c <= 0x7E) {
      out.push_back(WideAscii(c));
    } else if (c >= kHalfFirst && c <= kHalfLast) {
      // At the end of the text, next is 0, so the last kana is never combined.
      const char16_t next = i + 1 < in.size() ? in[i + 1] : 0;
      if (next == kHalfVoiced && TakesVoicedMark(c)) {
        out.push_back(VoicedOf(c));
        ++i;
      } else if (next == kHalfSemiVoiced && TakesSemiVoicedMark(c)) {
        out.push_back(static_cast<char16_t>(kHalfKanaToFull[c - kHalfFirst] + 2));
        ++i;
      } else {
        out.push_back(kHalfKanaToFull[c - kHalfFirst]);
      }
    } else {
      out.push_back(c);
    }
  }
  return Utf16ToUtf8(out);
}

std::string ToHalfWidth(std::string_view utf8) {
  const std::u16string in = Utf8ToUtf16(utf8);
  const auto& kana = FullToHalfTable();
  std::u16string out;
  // The extra quarter leaves room for voiced kana that each split into two units.
  out.reserve(in.size() + in.size() / 4);
  for (const char16_t c : in) {
    // ASCII counterparts are checked first. The kana table answers 0 for every unit it does not
    // map, and that unit is copied as it is.
    if (const char16_t a = NarrowAscii(c)) {
      out.push_back(a);
    } else if (const HalfForm& h = kana[c]; h.first != 0) {
      out.push_back(h.first);
      if (h.second != 0) out.push_back(h.second);
    } else {
      out.push_back(c);
    }
  }
  return Utf16ToUtf8(out);
}

std::string ToUpperCase(std::string_view utf8) { return MapEachUnit(utf8, Upper); }

std::string ToLowerCase(std::string_view utf8) { return MapEachUnit(utf8, Lower); }

std::string ToProperCase(std::string_view utf8) {
  bool wordStart = true;
  return MapEachUnit(utf8, [&wordStart](char16_t c) {
    // A unit is upper-cased at the start of the text and after a separator, and lower-cased
    // everywhere else: "hELLO wORLD" gives "Hello World".
    const char16_t r = wordStart ? Upper(c) : Lower(c);
    wordStart = IsWordSeparator(c);
    return r;
  });
}

std::string ToHiragana(std::string_view utf8) {
  return MapEachUnit(utf8, [](char16_t c) -> char16_t {
    // Hiragana sits 0x60 below katakana: ア (U+30A2) gives あ (U+3042). ヴ and the other units above
    // ン stay unchanged.
    if (c >= 0x30A1 && c <= 0x30F3) return static_cast<char16_t>(c - 0x60);  // ァ..ン
    if (c == 0x30FD || c == 0x30FE) return static_cast<char16_t>(c - 0x60);  // ヽ ヾ
    return c;
  });
}

std::string ToKatakana(std::string_view utf8) {
  return MapEachUnit(utf8, [](char16_t c) -> char16_t {
    // The reverse shift: ゔ (U+3094) lies outside the range and stays unchanged.
    if (c >= 0x3041 && c <= 0x3093) return static_cast<char16_t>(c + 0x60);  // ぁ..ん
    if (c == 0x309D || c == 0x309E) return static_cast<char16_t>(c + 0x60);  // ゝ ゞ
    return c;
  });
}

}  // namespace kensora::text
