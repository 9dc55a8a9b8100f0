#include "detect/fast_decode.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "detect/checks.h"
#include "detect/detect_text.h"
#include "detect/fast_charsets.h"
#include "text/block_decode.h"

namespace kensora::detect {
namespace {

// Learned once from the converter itself, byte by byte and pair by pair, so the
// tables hold exactly its answers (including those for damaged input):
//   alone[b]      the text of byte b alone (at the end of the input)
//   pair[l][t]    for a lead byte l: the one character l and t make together,
//                 or kSplit when the converter answers l alone and starts again at t
//   leadOut[l][t] what it answers for l alone in that case
struct Tables {
  static constexpr char16_t kSplit = 0xFFFF;
  std::array<std::u16string, 256> alone;
  std::array<bool, 256> lead{};
  std::vector<char16_t> pair;     // 256 * 256
  std::vector<std::u16string> leadOut;  // 256 * 256, only where split
  bool usable = true;
  // ASCII bytes are single characters standing for themselves, and nothing a
  // non-ASCII byte starts decodes to a character of the classes the window
  // looks test (see AsciiClass): the looks may then read the bytes directly.
  bool asciiLooks = false;
};

bool IsSpace(char16_t c) { return c == u' ' || c == u'\u3000'; }

// Characters the telephone, card and mail windows classify: digits, separators,
// telephone and address characters.
bool AsciiClass(char16_t c) {
  if (c == u'-' || c == u'_' || c == u'*' || c == u' ' || c == u'.' || c == u'@') return true;
  const uint16_t v = SjisCode(c);
  return v == 40 || v == 41 || v == 43 || v == 45 || v == 46 || (v >= 48 && v <= 57) ||
         (v >= 64 && v <= 90) || v == 95 || (v >= 97 && v <= 122);
}

bool LooksHold(const Tables& t) {
  if (!t.usable) return false;
  // An ASCII byte of the classes must decode to itself; any other ASCII byte (the
  // converter swaps a few control codes) to one character outside them.
  for (int b = 0; b < 0x80; ++b) {
    const std::size_t i = static_cast<std::size_t>(b);
    const char16_t c = static_cast<char16_t>(b);
    if (t.lead[i] || t.alone[i].size() != 1) return false;
    if (AsciiClass(c) || IsSpace(c)) {
      if (t.alone[i][0] != c || SjisCode(c) != b) return false;
    } else if (AsciiClass(t.alone[i][0])) {
      return false;
    }
  }
  auto clean = [](std::u16string_view s) { return std::none_of(s.begin(), s.end(), AsciiClass); };
  for (int l = 0x80; l < 256; ++l) {
    if (!clean(t.alone[static_cast<std::size_t>(l)])) return false;
    if (!t.lead[static_cast<std::size_t>(l)]) continue;
    for (int r = 0; r < 256; ++r) {
      const std::size_t k = static_cast<std::size_t>(l * 256 + r);
      if (t.pair[k] != Tables::kSplit ? AsciiClass(t.pair[k]) : !clean(t.leadOut[k])) return false;
    }
  }
  return true;
}

const Tables& Get() {
  static const std::unique_ptr<Tables> tables = [] {
    auto t = std::make_unique<Tables>();
    t->pair.assign(256 * 256, Tables::kSplit);
    t->leadOut.resize(256 * 256);
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      t->alone[static_cast<std::size_t>(b)] = FromSjisBytes(std::string_view(&c, 1));
    }
    for (int l = 0; l < 256; ++l) {
      for (int r = 0; r < 256; ++r) {
        const char two[2] = {static_cast<char>(l), static_cast<char>(r)};
        const std::u16string both = FromSjisBytes(std::string_view(two, 2));
        const std::size_t k = static_cast<std::size_t>(l * 256 + r);
        const std::u16string& rest = t->alone[static_cast<std::size_t>(r)];
        if (both.size() == 1 && both != t->alone[static_cast<std::size_t>(l)] + rest) {
          t->pair[k] = both[0];
          t->lead[static_cast<std::size_t>(l)] = true;
        } else if (both.size() >= rest.size() &&
                   both.compare(both.size() - rest.size(), rest.size(), rest) == 0) {
          t->leadOut[k] = both.substr(0, both.size() - rest.size());
        } else {
          t->usable = false;  // an answer the tables cannot hold: use the converter
        }
      }
      if (!t->lead[static_cast<std::size_t>(l)]) {
        for (int r = 0; r < 256; ++r) {
          if (t->leadOut[static_cast<std::size_t>(l * 256 + r)] != t->alone[static_cast<std::size_t>(l)]) {
            t->usable = false;
          }
        }
      }
    }
    t->asciiLooks = LooksHold(*t);
    return t;
  }();
  return *tables;
}

}  // namespace

namespace {

// Decodes `bytes` through the tables into `out`. After each step `stop(out, from)`
// sees the characters appended from index `from` on and may end the decoding:
// what was appended so far is then exactly the start of the full decoding.
template <class Stop>
void DecodeSjis(const Tables& t, std::string_view bytes, std::u16string& out, Stop&& stop) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t from = out.size();
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (t.lead[b] && i + 1 < n) {
      const std::size_t k = static_cast<std::size_t>(b) * 256 + static_cast<uint8_t>(bytes[i + 1]);
      const char16_t c = t.pair[k];
      if (c != Tables::kSplit) {
        out.push_back(c);
        i += 2;
      } else {
        out += t.leadOut[k];
        i += 1;
      }
    } else {
      // A non-lead byte never joins the next one (checked when the tables were made).
      out += t.alone[b];
      ++i;
    }
    if (stop(out, from)) return;
  }
}

bool IsTrimSpace(char16_t c) { return c == u' ' || c == u'\u3000'; }

// The start of the trimmed window of `n` bytes from `pos`, cut after the first
// character (past the leading spaces) for which `ends(c, index)` holds; `index`
// counts from the first character that is not a leading space.
template <class Ends>
std::u16string SjisWindowCut(std::string_view bytes, std::size_t pos, std::size_t n, Ends&& ends) {
  if (pos >= bytes.size()) return {};
  const Tables& t = Get();
  if (!t.usable) return Trim(FromSjisBytes(bytes.substr(pos, n)));
  std::u16string out;
  out.reserve(std::min<std::size_t>(n, 64));
  std::size_t lead = 0;
  bool started = false;
  DecodeSjis(t, bytes.substr(pos, n), out, [&](const std::u16string& o, std::size_t from) {
    for (std::size_t j = from; j < o.size(); ++j) {
      if (!started) {
        if (IsTrimSpace(o[j])) {
          ++lead;
          continue;
        }
        started = true;
      }
      if (ends(o[j], j - lead)) return true;
    }
    return false;
  });
  return Trim(std::move(out));
}

}  // namespace

std::u16string FastFromSjisBytes(std::string_view bytes) {
  const Tables& t = Get();
  if (!t.usable) return FromSjisBytes(bytes);
  std::u16string out;
  out.reserve(bytes.size());
  DecodeSjis(t, bytes, out, [](const std::u16string&, std::size_t) { return false; });
  return out;
}

std::u16string FastSjisAddressCut(std::string_view bytes, std::size_t pos, std::size_t n) {
  // The address window ends at its first ending character after the first one.
  return SjisWindowCut(bytes, pos, n, [](char16_t c, std::size_t index) {
    return index != 0 && (CharClass(c) & kEndsAddress) != 0;
  });
}

namespace {

bool IsAsciiDigit(unsigned c) { return c >= '0' && c <= '9'; }
bool IsCardSeparator(unsigned c) { return c == '-' || c == '_' || c == '*' || c == ' '; }
bool IsMailByte(unsigned c) {
  return c == '+' || c == '-' || c == '.' || IsAsciiDigit(c) || (c >= '@' && c <= 'Z') ||
         c == '_' || (c >= 'a' && c <= 'z');
}

// Walks a window of `count` characters given by `at(i)` (ASCII or not) as the
// telephone or card look: the first character must be a digit; then the
// candidate runs over telephone characters (card: digits, with separators
// skipped) and ends at anything else. A non-ASCII character ends it only when
// `nonAsciiEnds(c)` says it is of none of the classes.
// Classes of ASCII characters for the looks: digit, telephone separator, card
// separator.
constexpr uint8_t kLookDigit = 1, kLookTelSep = 2, kLookCardSep = 4;
constexpr std::array<uint8_t, 128> kLookClass = [] {
  std::array<uint8_t, 128> t{};
  for (unsigned c = '0'; c <= '9'; ++c) t[c] = kLookDigit;
  for (unsigned c : {'-', '(', ')'}) t[c] |= kLookTelSep;
  for (unsigned c : {'-', '_', '*', ' '}) t[c] |= kLookCardSep;
  return t;
}();

template <bool kCard, class At, class NonAsciiEnds>
WindowLook Look(std::size_t count, At&& at, NonAsciiEnds&& nonAsciiEnds) {
  WindowLook look;
  if (count == 0 || !IsAsciiDigit(at(0))) return look;
  constexpr uint8_t kSeparator = kCard ? kLookCardSep : kLookTelSep;
  std::size_t units = 1, digits = 1;
  for (std::size_t i = 1; i < count; ++i) {
    const unsigned c = at(i);
    if (c >= 0x80) {
      if (!nonAsciiEnds(c)) return look;
      break;
    }
    const uint8_t k = kLookClass[c];
    if (k & kLookDigit) {
      ++units;
      ++digits;
    } else if (k & kSeparator) {
      if (!kCard) ++units;
    } else {
      break;
    }
  }
  look.decided = true;
  if (kCard) {
    look.units = std::min<std::size_t>(units, 16);
    look.mayPass = look.units >= 14;
  } else {
    look.units = units;
    look.mayPass = digits >= 10;
  }
  return look;
}

template <bool kCard>
WindowLook LookSjis(std::string_view bytes, std::size_t pos) {
  if (pos >= bytes.size() || !Get().asciiLooks) return {};
  const std::string_view w = bytes.substr(pos, 30);
  return Look<kCard>(
      w.size(), [w](std::size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(w[i])); },
      [](unsigned) { return true; });
}

template <bool kCard>
WindowLook LookUtf16(std::string_view bytes, std::size_t pos, std::size_t n) {
  if (pos >= bytes.size() || !Get().asciiLooks) return {};
  const std::string_view w = bytes.substr(pos, n);
  auto unit = [w](std::size_t i) {
    return static_cast<unsigned>(static_cast<uint8_t>(w[2 * i]) |
                                 (static_cast<uint8_t>(w[2 * i + 1]) << 8));
  };
  // A non-ASCII code unit ends the candidate unless code page 932 holds it as
  // a character of the classes (then the usual path decides).
  auto ends = [](unsigned c) {
    const uint16_t v = SjisCode(static_cast<char16_t>(c));
    return !(v == 40 || v == 41 || v == 45 || (v >= 48 && v <= 57)) &&
           !IsCardSeparator(c);
  };
  return Look<kCard>(w.size() / 2, unit, ends);
}

}  // namespace

WindowLook LookSjisTel(std::string_view bytes, std::size_t pos) { return LookSjis<false>(bytes, pos); }
WindowLook LookSjisCard(std::string_view bytes, std::size_t pos) { return LookSjis<true>(bytes, pos); }
WindowLook LookUtf16Tel(std::string_view bytes, std::size_t pos) { return LookUtf16<false>(bytes, pos, 30); }
WindowLook LookUtf16Card(std::string_view bytes, std::size_t pos) { return LookUtf16<true>(bytes, pos, 60); }

bool SjisMailRightMayPass(std::string_view bytes, std::size_t pos) {
  if (pos >= bytes.size() || bytes[pos] != '@' || !Get().asciiLooks) return true;
  const std::string_view w = bytes.substr(pos, 30);
  for (std::size_t i = 1; i < w.size(); ++i) {
    const unsigned c = static_cast<uint8_t>(w[i]);
    if (c == '.') return true;
    if (!IsMailByte(c)) return false;
  }
  return false;
}

bool Utf16MailRightMayPass(std::string_view bytes, std::size_t pos) {
  if (pos + 1 >= bytes.size() || bytes[pos] != '@' || bytes[pos + 1] != '\0' ||
      !Get().asciiLooks) {
    return true;
  }
  const std::string_view w = bytes.substr(pos, 30);
  for (std::size_t i = 1; i < w.size() / 2; ++i) {
    const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(w[2 * i]) |
                                             (static_cast<uint8_t>(w[2 * i + 1]) << 8));
    if (c == u'.') return true;
    if ((CharClass(c) & kMailChar) == 0) return false;
  }
  return false;
}

namespace {

bool IsMailUnit(char16_t c) { return (CharClass(c) & kMailChar) != 0; }

// Appends the trailing run of address characters of units[0, n) once trailing
// spaces are trimmed (spaces are not address characters, so the run holds none).
template <class Unit>
void AppendTrailingMailRun(std::u16string& out, std::size_t n, Unit&& unit) {
  std::size_t e = n;
  while (e > 0 && IsSpace(unit(e - 1))) --e;
  std::size_t i = e;
  while (i > 0 && IsMailUnit(unit(i - 1))) --i;
  for (std::size_t k = i; k < e; ++k) out.push_back(unit(k));
}

// Appends the leading run of address characters of units[0, n) once leading
// spaces are trimmed.
template <class Unit>
void AppendLeadingMailRun(std::u16string& out, std::size_t n, Unit&& unit) {
  std::size_t b = 0;
  while (b < n && IsSpace(unit(b))) ++b;
  for (std::size_t k = b; k < n && IsMailUnit(unit(k)); ++k) out.push_back(unit(k));
}

}  // namespace

std::u16string FastSjisMailCandidate(std::string_view bytes, std::size_t start, std::size_t n,
                                     std::size_t at) {
  const Tables& t = Get();
  if (!t.usable || !t.asciiLooks || start >= bytes.size() || at >= bytes.size() || bytes[at] != '@') {
    return GetMailPart(FastSjisWindow(bytes, start, n), 2) +
           GetMailPart(FastSjisMailRightCut(bytes, at, 30), 1);
  }
  thread_local std::u16string left;
  left.clear();
  DecodeSjis(t, bytes.substr(start, n), left, [](const std::u16string&, std::size_t) { return false; });
  std::u16string cand;
  AppendTrailingMailRun(cand, left.size(), [](std::size_t i) { return left[i]; });
  // From the "@" on: ASCII address bytes stand for themselves, and anything else
  // (asciiLooks) ends the run.
  const std::string_view w = bytes.substr(at, 30);
  for (std::size_t i = 0; i < w.size() && IsMailByte(static_cast<uint8_t>(w[i])); ++i) {
    cand.push_back(static_cast<char16_t>(static_cast<uint8_t>(w[i])));
  }
  return cand;
}

std::u16string FastUtf16MailCandidate(std::string_view bytes, std::size_t start, std::size_t n,
                                      std::size_t at) {
  std::u16string cand;
  if (start < bytes.size()) {
    const std::string_view w = bytes.substr(start, n);
    AppendTrailingMailRun(cand, w.size() / 2, [w](std::size_t i) {
      return static_cast<char16_t>(static_cast<uint8_t>(w[2 * i]) | (static_cast<uint8_t>(w[2 * i + 1]) << 8));
    });
  }
  if (at < bytes.size()) {
    const std::string_view w = bytes.substr(at, 30);
    AppendLeadingMailRun(cand, w.size() / 2, [w](std::size_t i) {
      return static_cast<char16_t>(static_cast<uint8_t>(w[2 * i]) | (static_cast<uint8_t>(w[2 * i + 1]) << 8));
    });
  }
  return cand;
}

std::u16string FastSjisTelCut(std::string_view bytes, std::size_t pos, std::size_t n) {
  // The telephone window ends at its first character after the first one that
  // is not a digit, a hyphen or a parenthesis.
  return SjisWindowCut(bytes, pos, n, [](char16_t c, std::size_t index) {
    return index != 0 && (CharClass(c) & kTelChar) == 0;
  });
}

std::u16string FastSjisCardCut(std::string_view bytes, std::size_t pos, std::size_t n) {
  // The card window drops separators, then ends at its first character after
  // the first one that is not a digit. An ideographic space does not cut here:
  // when only spaces follow it, trimming the whole window would remove it.
  std::size_t kept = 0;
  return SjisWindowCut(bytes, pos, n, [&kept](char16_t c, std::size_t) {
    if (c == u'-' || c == u'_' || c == u'*' || c == u' ') return false;
    if (kept++ == 0) return false;
    return (CharClass(c) & kDigitChar) == 0 && c != u'\u3000';
  });
}

std::u16string FastSjisMailRightCut(std::string_view bytes, std::size_t pos, std::size_t n) {
  // The right part of an address is the leading run of address characters.
  return SjisWindowCut(bytes, pos, n, [](char16_t c, std::size_t) {
    return (CharClass(c) & kMailChar) == 0;
  });
}

namespace {

// Decodes straight into a buffer of the largest size the text can take: every
// input byte gives at most two output bytes (a four-byte sequence gives four).
std::string DecodeUtf8(std::string_view block) {
  std::string out(block.size() * 2, '\0');
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  auto put = [&o](uint32_t u) {
    *o++ = static_cast<uint8_t>(u & 0xFF);
    *o++ = static_cast<uint8_t>(u >> 8);
  };
  const auto* s = reinterpret_cast<const uint8_t*>(block.data());
  const std::size_t n = block.size();
  std::size_t i = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      *o++ = b;
      *o++ = 0;
      ++i;
      continue;
    }
    int len = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      put(0xFFFD);
      ++i;
      continue;
    }
    uint32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 1; k < len; ++k, ++j) {
      const uint8_t c = j < n ? s[j] : 0;
      const bool ok = j < n && (k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF));
      if (!ok) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!complete) {
      put(0xFFFD);  // the maximal subpart i..j-1 as one replacement
      i = j;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
    i = j;
  }
  out.resize(static_cast<std::size_t>(o - reinterpret_cast<uint8_t*>(out.data())));
  return out;
}

// ISO-2022-JP in its initial state: the UTF-16LE answer for each byte alone, and
// whether that answer holds for the byte anywhere in a block without escapes.
struct JisTable {
  std::array<std::string, 256> alone;
  std::array<bool, 256> simple{};
};

const JisTable& Jis() {
  static const std::unique_ptr<JisTable> table = [] {
    auto t = std::make_unique<JisTable>();
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      t->alone[static_cast<std::size_t>(b)] = text::GetCharsetUtf16le(std::string_view(&c, 1), "ISO-2022-JP");
      // Escape, shift-out and shift-in change the state; leave those to the converter.
      t->simple[static_cast<std::size_t>(b)] =
          b != 0x1B && b != 0x0E && b != 0x0F && t->alone[static_cast<std::size_t>(b)].size() == 2;
    }
    return t;
  }();
  return *table;
}

}  // namespace

std::string FastCharsetUtf16le(std::string_view block, const char* charset) {
  const std::string_view name(charset == nullptr ? "" : charset);
  if (block.empty()) return {};
  if (name == "UTF-8") return DecodeUtf8(block);
  if (name == "ISO-2022-JP") {
    // The state tables answer blocks with and without escapes alike.
    std::string out;
    if (FastIso2022JpUtf16le(block, out)) return out;
    const JisTable& t = Jis();
    out.assign(block.size() * 2, '\0');
    char* o = out.data();
    for (char c : block) {
      const uint8_t b = static_cast<uint8_t>(c);
      if (!t.simple[b]) return text::GetCharsetUtf16le(block, charset);
      o[0] = t.alone[b][0];  // a simple byte is one code unit
      o[1] = t.alone[b][1];
      o += 2;
    }
    return out;
  }
  if (name == "EUC-JP") {
    std::string out;
    if (FastEucJpUtf16le(block, out)) return out;
  }
  return text::GetCharsetUtf16le(block, charset);
}

std::u16string FastSjisWindow(std::string_view bytes, std::size_t pos, std::size_t n) {
  if (pos >= bytes.size()) return {};
  return Trim(FastFromSjisBytes(bytes.substr(pos, n)));
}

}  // namespace kensora::detect
