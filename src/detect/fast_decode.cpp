#include "detect/fast_decode.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
//   LeadOut(l, t) what it answers for l alone in that case
// The texts of split pairs are few and mostly the same ("?" or the lead byte's
// own text), so each pair holds the index of its text in a short list of them.
struct Tables {
  static constexpr char16_t kSplit = 0xFFFF;
  std::array<std::u16string, 256> alone;
  std::array<bool, 256> lead{};
  std::vector<char16_t> pair;     // 256 * 256
  std::vector<uint8_t> leadOutId;  // 256 * 256, an index into outs, 0 (no text) unless split
  std::vector<std::u16string> outs{std::u16string()};
  bool usable = true;
  // ASCII bytes are single characters standing for themselves, and nothing a
  // non-ASCII byte starts decodes to a character of the classes the window
  // looks test (see AsciiClass): the looks may then read the bytes directly.
  bool asciiLooks = false;
  std::size_t maxUnits = 0;  // the most characters one step gives

  std::u16string_view LeadOut(std::size_t k) const { return outs[leadOutId[k]]; }
  // The index of `s` in outs, added if new; false when the list is full.
  bool Intern(std::u16string_view s, uint8_t& id) {
    for (std::size_t i = 0; i < outs.size(); ++i) {
      if (outs[i] == s) {
        id = static_cast<uint8_t>(i);
        return true;
      }
    }
    if (outs.size() == 256) return false;
    id = static_cast<uint8_t>(outs.size());
    outs.emplace_back(s);
    return true;
  }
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
  std::vector<bool> cleanOut;
  for (const std::u16string& s : t.outs) cleanOut.push_back(clean(s));
  for (int l = 0x80; l < 256; ++l) {
    if (!clean(t.alone[static_cast<std::size_t>(l)])) return false;
    if (!t.lead[static_cast<std::size_t>(l)]) continue;
    for (int r = 0; r < 256; ++r) {
      const std::size_t k = static_cast<std::size_t>(l * 256 + r);
      if (t.pair[k] != Tables::kSplit ? AsciiClass(t.pair[k]) : !cleanOut[t.leadOutId[k]]) return false;
    }
  }
  return true;
}

// Decodes the 256 pairs of one first byte in a single converter call: each pair
// is followed by a line feed, which is no second byte of any pair, so every pair
// is decoded as if it ended the input; the offsets tell which pair each character
// came from. Gives what FromSjisBytes gives for each pair, or false (the caller
// then decodes pair by pair) when the converter cannot be used this way.
class PairDecoder {
 public:
  PairDecoder() {
    UErrorCode status = U_ZERO_ERROR;
    cnv_.reset(ucnv_open("cp932", &status));
    if (U_FAILURE(status)) {
      cnv_.reset();
      return;
    }
    // The substitution FromSjisBytes's converter is given: it also decides
    // which mark a damaged byte gets.
    ucnv_setSubstChars(cnv_.get(), "?", 1, &status);
    static const UChar q[] = {u'?'};
    ucnv_setSubstString(cnv_.get(), q, 1, &status);
    if (U_FAILURE(status)) {
      cnv_.reset();
      return;
    }
    ucnv_getStarters(cnv_.get(), starters_, &status);
    known_ = U_SUCCESS(status);
  }

  // Whether byte l may start a two-byte character (every byte when unknown).
  bool Starter(uint8_t l) const { return !known_ || starters_[l] != 0; }

  // The answer for pair r is text[begin[r], begin[r + 1]).
  struct Answers {
    UChar text[256 * 3 * 2];
    std::array<uint16_t, 257> begin;
    std::u16string_view operator[](std::size_t r) const {
      return std::u16string_view(text + begin[r], static_cast<std::size_t>(begin[r + 1] - begin[r]));
    }
  };

  bool Decode(uint8_t l, std::u16string_view lineFeed, Answers& out) {
    if (!cnv_ || lineFeed != u"\n") return false;
    char in[256 * 3];
    for (int r = 0; r < 256; ++r) {
      in[3 * r] = static_cast<char>(l);
      in[3 * r + 1] = static_cast<char>(r);
      in[3 * r + 2] = '\n';
    }
    UChar units[256 * 3 * 2];
    int32_t offsets[256 * 3 * 2];
    UChar* target = units;
    const char* source = in;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetToUnicode(cnv_.get());
    ucnv_toUnicode(cnv_.get(), &target, units + std::size(units), &source, in + sizeof in, offsets,
                   true, &status);
    if (U_FAILURE(status) || source != in + sizeof in) return false;
    // The characters of the pairs come in order, each pair's closed by its line
    // feed: copied without the line feeds, each pair's start noted.
    std::size_t r = 0, n = 0;
    out.begin[0] = 0;
    for (std::ptrdiff_t i = 0; i < target - units; ++i) {
      if (offsets[i] < 0 || offsets[i] >= static_cast<int32_t>(sizeof in)) return false;
      if (static_cast<std::size_t>(offsets[i] / 3) != r) return false;  // out of order or no line feed
      // Undecodable bytes come as U+FFFD, which FromSjisBytes gives as "?".
      const char16_t c = units[i] == 0xFFFD ? u'?' : static_cast<char16_t>(units[i]);
      if (offsets[i] % 3 != 2) {
        out.text[n++] = c;
      } else {
        if (c != u'\n') return false;
        out.begin[++r] = static_cast<uint16_t>(n);
      }
    }
    return r == 256;
  }

 private:
  struct Closer {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  std::unique_ptr<UConverter, Closer> cnv_;
  UBool starters_[256] = {};
  bool known_ = false;
};

// The 256 pairs of a first byte decoded one converter call each (when the
// batched call cannot be used).
bool DecodePairsOneByOne(uint8_t l, PairDecoder::Answers& out) {
  std::size_t n = 0;
  out.begin[0] = 0;
  for (int r = 0; r < 256; ++r) {
    const char two[2] = {static_cast<char>(l), static_cast<char>(r)};
    const std::u16string both = FromSjisBytes(std::string_view(two, 2));
    if (n + both.size() > std::size(out.text)) return false;
    std::copy(both.begin(), both.end(), out.text + n);
    n += both.size();
    out.begin[static_cast<std::size_t>(r) + 1] = static_cast<uint16_t>(n);
  }
  return true;
}

const Tables& Get() {
  static const std::unique_ptr<Tables> tables = [] {
    auto t = std::make_unique<Tables>();
    t->pair.assign(256 * 256, Tables::kSplit);
    t->leadOutId.assign(256 * 256, 0);
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      t->alone[static_cast<std::size_t>(b)] = FromSjisBytes(std::string_view(&c, 1));
    }
    PairDecoder pairs;
    auto answers = std::make_unique<PairDecoder::Answers>();
    std::array<std::u16string_view, 256> splitOut;
    for (int l = 0; l < 256 && t->usable; ++l) {
      const std::size_t lb = static_cast<std::size_t>(l);
      const std::u16string_view first = t->alone[lb];
      // A byte that starts no character of two answers its own text before
      // whatever follows: nothing to learn.
      if (!pairs.Starter(static_cast<uint8_t>(l))) continue;
      if (!pairs.Decode(static_cast<uint8_t>(l), t->alone[0x0A], *answers) &&
          !DecodePairsOneByOne(static_cast<uint8_t>(l), *answers)) {
        t->usable = false;
        break;
      }
      for (std::size_t r = 0; r < 256; ++r) {
        const std::u16string_view both = (*answers)[r];
        const std::u16string_view rest = t->alone[r];
        const bool apart = both.size() == first.size() + rest.size() && both.starts_with(first) &&
                           both.ends_with(rest);
        splitOut[r] = {};
        if (both.size() == 1 && !apart) {
          t->pair[lb * 256 + r] = both[0];
          t->lead[lb] = true;
        } else if (both.ends_with(rest)) {
          splitOut[r] = both.substr(0, both.size() - rest.size());
        } else {
          t->usable = false;  // an answer the tables cannot hold: use the converter
        }
      }
      // A byte that starts no pair must answer its own text before any byte.
      // Only a lead byte's split pairs keep their texts; these are few.
      uint8_t last = 0;
      for (std::size_t r = 0; r < 256 && t->usable; ++r) {
        if (!t->lead[lb]) {
          if (splitOut[r] != first) t->usable = false;
        } else if (t->pair[lb * 256 + r] == Tables::kSplit) {
          if (t->outs[last] != splitOut[r] && !t->Intern(splitOut[r], last)) t->usable = false;
          t->leadOutId[lb * 256 + r] = last;
        }
      }
    }
    if (!t->usable) return t;
    t->asciiLooks = LooksHold(*t);
    for (const std::u16string& a : t->alone) t->maxUnits = std::max(t->maxUnits, a.size());
    for (const std::u16string& a : t->outs) t->maxUnits = std::max(t->maxUnits, a.size());
    return t;
  }();
  return *tables;
}

}  // namespace

void PrepareSjisTables() { Get(); }

namespace {

// The common steps of the window cuts in one lookup each: for an ASCII byte
// (ascii[b]) and for a byte pair (pair[l * 256 + t]), the one character it
// decodes to with the classes the cuts test and whether code page 932 holds
// that character in two bytes; kOther where the step is not one character
// of one ASCII byte or of a whole pair (the cut then takes the general step).
// Only for tables with asciiLooks.
struct StepTables {
  static constexpr uint32_t kEndsAddressBit = 1u << 16, kEndsNameBit = 1u << 17, kTwoBytes = 1u << 18,
                            kOther = 1u << 19;
  std::array<uint32_t, 128> ascii{};
  std::vector<uint32_t> pair;  // 256 * 256
  static char16_t Char(uint32_t e) { return static_cast<char16_t>(e); }
  static std::size_t Length(uint32_t e) { return (e & kTwoBytes) != 0 ? 2 : 1; }
};

const StepTables& Steps() {
  static const std::unique_ptr<StepTables> steps = [] {
    const Tables& t = Get();
    const uint16_t* const codes = SjisCodeTable();
    const uint8_t* const classes = CharClassTable();
    auto entry = [&](char16_t c) {
      return static_cast<uint32_t>(c) | ((classes[c] & kEndsAddress) != 0 ? StepTables::kEndsAddressBit : 0) |
             ((classes[c] & kEndsName) != 0 ? StepTables::kEndsNameBit : 0) |
             (codes[c] > 0xFF ? StepTables::kTwoBytes : 0);
    };
    auto s = std::make_unique<StepTables>();
    for (std::size_t b = 0; b < 128; ++b) {
      s->ascii[b] = t.alone[b].size() == 1 && !t.lead[b] ? entry(t.alone[b][0]) : StepTables::kOther;
    }
    s->pair.assign(256 * 256, StepTables::kOther);
    for (std::size_t k = 0; k < s->pair.size(); ++k) {
      if (t.lead[k >> 8] && t.pair[k] != Tables::kSplit) s->pair[k] = entry(t.pair[k]);
    }
    return s;
  }();
  return *steps;
}

// What the window cuts read, fetched once.
struct CutTables {
  const Tables& t;
  const StepTables& steps;
  const uint16_t* codes;
  const uint8_t* classes;
  // The cuts below may be used (else the general cut serves).
  bool usable;
};

const CutTables& Cuts() {
  static const CutTables cuts{Get(), Steps(), SjisCodeTable(), CharClassTable(),
                              Get().usable && Get().asciiLooks && Get().maxUnits <= 2};
  return cuts;
}

bool IsTrimSpace(char16_t c) { return c == u' ' || c == u'\u3000'; }

// The window of the bytes `w` past its leading spaces, decoded up to its first
// character after the first one of class `kEnds` (`kEndsBit` in the step
// tables), which it does not hold; `length` receives its code page 932 length.
// Kept in `buffer`, which only grows.
template <uint8_t kEnds, uint32_t kEndsBit>
std::u16string_view CutBefore(const CutTables& c, std::string_view w, std::u16string& buffer,
                              std::size_t& length) {
  const std::size_t size = w.size();
  if (buffer.size() < 2 * size) buffer.resize(2 * size);
  const auto* const u = reinterpret_cast<const uint8_t*>(w.data());
  const uint32_t* const ascii = c.steps.ascii.data();
  const uint32_t* const pairs = c.steps.pair.data();
  char16_t* const begin = buffer.data();
  char16_t* o = begin;
  std::size_t kept = 0;  // the code page 932 length
  bool started = false;
  // A step that may give several characters, or a lone byte: false when the
  // window ends in it.
  auto general = [&](std::size_t& i) {
    const Tables& t = c.t;
    const uint8_t b = u[i];
    std::u16string_view s;
    if (t.lead[b] && i + 1 < size) {
      const std::size_t k = static_cast<std::size_t>(b) * 256 + u[i + 1];
      if (t.pair[k] != Tables::kSplit) {
        s = std::u16string_view(t.pair.data() + k, 1);
        i += 2;
      } else {
        s = t.LeadOut(k);
        i += 1;
      }
    } else {
      s = t.alone[b];
      i += 1;
    }
    for (const char16_t ch : s) {
      if (!started) {
        if (IsTrimSpace(ch)) continue;
        started = true;
      } else if ((c.classes[ch] & kEnds) != 0) {
        return false;
      }
      *o++ = ch;
      kept += c.codes[ch] > 0xFF ? 2 : 1;
    }
    return true;
  };
  // The step of the byte at i from the tables: one character, or kOther.
  auto lookup = [&](std::size_t i, std::size_t& advance) {
    const uint8_t b = u[i];
    if (b < 0x80) {
      advance = 1;
      return ascii[b];
    }
    advance = 2;
    return i + 1 < size ? pairs[static_cast<std::size_t>(b) * 256 + u[i + 1]] : StepTables::kOther;
  };
  auto done = [&] {
    length = kept;
    return std::u16string_view(begin, static_cast<std::size_t>(o - begin));
  };
  std::size_t i = 0;
  // The leading spaces, then the first character, which never ends the window.
  while (i < size && !started) {
    std::size_t advance;
    const uint32_t e = lookup(i, advance);
    if ((e & StepTables::kOther) != 0) {
      if (!general(i)) return done();
      continue;
    }
    i += advance;
    if (IsTrimSpace(StepTables::Char(e))) continue;
    started = true;
    *o++ = StepTables::Char(e);
    kept += StepTables::Length(e);
  }
  while (i < size) {
    // ASCII bytes and whole pairs, the usual steps: one lookup each.
    std::size_t advance;
    const uint32_t e = lookup(i, advance);
    if ((e & StepTables::kOther) != 0) [[unlikely]] {
      if (!general(i)) return done();
      continue;
    }
    if ((e & kEndsBit) != 0) break;
    *o++ = StepTables::Char(e);
    kept += StepTables::Length(e);
    i += advance;
  }
  return done();
}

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
        out += t.LeadOut(k);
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


// The start of the trimmed window of `n` bytes from `pos`, cut after the first
// character (past the leading spaces) for which `ends(c, index)` holds; `index`
// counts from the first character that is not a leading space.
template <class Ends>
void SjisWindowCut(std::string_view bytes, std::size_t pos, std::size_t n, Ends&& ends,
                   std::u16string& out) {
  out.clear();
  if (pos >= bytes.size()) return;
  const Tables& t = Get();
  if (!t.usable) {
    out = Trim(FromSjisBytes(bytes.substr(pos, n)));
    return;
  }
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
  // Trimmed in place.
  std::size_t e = out.size();
  while (e > lead && IsTrimSpace(out[e - 1])) --e;
  out.resize(e);
  if (lead > 0) out.erase(0, lead);
}

template <class Ends>
std::u16string SjisWindowCut(std::string_view bytes, std::size_t pos, std::size_t n, Ends&& ends) {
  std::u16string out;
  SjisWindowCut(bytes, pos, n, std::forward<Ends>(ends), out);
  return out;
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

std::u16string_view FastSjisAddressWindow(std::string_view bytes, std::size_t pos, std::size_t n,
                                          std::u16string& buffer, std::size_t& sjisBytes) {
  const CutTables& c = Cuts();
  if (pos >= bytes.size() || !c.usable) {
    // The general cut: the window starts at the first character and ends at the first
    // ending character after it.
    SjisWindowCut(
        bytes, pos, n,
        [](char16_t ch, std::size_t index) { return index != 0 && (CharClass(ch) & kEndsAddress) != 0; },
        buffer);
    const std::u16string_view window = GetAddressWindowView(buffer);
    sjisBytes = SjisLength(window);
    return window;
  }
  // The cut stops before the ending character (the window never holds it);
  // the window's finishing trims only its end, whose length is then taken off.
  std::size_t length = 0;
  const std::u16string_view all =
      CutBefore<kEndsAddress, StepTables::kEndsAddressBit>(c, bytes.substr(pos, n), buffer, length);
  const std::u16string_view window = FinishAddressWindow(all);
  for (const char16_t ch : all.substr(window.size())) length -= c.codes[ch] > 0xFF ? 2 : 1;
  sjisBytes = length;
  return window;
}

namespace {

bool IsAsciiDigit(unsigned c) { return c >= '0' && c <= '9'; }
bool IsCardSeparator(unsigned c) { return c == '-' || c == '_' || c == '*' || c == ' '; }
// The ASCII bytes of mail address characters, looked up (every byte of every
// candidate is asked).
constexpr std::array<bool, 256> kMailBytes = [] {
  std::array<bool, 256> t{};
  for (unsigned c = 0; c < 0x80; ++c) {
    t[c] = c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= '@' && c <= 'Z') ||
           c == '_' || (c >= 'a' && c <= 'z');
  }
  return t;
}();
inline bool IsMailByte(unsigned c) { return kMailBytes[c & 0xFF]; }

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

// A non-ASCII code unit ends the candidate unless code page 932 holds it as
// a character of the classes (then the usual path decides).
inline bool UnitEndsLook(unsigned c) {
  const uint16_t v = SjisCode(static_cast<char16_t>(c));
  return !(v == 40 || v == 41 || v == 45 || (v >= 48 && v <= 57)) && !IsCardSeparator(c);
}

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
  return Look<kCard>(w.size() / 2, unit, UnitEndsLook);
}

// The telephone look and, when it decides, the check of the candidate in the
// same walk: the look's units and digits, and as FastTelCheckAscii reads the
// candidate, its digits up to the first "--" or the third hyphen, the hyphens
// before that end and whether a separator is among them.
template <class At, class NonAsciiEnds>
TelVerdict TelLookCheck(std::size_t count, At&& at, NonAsciiEnds&& nonAsciiEnds, int telNoOnlyExc,
                        int telFreeExc, std::size_t& units, std::size_t& cut) {
  if (count == 0 || !IsAsciiDigit(at(0))) return TelVerdict::kUndecided;
  char digits[12];
  digits[0] = static_cast<char>(at(0));
  std::size_t n = 1, digitCount = 1, kept = 1, hyphens = 0, end = 0;
  bool ended = false, separator = false;
  for (std::size_t i = 1; i < count; ++i) {
    const unsigned c = at(i);
    if (c >= 0x80) {
      if (!nonAsciiEnds(c)) return TelVerdict::kUndecided;
      break;
    }
    const uint8_t k = kLookClass[c];
    if (k & kLookDigit) {
      ++digitCount;
      if (!ended) {
        if (kept < sizeof digits) digits[kept] = static_cast<char>(c);
        ++kept;
      }
    } else if (!(k & kLookTelSep)) {
      break;
    } else if (!ended) {
      // A hyphen followed by one ends the candidate (never its first
      // character here), as does the third hyphen; others are separators.
      if (c == '-' && ((i + 1 < count && at(i + 1) == '-') || ++hyphens == 3)) {
        ended = true;
        end = i;
      } else {
        separator = true;
      }
    }
    ++n;
  }
  units = n;
  if (digitCount < 10 || hyphens == 1) return TelVerdict::kReject;
  cut = ended ? end : n;
  if (kept > sizeof digits) return TelVerdict::kReject;
  if (telNoOnlyExc == 1 && !separator) return TelVerdict::kReject;
  return TelDigitsPass(std::string_view(digits, kept), telFreeExc) ? TelVerdict::kPass : TelVerdict::kReject;
}

}  // namespace

namespace {

#if defined(__SSE2__)
// The looks over a whole window at once: bit i of each mask tells the class of
// the window's character i (only ASCII characters are digits or separators).
struct LookMasks {
  uint32_t digit = 0, telSep = 0, cardSep = 0, hyphen = 0, ascii = 0;
};

// Which masks a look needs.
constexpr unsigned kTelMasks = 1, kCardMasks = 2, kAsciiMask = 4;

// The classes of 16 bytes (those with the high bit set are not ASCII).
template <unsigned kWhat>
inline void ClassifyBytes(__m128i v, unsigned shift, LookMasks& m) {
  const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t);
  const __m128i hyphen = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
  m.digit |= static_cast<uint32_t>(_mm_movemask_epi8(digit)) << shift;
  if constexpr ((kWhat & kTelMasks) != 0) {
    const __m128i paren =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('(')), _mm_cmpeq_epi8(v, _mm_set1_epi8(')')));
    m.hyphen |= static_cast<uint32_t>(_mm_movemask_epi8(hyphen)) << shift;
    m.telSep |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(hyphen, paren))) << shift;
  }
  if constexpr ((kWhat & kCardMasks) != 0) {
    const __m128i card = _mm_or_si128(_mm_or_si128(hyphen, _mm_cmpeq_epi8(v, _mm_set1_epi8('_'))),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('*')),
                                                   _mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    m.cardSep |= static_cast<uint32_t>(_mm_movemask_epi8(card)) << shift;
  }
  if constexpr ((kWhat & kAsciiMask) != 0) {
    m.ascii |= static_cast<uint32_t>(~_mm_movemask_epi8(v) & 0xFFFF) << shift;
  }
}

// True when the first 16 characters all continue the look's candidate, so
// that the next 16 must be classified too.
template <unsigned kWhat>
inline bool RunsOn(const LookMasks& m) {
  const uint32_t run = m.digit | ((kWhat & kCardMasks) != 0 ? m.cardSep : m.telSep);
  return (run & 0xFFFF) == 0xFFFF;
}

// The first 32 bytes at p (the second 16 only when the first all continue
// the candidate; otherwise they read as ending it).
template <unsigned kWhat>
inline LookMasks SjisMasks(const char* p) {
  LookMasks m;
  ClassifyBytes<kWhat>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 0, m);
  if (RunsOn<kWhat>(m)) ClassifyBytes<kWhat>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), 16, m);
  return m;
}

// 16 UTF-16LE code units at p as bytes: an ASCII unit as itself, any other
// as a byte with the high bit set (0x80 or above), which is no class.
inline __m128i Utf16Bytes(const char* p) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  // Unsigned saturation keeps units below 0x100 and makes those up to 0x7FFF
  // 0xFF, but those from 0x8000 0; signed saturation makes these 0x80.
  return _mm_or_si128(_mm_packus_epi16(a, b),
                      _mm_and_si128(_mm_packs_epi16(a, b), _mm_set1_epi8(static_cast<char>(0x80))));
}

// The first `units` (16 or 32) UTF-16LE code units at p, as SjisMasks.
template <unsigned kWhat>
inline LookMasks Utf16Masks(const char* p, std::size_t units) {
  LookMasks m;
  ClassifyBytes<kWhat | kAsciiMask>(Utf16Bytes(p), 0, m);
  if (units > 16 && RunsOn<kWhat>(m)) ClassifyBytes<kWhat | kAsciiMask>(Utf16Bytes(p + 32), 16, m);
  return m;
}

// Set bits of a mask, without the library call the baseline instruction set
// makes of std::popcount.
inline int Bits(uint32_t x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0Fu;
  return static_cast<int>((x * 0x01010101u) >> 24);
}

// The index of the first character of the window of `count` characters (1 to
// 31) that is in none of the classes `kept`, or `count`.
inline unsigned FirstOther(uint32_t kept, std::size_t count) {
  const uint32_t window = (uint32_t{1} << count) - 1;
  return static_cast<unsigned>(std::countr_zero((~kept & window) | (uint32_t{1} << count)));
}

// Look<kCard> from the masks of a window of `count` characters; `at(i)` reads
// character i (only the one that ends the candidate, when it is not ASCII).
template <bool kCard, class At, class NonAsciiEnds>
WindowLook MaskLook(const LookMasks& m, std::size_t count, At&& at, NonAsciiEnds&& nonAsciiEnds) {
  WindowLook look;
  if ((m.digit & 1) == 0) return look;
  const unsigned end = FirstOther(m.digit | (kCard ? m.cardSep : m.telSep), count);
  if (end < count && (m.ascii >> end & 1) == 0 && !nonAsciiEnds(at(end))) return look;
  const uint32_t before = (uint32_t{1} << end) - 1;
  const std::size_t digits = static_cast<std::size_t>(Bits(m.digit & before));
  look.decided = true;
  if (kCard) {
    look.units = std::min<std::size_t>(digits, 16);
    look.mayPass = look.units >= 14;
  } else {
    look.units = end;
    look.mayPass = digits >= 10;
  }
  return look;
}

// TelLookCheck from the masks of a window of `count` characters (1 to 31).
template <class At, class NonAsciiEnds>
TelVerdict MaskTelLookCheck(const LookMasks& m, std::size_t count, At&& at, NonAsciiEnds&& nonAsciiEnds,
                            int telNoOnlyExc, int telFreeExc, std::size_t& units, std::size_t& cut) {
  if ((m.digit & 1) == 0) return TelVerdict::kUndecided;
  const unsigned n = FirstOther(m.digit | m.telSep, count);
  if (n < count && (m.ascii >> n & 1) == 0 && !nonAsciiEnds(at(n))) return TelVerdict::kUndecided;
  units = n;
  const uint32_t before = (uint32_t{1} << n) - 1;
  if (Bits(m.digit & before) < 10) return TelVerdict::kReject;
  // The candidate ends at its first hyphen followed by one, or at its third
  // hyphen; every hyphen before that end is followed by none.
  const uint32_t hyphens = m.hyphen & before;
  const uint32_t doubled = hyphens & ((m.hyphen & ((uint32_t{1} << count) - 1)) >> 1);
  const unsigned firstDoubled = doubled != 0 ? static_cast<unsigned>(std::countr_zero(doubled)) : 32;
  const uint32_t single = firstDoubled < 32 ? hyphens & ((uint32_t{1} << firstDoubled) - 1) : hyphens;
  unsigned end = n;
  int singles = Bits(single);
  if (singles >= 3) {
    const uint32_t fromSecond = single & (single - 1);
    end = static_cast<unsigned>(std::countr_zero(fromSecond & (fromSecond - 1)));
    singles = 3;
  } else if (firstDoubled < 32) {
    end = firstDoubled;
  }
  if (singles == 1) return TelVerdict::kReject;
  cut = end;
  const uint32_t kept = (uint32_t{1} << end) - 1;
  uint32_t digitBits = m.digit & kept;
  if (Bits(digitBits) > 12) return TelVerdict::kReject;
  if (telNoOnlyExc == 1 && (m.telSep & kept) == 0) return TelVerdict::kReject;
  char digits[12];
  std::size_t k = 0;
  for (; digitBits != 0; digitBits &= digitBits - 1) {
    digits[k++] = static_cast<char>(at(static_cast<std::size_t>(std::countr_zero(digitBits))));
  }
  return TelDigitsPass(std::string_view(digits, k), telFreeExc) ? TelVerdict::kPass : TelVerdict::kReject;
}
#endif

inline unsigned SjisAt(std::string_view w, std::size_t i) { return static_cast<uint8_t>(w[i]); }
inline unsigned Utf16At(std::string_view w, std::size_t i) {
  return static_cast<unsigned>(static_cast<uint8_t>(w[2 * i]) | (static_cast<uint8_t>(w[2 * i + 1]) << 8));
}

}  // namespace

// Each look reads its whole window in a few vector steps where the block holds
// the bytes those steps load, character by character otherwise.
WindowLook LookSjisTel(std::string_view bytes, std::size_t pos) { return LookSjis<false>(bytes, pos); }
WindowLook LookSjisCard(std::string_view bytes, std::size_t pos) {
#if defined(__SSE2__)
  if (pos < bytes.size() && bytes.size() - pos >= 32 && Get().asciiLooks) {
    const std::string_view w = bytes.substr(pos);
    return MaskLook<true>(SjisMasks<kCardMasks>(w.data()), 30, [w](std::size_t i) { return SjisAt(w, i); },
                          [](unsigned) { return true; });
  }
#endif
  return LookSjis<true>(bytes, pos);
}
WindowLook LookUtf16Tel(std::string_view bytes, std::size_t pos) { return LookUtf16<false>(bytes, pos, 30); }
WindowLook LookUtf16Card(std::string_view bytes, std::size_t pos) {
#if defined(__SSE2__)
  if (pos < bytes.size() && bytes.size() - pos >= 64 && Get().asciiLooks) {
    const std::string_view w = bytes.substr(pos);
    return MaskLook<true>(Utf16Masks<kCardMasks>(w.data(), 32), 30, [w](std::size_t i) { return Utf16At(w, i); },
                          [](unsigned c) { return UnitEndsLook(c); });
  }
#endif
  return LookUtf16<true>(bytes, pos, 60);
}

void LookCardDigits(std::string_view bytes, std::size_t pos, bool wide, std::size_t units, std::u16string& out) {
  // The run's characters are ASCII (the look decided), so a UTF-16LE unit's
  // low byte is the character.
  out.clear();
  const std::size_t step = wide ? 2 : 1;
  for (std::size_t i = pos; out.size() < units && i < bytes.size(); i += step) {
    const unsigned c = static_cast<uint8_t>(bytes[i]);
    if (IsAsciiDigit(c)) out.push_back(static_cast<char16_t>(c));
  }
}

TelVerdict FastTelLookCheck(std::string_view bytes, std::size_t pos, bool wide, int telNoOnlyExc,
                            int telFreeExc, std::size_t& units, std::size_t& cut) {
  if (pos >= bytes.size() || !Get().asciiLooks) return TelVerdict::kUndecided;
#if defined(__SSE2__)
  if (bytes.size() - pos >= 32) {
    const std::string_view w = bytes.substr(pos);
    if (!wide) {
      return MaskTelLookCheck(SjisMasks<kTelMasks>(w.data()), 30, [w](std::size_t i) { return SjisAt(w, i); },
                              [](unsigned) { return true; }, telNoOnlyExc, telFreeExc, units, cut);
    }
    return MaskTelLookCheck(Utf16Masks<kTelMasks>(w.data(), 16), 15, [w](std::size_t i) { return Utf16At(w, i); },
                            [](unsigned c) { return UnitEndsLook(c); }, telNoOnlyExc, telFreeExc, units, cut);
  }
#endif
  if (!wide) {
    const std::string_view w = bytes.substr(pos, 30);
    return TelLookCheck(
        w.size(), [w](std::size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(w[i])); },
        [](unsigned) { return true; }, telNoOnlyExc, telFreeExc, units, cut);
  }
  const std::string_view w = bytes.substr(pos, 30);
  auto unit = [w](std::size_t i) {
    return static_cast<unsigned>(static_cast<uint8_t>(w[2 * i]) | (static_cast<uint8_t>(w[2 * i + 1]) << 8));
  };
  return TelLookCheck(w.size() / 2, unit, UnitEndsLook, telNoOnlyExc, telFreeExc, units, cut);
}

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

// The common case of the code page 932 mail candidate, straight from the bytes:
// the window ends at the "@" and the address bytes before it are ASCII. Their
// run starts on a character boundary when the byte before it is ASCII (a
// character or the trail of one) or the window's first byte; what comes before
// it is no address character (asciiLooks), so the run is the left part as it
// stands. True when the candidate is `run` up to the "@" and the run of
// address bytes from it.
bool SjisMailDirect(const Tables& t, std::string_view bytes, std::size_t start, std::size_t n,
                    std::size_t at, std::size_t& run) {
  const auto* u = reinterpret_cast<const uint8_t*>(bytes.data());
  bool direct = start + n == at && at > start && IsMailByte(u[at - 1]);
  run = at;
  if (direct) {
    run = at - 1;
    while (run > start && IsMailByte(u[run - 1])) --run;
    if (run > start && u[run - 1] >= 0x80) {
      // A lead byte before the run may take its first byte as trail: find the
      // characters' boundaries. A byte that is no lead byte ends a character
      // (alone or as a trail) wherever the decoding starts, so the walk from
      // the window's start meets the byte after it: start there.
      std::size_t i = run - 1;
      while (i > start && t.lead[u[i - 1]]) --i;
      while (i < run - 1) {
        i += t.lead[u[i]] && t.pair[static_cast<std::size_t>(u[i]) * 256 + u[i + 1]] != Tables::kSplit ? 2 : 1;
      }
      if (i == run - 1 && t.lead[u[i]] &&
          t.pair[static_cast<std::size_t>(u[i]) * 256 + u[i + 1]] != Tables::kSplit) {
        // The run was that character's trail; when nothing is left of it, the
        // character may be a space to trim: decode as below.
        direct = ++run < at;
      }
    }
  }
  return direct;
}

std::size_t MailRightRun(std::string_view bytes, std::size_t at) {
  const std::string_view r = bytes.substr(at, 30);
  std::size_t right = 0;
  while (right < r.size() && IsMailByte(static_cast<uint8_t>(r[right]))) ++right;
  return right;
}

}  // namespace

bool FastSjisMailSpan(std::string_view bytes, std::size_t start, std::size_t n, std::size_t at,
                      std::size_t& begin, std::size_t& end) {
  const Tables& t = Get();
  if (!t.usable || !t.asciiLooks || start >= bytes.size() || at >= bytes.size() || bytes[at] != '@') {
    return false;
  }
  const std::size_t right = MailRightRun(bytes, at);
  if (!SjisMailDirect(t, bytes, start, n, at, begin)) return false;
  end = at + right;
  return true;
}

void FastSjisMailCandidate(std::string_view bytes, std::size_t start, std::size_t n, std::size_t at,
                           std::u16string& cand) {
  const Tables& t = Get();
  if (!t.usable || !t.asciiLooks || start >= bytes.size() || at >= bytes.size() || bytes[at] != '@') {
    cand = GetMailPart(FastSjisWindow(bytes, start, n), 2) +
           GetMailPart(FastSjisMailRightCut(bytes, at, 30), 1);
    return;
  }
  const std::string_view r = bytes.substr(at, 30);
  const std::size_t right = MailRightRun(bytes, at);
  const auto* u = reinterpret_cast<const uint8_t*>(bytes.data());
  std::size_t run = at;
  const bool direct = SjisMailDirect(t, bytes, start, n, at, run);
  if (direct) {
    cand.resize(at - run + right);
    char16_t* o = cand.data();
    for (std::size_t i = run; i < at; ++i) *o++ = u[i];
    for (std::size_t i = 0; i < right; ++i) *o++ = static_cast<uint8_t>(r[i]);
    return;
  }
  // Otherwise the left window is decoded character by character without being
  // kept: only its last run of address characters is (trailing spaces are
  // trimmed, so a run followed by spaces alone still counts).
  cand.clear();
  bool afterSpace = false;
  auto unit = [&](char16_t u) {
    if (IsMailUnit(u)) {
      if (afterSpace) cand.clear();
      afterSpace = false;
      cand.push_back(u);
    } else if (IsSpace(u)) {
      afterSpace = true;
    } else {
      cand.clear();
      afterSpace = false;
    }
  };
  const std::string_view w = bytes.substr(start, n);
  const std::size_t size = w.size();
  for (std::size_t i = 0; i < size;) {
    const uint8_t b = static_cast<uint8_t>(w[i]);
    if (b < 0x80) {
      // An ASCII byte is one character (asciiLooks); address characters and the
      // space stand for themselves.
      unit(IsMailByte(b) || b == ' ' ? static_cast<char16_t>(b) : t.alone[b][0]);
      ++i;
    } else if (t.lead[b] && i + 1 < size) {
      const std::size_t k = static_cast<std::size_t>(b) * 256 + static_cast<uint8_t>(w[i + 1]);
      const char16_t c = t.pair[k];
      if (c != Tables::kSplit) {
        unit(c);
        i += 2;
      } else {
        for (char16_t u : t.LeadOut(k)) unit(u);
        i += 1;
      }
    } else {
      for (char16_t u : t.alone[b]) unit(u);
      ++i;
    }
  }
  // From the "@" on: ASCII address bytes stand for themselves, and anything else
  // (asciiLooks) ends the run.
  for (std::size_t i = 0; i < right; ++i) cand.push_back(static_cast<uint8_t>(r[i]));
}

void FastUtf16MailCandidate(std::string_view bytes, std::size_t start, std::size_t n, std::size_t at,
                            std::u16string& cand) {
  // The two runs located first, then copied into the candidate in one go.
  auto unitOf = [](std::string_view w) {
    return [w](std::size_t i) {
      return static_cast<char16_t>(static_cast<uint8_t>(w[2 * i]) | (static_cast<uint8_t>(w[2 * i + 1]) << 8));
    };
  };
  std::string_view left, right;
  std::size_t lb = 0, le = 0, rb = 0, re = 0;
  if (start < bytes.size()) {
    left = bytes.substr(start, n);
    const auto unit = unitOf(left);
    le = left.size() / 2;
    while (le > 0 && IsSpace(unit(le - 1))) --le;  // trailing spaces are trimmed
    lb = le;
    while (lb > 0 && IsMailUnit(unit(lb - 1))) --lb;
  }
  if (at < bytes.size()) {
    right = bytes.substr(at, 30);
    const auto unit = unitOf(right);
    const std::size_t units = right.size() / 2;
    while (rb < units && IsSpace(unit(rb))) ++rb;  // leading spaces are trimmed
    re = rb;
    while (re < units && IsMailUnit(unit(re))) ++re;
  }
  cand.resize((le - lb) + (re - rb));
  char16_t* o = cand.data();
  if (le > lb) {
    const auto unit = unitOf(left);
    for (std::size_t k = lb; k < le; ++k) *o++ = unit(k);
  }
  if (re > rb) {
    const auto unit = unitOf(right);
    for (std::size_t k = rb; k < re; ++k) *o++ = unit(k);
  }
}

bool FastUtf16MailAscii(std::string_view bytes, std::size_t start, std::size_t n, std::size_t at,
                        std::string& out) {
  // As FastUtf16MailCandidate: the trailing run of address characters of the
  // left window past its trailing spaces, then the leading run of the right
  // one past its leading spaces. An address character that is not ASCII makes
  // the candidate not ASCII.
  auto unitAt = [&bytes](std::size_t byte) {
    return static_cast<char16_t>(static_cast<uint8_t>(bytes[byte]) | (static_cast<uint8_t>(bytes[byte + 1]) << 8));
  };
  // 1: an ASCII address character, 0: none, -1: an address character that is not ASCII.
  auto kind = [](char16_t c) { return IsMailUnit(c) ? (c < 0x80 ? 1 : -1) : 0; };
  std::size_t lb = 0, le = 0, rb = 0, re = 0;
  if (start < bytes.size()) {
    const std::size_t units = std::min(n, bytes.size() - start) / 2;
    le = units;
    while (le > 0 && IsSpace(unitAt(start + 2 * (le - 1)))) --le;
    lb = le;
    for (int k; lb > 0 && (k = kind(unitAt(start + 2 * (lb - 1)))) != 0; --lb) {
      if (k < 0) return false;
    }
  }
  if (at < bytes.size()) {
    const std::size_t units = std::min<std::size_t>(30, bytes.size() - at) / 2;
    while (rb < units && IsSpace(unitAt(at + 2 * rb))) ++rb;
    re = rb;
    for (int k; re < units && (k = kind(unitAt(at + 2 * re))) != 0; ++re) {
      if (k < 0) return false;
    }
  }
  out.resize((le - lb) + (re - rb));
  char* o = out.data();
  for (std::size_t k = lb; k < le; ++k) *o++ = bytes[start + 2 * k];
  for (std::size_t k = rb; k < re; ++k) *o++ = bytes[at + 2 * k];
  return true;
}

std::u16string FastSjisMailCandidate(std::string_view bytes, std::size_t start, std::size_t n,
                                     std::size_t at) {
  std::u16string cand;
  FastSjisMailCandidate(bytes, start, n, at, cand);
  return cand;
}

std::u16string FastUtf16MailCandidate(std::string_view bytes, std::size_t start, std::size_t n,
                                      std::size_t at) {
  std::u16string cand;
  FastUtf16MailCandidate(bytes, start, n, at, cand);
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

// The ASCII characters the mail check looks at one by one; the others only
// need to be single-byte characters.
constexpr std::array<bool, 128> kMailSpecial = [] {
  std::array<bool, 128> t{};
  for (unsigned c : {'@', '.', '-', '+', 'x'}) t[c] = true;
  return t;
}();

template <class Ch>
bool MailCheck(std::basic_string_view<Ch> c) {
  const std::size_t n = c.size();
  if (n <= 8) return false;
  // "-*", ".*", "/*", "&*", "_*" and "*-", "*.", "*/", "*&", "*_", "*@", "*.h", "*.ht".
  auto edge = [](Ch ch) { return ch == '.' || ch == '/' || ch == '&' || ch == '_' || ch == '-'; };
  if (edge(c[0]) || edge(c[n - 1]) || c[n - 1] == '@') return false;
  if (c[n - 1] == 'h' && c[n - 2] == '.') return false;
  if (c[n - 1] == 't' && c[n - 2] == 'h' && c[n - 3] == '.') return false;
  // One pass: single-byte characters only, exactly one "@" not at the start with
  // a "." after it, and none of the excluded runs "..", "@.", "---", "+++",
  // "xxx.xxx", nor ".htm" after the "@". An accepted candidate holds "@", so it
  // is never empty once trimmed.
  std::size_t at = std::u16string_view::npos;
  bool dotAfterAt = false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto ch = static_cast<std::make_unsigned_t<Ch>>(c[i]);
    if (ch >= 0x80) {
      if constexpr (sizeof(Ch) == 1) return false;  // the byte form is ASCII only
      if (SjisCharBytes(static_cast<char16_t>(ch)) != 1) return false;
      continue;
    }
    if (!kMailSpecial[ch]) continue;
    const Ch next = i + 1 < n ? c[i + 1] : Ch{0};
    switch (ch) {
      case '@':
        if (at != std::u16string_view::npos || i == 0 || next == '.') return false;
        at = i;
        break;
      case '.':
        if (next == '.') return false;
        if (at != std::u16string_view::npos) {
          dotAfterAt = true;
          if (i + 3 < n && next == 'h' && c[i + 2] == 't' && c[i + 3] == 'm') return false;
        }
        break;
      case '-':
      case '+':
        if (i + 2 < n && next == c[i] && c[i + 2] == c[i]) return false;
        break;
      default:  // 'x'
        if (i + 7 <= n && c[i + 1] == 'x' && c[i + 2] == 'x' && c[i + 3] == '.' && c[i + 4] == 'x' &&
            c[i + 5] == 'x' && c[i + 6] == 'x') {
          return false;
        }
        break;
    }
  }
  if (!dotAfterAt) return false;
  // "*@*.dll": a candidate ending in ".dll" with its "@" before that.
  if (n >= 4 && c[n - 4] == '.' && c[n - 3] == 'd' && c[n - 2] == 'l' && c[n - 1] == 'l' && at < n - 4) {
    return false;
  }
  return true;
}

}  // namespace

bool FastMailCheck(std::u16string_view c) { return MailCheck(c); }
bool FastMailCheck(std::string_view c) { return MailCheck(c); }

MailLook FastSjisMailLook(std::string_view bytes, std::size_t start, std::size_t n, std::size_t at,
                          std::size_t& begin, std::size_t& end) {
  const Tables& t = Get();
  if (at >= bytes.size() || bytes[at] != '@' || !t.asciiLooks) return MailLook::kUndecided;
  // The run of address bytes from the "@" (the right part), and whether it
  // holds a "." after the "@": without one the candidate cannot pass.
  const auto* u = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::size_t last = std::min(bytes.size(), at + 30);
  std::size_t e = at + 1;
  bool dot = false;
  for (; e < last && IsMailByte(u[e]); ++e) dot = dot || u[e] == '.';
  if (!dot) return MailLook::kReject;
  if (!t.usable || start >= bytes.size() || !SjisMailDirect(t, bytes, start, n, at, begin)) {
    return MailLook::kUndecided;
  }
  end = e;
  return MailLook::kSpan;
}

MailVerdict FastSjisMailLookCheck(std::string_view bytes, std::size_t start, std::size_t n, std::size_t at,
                                  std::size_t& begin, std::size_t& end) {
  switch (FastSjisMailLook(bytes, start, n, at, begin, end)) {
    case MailLook::kReject: return MailVerdict::kReject;
    case MailLook::kUndecided: return MailVerdict::kUndecided;
    case MailLook::kSpan: break;
  }
  return MailCheck(std::string_view(bytes.data() + begin, end - begin)) ? MailVerdict::kPass
                                                                         : MailVerdict::kReject;
}

bool FastTelCheck(std::u16string& candidate, int telNoOnlyExc, int telFreeExc, std::u16string& digits) {
  const bool ascii =
      std::all_of(candidate.begin(), candidate.end(), [](char16_t ch) { return ch < 0x80; });
  if (!ascii) {
    const std::optional<std::u16string> number = GetTelDigits(candidate, telNoOnlyExc);
    if (!number) return false;
    digits = *number;
  } else {
    // GetTelDigits in place: ASCII text is its own half-width form and holds no
    // double-byte character. The text is cut at its first "--" (unless it starts
    // it) and at its third hyphen; its digits are the rest without spaces,
    // hyphens and parentheses.
    std::u16string& c = candidate;
    const std::size_t n = c.size();
    bool blank = true;
    std::size_t dd = std::u16string::npos;
    for (std::size_t i = 0; i < n; ++i) {
      blank = blank && c[i] == u' ';
      if (dd == std::u16string::npos && c[i] == u'-' && i + 1 < n && c[i + 1] == u'-') dd = i;
    }
    if (blank) return false;
    std::size_t end = dd != std::u16string::npos && dd > 0 ? dd : n;
    std::size_t hyphens = 0, kept = 0;
    bool separator = false;
    digits.resize(end);
    for (std::size_t i = 0; i < end; ++i) {
      const char16_t ch = c[i];
      if (ch == u'-') {
        if (++hyphens == 3) {
          end = i;
          break;
        }
        separator = true;
      } else if (ch == u'(' || ch == u')') {
        separator = true;
      } else if (ch != u' ') {
        digits[kept++] = ch;
      }
    }
    if (hyphens == 1) return false;
    c.resize(end);
    digits.resize(kept);
    if (telNoOnlyExc == 1 && !separator) return false;
  }
  return TelDigitsPass(std::u16string_view(digits), telFreeExc);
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

namespace {

// The name cut, or with `kWindow` the name window itself with its code page
// 932 length: the cut holds no ending character after its first one, so the
// window is the cut without its trailing spaces.
template <bool kWindow>
std::u16string_view SjisNameCut(std::string_view bytes, std::size_t pos, std::size_t n,
                                std::u16string& buffer, std::size_t& sjisBytes) {
  const CutTables& c = Cuts();
  if (pos >= bytes.size() || !c.usable) {
    SjisWindowCut(
        bytes, pos, n,
        [](char16_t ch, std::size_t index) { return index != 0 && (CharClass(ch) & kEndsName) != 0; },
        buffer);
    if constexpr (kWindow) {
      const std::u16string_view window = GetNameWindowView(buffer);
      sjisBytes = SjisLength(window);
      return window;
    }
    return buffer;
  }
  // The name window ends before its first ending character after the first one
  // (past the leading spaces, which are left out as the trim would).
  std::size_t length = 0;
  std::u16string_view cut =
      CutBefore<kEndsName, StepTables::kEndsNameBit>(c, bytes.substr(pos, n), buffer, length);
  if constexpr (kWindow) {
    while (!cut.empty() && IsTrimSpace(cut.back())) {
      length -= c.codes[cut.back()] > 0xFF ? 2 : 1;
      cut.remove_suffix(1);
    }
    sjisBytes = length;
  }
  return cut;
}

}  // namespace

std::u16string_view FastSjisNameCut(std::string_view bytes, std::size_t pos, std::size_t n,
                                    std::u16string& buffer) {
  std::size_t unused = 0;
  return SjisNameCut<false>(bytes, pos, n, buffer, unused);
}

std::u16string_view FastSjisNameWindow(std::string_view bytes, std::size_t pos, std::size_t n,
                                       std::u16string& buffer, std::size_t& sjisBytes) {
  return SjisNameCut<true>(bytes, pos, n, buffer, sjisBytes);
}

std::u16string_view FastSjisWindow(std::string_view bytes, std::size_t pos, std::size_t n,
                                   std::u16string& buffer) {
  buffer.clear();
  if (pos >= bytes.size()) return {};
  const Tables& t = Get();
  if (!t.usable) {
    buffer = FromSjisBytes(bytes.substr(pos, n));
  } else {
    DecodeSjis(t, bytes.substr(pos, n), buffer, [](const std::u16string&, std::size_t) { return false; });
  }
  std::u16string_view w(buffer);
  while (!w.empty() && IsTrimSpace(w.front())) w.remove_prefix(1);
  while (!w.empty() && IsTrimSpace(w.back())) w.remove_suffix(1);
  return w;
}

}  // namespace kensora::detect
