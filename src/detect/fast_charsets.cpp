#include "detect/fast_charsets.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kensora::detect {
namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// What the converter answers for some bytes fed without the end of the input
// (the bytes of an unfinished character stay pending), or with it.
struct Answer {
  std::u16string units;
  std::array<int32_t, 32> offsets;  // the input index each unit came from
  int pending = 0;
  bool ok = false;
};

Answer Ask(UConverter* cnv, const char* bytes, std::size_t n, bool end) {
  Answer a;
  ucnv_resetToUnicode(cnv);
  UChar buf[32];
  int32_t offs[32];
  UChar* target = buf;
  const char* source = bytes;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(cnv, &target, buf + 32, &source, bytes + n, offs, end, &status);
  if (U_FAILURE(status) || source != bytes + n) return a;
  const std::size_t count = static_cast<std::size_t>(target - buf);
  a.units.assign(reinterpret_cast<const char16_t*>(buf), count);
  std::copy(offs, offs + count, a.offsets.begin());
  a.pending = end ? 0 : ucnv_toUCountPending(cnv, &status);
  a.ok = U_SUCCESS(status) && a.pending >= 0;
  return a;
}

// One decoding step: the UTF-16 units written and the bytes consumed.
struct Step {
  char16_t u[2] = {0, 0};
  uint8_t len = 0;
  uint8_t take = 0;  // 0 in the pair table: the pair starts a three-byte character
};

bool MakeStep(const std::u16string& units, int take, Step& s) {
  if (units.empty() || units.size() > 2) return false;
  s.len = static_cast<uint8_t>(units.size());
  s.u[0] = units[0];
  s.u[1] = units.size() > 1 ? units[1] : 0;
  s.take = static_cast<uint8_t>(take);
  return true;
}

// The units of `a` that came from input indexes `from` to `to` (excluded).
std::u16string UnitsFrom(const Answer& a, int32_t from, int32_t to) {
  std::u16string s;
  for (std::size_t k = 0; k < a.units.size(); ++k) {
    if (a.offsets[k] >= from && a.offsets[k] < to) s.push_back(a.units[k]);
  }
  return s;
}

// The smallest input index after `start` any unit of `a` came from (`limit`
// when none did): where the converter started again after the character at `start`.
int32_t NextStart(const Answer& a, int32_t limit, int32_t start = 0) {
  int32_t next = limit;
  for (std::size_t k = 0; k < a.units.size(); ++k) {
    if (a.offsets[k] > start && a.offsets[k] < next) next = a.offsets[k];
  }
  return next;
}

// EUC-JP learned from the converter. Every byte that does not start a
// multi-byte character is a character of its own, whatever follows. A lead
// byte l and the next byte t are either one character (take 2), or l alone is
// answered and decoding starts again at t (take 1), or they begin a three-byte
// character whose answer the third byte decides. At the end of the input an
// unfinished character is answered as a whole (`alone`, `tail`).
struct EucTables {
  std::array<Step, 256> alone{};   // a byte at the end, or a byte that is no lead
  std::array<bool, 256> lead{};
  std::array<bool, 256> bad{};     // leads the tables cannot answer: use the converter
  std::vector<Step> pair;          // 256 * 256
  std::vector<uint16_t> triple;    // 256 * 256: index into `third` (for take 0 pairs)
  std::vector<Step> tail;          // per three-byte start: its answer at the end
  std::vector<Step> third;         // 256 per three-byte start
  bool asciiPlain = false;         // bytes 00-7F decode to themselves
  std::size_t unitsPerByte = 1;    // the most units one input byte can give
  bool usable = false;
  // For the chunked decoding: for a byte and the next one (masked to 0 after a
  // byte that is no lead), the unit a step there gives, whether it takes both
  // bytes (kTakesTwo), or whether it needs the step-by-step decoding (kSlow).
  static constexpr uint32_t kTakesTwo = 1u << 16;
  static constexpr uint32_t kSlow = 1u << 17;
  std::vector<uint32_t> quick;     // 256 * 256
  std::array<uint8_t, 256> nextMask{};
  bool quickUsable = false;        // every step of one or two bytes gives one unit
};

// What the tables give for `n` bytes without the end of the input: the units
// and how many bytes stay pending. Uses only the tables learned so far (the
// pairs, not the third bytes), which is all two bytes ever need.
bool ModelOpen(const EucTables& t, const uint8_t* s, std::size_t n, std::u16string& units, int& pending) {
  std::size_t i = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (!t.lead[b]) {
      units.append(t.alone[b].u, t.alone[b].len);
      ++i;
      continue;
    }
    if (t.bad[b] || n - i > 2) return false;
    if (i + 1 == n) {
      pending = 1;
      return true;
    }
    const Step& step = t.pair[static_cast<std::size_t>(b) * 256 + s[i + 1]];
    if (step.take == 0) {
      pending = 2;
      return true;
    }
    units.append(step.u, step.len);
    i += step.take;
  }
  pending = 0;
  return true;
}

// Checks that the converter's answer `a` for `n` bytes, after its first `take`
// bytes, is what the tables give for the rest, and makes the first step.
bool Learn(const EucTables& t, const Answer& a, const uint8_t* s, std::size_t n, int take, Step& step) {
  if (take < 1 || take > static_cast<int>(n) || !MakeStep(UnitsFrom(a, 0, 1), take, step)) return false;
  if (!UnitsFrom(a, 1, take).empty()) return false;
  std::u16string units;
  int pending = 0;
  if (!ModelOpen(t, s + take, n - static_cast<std::size_t>(take), units, pending)) return false;
  return units == UnitsFrom(a, take, static_cast<int32_t>(n)) && pending == a.pending;
}

// Notes a step that gives more units than it takes bytes.
void NoteRatio(EucTables& t, const Step& s) {
  if (s.take > 0 && s.len > s.take) t.unitsPerByte = 2;
}

// Every byte alone, at the end and with more to come: its answer, and whether it
// starts a multi-byte character. False when some answer does not fit the tables.
bool LearnBytes(EucTables& t, UConverter* cnv) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const Answer atEnd = Ask(cnv, &c, 1, true);
    const Answer open = Ask(cnv, &c, 1, false);
    if (!atEnd.ok || !open.ok || !MakeStep(atEnd.units, 1, t.alone[b])) return false;
    NoteRatio(t, t.alone[b]);
    if (open.pending == 1 && open.units.empty()) {
      t.lead[b] = true;
    } else if (open.pending != 0 || open.units != atEnd.units) {
      return false;
    }
  }
  return true;
}

// What a lead and the next byte give, and which pairs start a three-byte character.
void LearnPairs(EucTables& t, UConverter* cnv) {
  for (int l = 0; l < 256; ++l) {
    if (!t.lead[l]) continue;
    for (int r = 0; r < 256 && !t.bad[l]; ++r) {
      const uint8_t two[2] = {static_cast<uint8_t>(l), static_cast<uint8_t>(r)};
      const std::size_t k = static_cast<std::size_t>(l) * 256 + static_cast<std::size_t>(r);
      const Answer a = Ask(cnv, reinterpret_cast<const char*>(two), 2, false);
      if (!a.ok) {
        t.bad[l] = true;
      } else if (a.pending == 2) {
        const Answer end = Ask(cnv, reinterpret_cast<const char*>(two), 2, true);
        Step tail;
        if (!a.units.empty() || !end.ok || !MakeStep(end.units, 2, tail) || t.tail.size() >= 0xFFFF) {
          t.bad[l] = true;
        } else {
          t.triple[k] = static_cast<uint16_t>(t.tail.size());
          t.tail.push_back(tail);
          t.third.resize(t.third.size() + 256);
          NoteRatio(t, tail);
        }
      } else {
        // A rest of one byte needs only the single-byte answers, known by now.
        Step& step = t.pair[k];
        if (!Learn(t, a, two, 2, NextStart(a, 2 - a.pending), step)) t.bad[l] = true;
        NoteRatio(t, step);
      }
    }
  }
}

// Every third byte of the three-byte starts (a rest of two bytes needs the pairs).
void LearnThirdBytes(EucTables& t, UConverter* cnv) {
  for (int l = 0; l < 256; ++l) {
    if (!t.lead[l]) continue;
    for (int r = 0; r < 256 && !t.bad[l]; ++r) {
      const std::size_t k = static_cast<std::size_t>(l) * 256 + static_cast<std::size_t>(r);
      if (t.pair[k].take != 0) continue;
      const std::size_t index = t.triple[k];
      for (int x = 0; x < 256 && !t.bad[l]; ++x) {
        const uint8_t three[3] = {static_cast<uint8_t>(l), static_cast<uint8_t>(r), static_cast<uint8_t>(x)};
        const Answer a = Ask(cnv, reinterpret_cast<const char*>(three), 3, false);
        Step& step = t.third[index * 256 + static_cast<std::size_t>(x)];
        if (!a.ok || !Learn(t, a, three, 3, NextStart(a, 3 - a.pending), step)) t.bad[l] = true;
        NoteRatio(t, step);
      }
    }
  }
}

// The table of the chunked decoding, from the steps of one and two bytes.
void BuildQuick(EucTables& t) {
  t.asciiPlain = true;
  for (int b = 0; b < 0x80; ++b) {
    if (t.lead[b] || t.alone[b].len != 1 || t.alone[b].u[0] != b) t.asciiPlain = false;
  }
  t.quick.assign(256 * 256, EucTables::kSlow);
  t.quickUsable = t.asciiPlain;
  for (int b = 0; b < 256; ++b) {
    const std::size_t row = static_cast<std::size_t>(b) * 256;
    if (!t.lead[b]) {
      if (t.alone[b].len != 1) t.quickUsable = false;
      t.quick[row] = t.alone[b].u[0];
      continue;
    }
    t.nextMask[b] = 0xFF;
    for (std::size_t r = 0; r < 256; ++r) {
      const Step& step = t.pair[row + r];
      if (step.take == 0) continue;  // three bytes, or a lead the tables cannot answer
      if (step.len != 1) t.quickUsable = false;
      t.quick[row + r] = step.u[0] | (step.take == 2 ? EucTables::kTakesTwo : 0u);
    }
  }
}

EucTables BuildEuc() {
  EucTables t;
  UErrorCode status = U_ZERO_ERROR;
  Converter cnv(ucnv_open("EUC-JP", &status));
  if (U_FAILURE(status) || !cnv) return t;
  t.pair.resize(256 * 256);
  t.triple.assign(256 * 256, 0);
  t.tail.resize(1);
  t.third.reserve(256 * 128);
  t.third.resize(256);  // index 0: unused
  if (!LearnBytes(t, cnv.get())) return t;
  LearnPairs(t, cnv.get());
  LearnThirdBytes(t, cnv.get());
  // A lead the tables cannot answer sends every step to the check for it.
  for (int l = 0; l < 256; ++l) {
    if (!t.bad[l]) continue;
    for (int r = 0; r < 256; ++r) t.pair[static_cast<std::size_t>(l) * 256 + static_cast<std::size_t>(r)].take = 0;
  }
  BuildQuick(t);
  t.usable = true;
  return t;
}

const EucTables& Euc() {
  static const std::unique_ptr<EucTables> tables = std::make_unique<EucTables>(BuildEuc());
  return *tables;
}

inline char* Put(char* p, const Step& s) {
  // Both units are written; only `len` of them count.
  p[0] = static_cast<char>(s.u[0] & 0xFF);
  p[1] = static_cast<char>(s.u[0] >> 8);
  p[2] = static_cast<char>(s.u[1] & 0xFF);
  p[3] = static_cast<char>(s.u[1] >> 8);
  return p + 2 * s.len;
}

// One step of the decoding at `i`, with at least three bytes left. Returns
// null for a lead the tables cannot answer.
inline const Step* EucStep(const EucTables& t, const uint8_t* s, std::size_t i) {
  const uint8_t b = s[i];
  const std::size_t k = static_cast<std::size_t>(b) * 256 + s[i + 1];
  const Step* step = t.lead[b] ? &t.pair[k] : &t.alone[b];
  if (step->take == 0) {
    if (t.bad[b]) return nullptr;
    step = &t.third[static_cast<std::size_t>(t.triple[k]) * 256 + s[i + 2]];
  }
  return step;
}

// The positions where characters start among 64 bytes, the first being one,
// when bit j of `two` says that a character starting at j takes two bytes: a
// position is no start exactly when the one before is a start taking two. In
// a run of such bits from r the starts alternate, so the non-starts are the
// positions after r at odd distance from r, up to one past the run.
inline uint64_t EucStarts(uint64_t two) {
  constexpr uint64_t kEven = 0x5555555555555555ULL;
  constexpr uint64_t kOdd = ~kEven;
  const uint64_t runStarts = two & ~(two << 1);
  // Adding the start bit of a run beginning at an even position clears it.
  const uint64_t evenRuns = two & ~(two + (runStarts & kEven));
  const uint64_t oddRuns = two & ~evenRuns;
  const uint64_t notStarts = ((evenRuns << 1) & kOdd) | ((oddRuns << 1) & kEven);
  return ~notStarts;
}

inline void PutUnit(char*& p, uint32_t unit) {
  p[0] = static_cast<char>(unit & 0xFF);
  p[1] = static_cast<char>((unit >> 8) & 0xFF);
}

}  // namespace

namespace {

// The chunked decoding while at least 66 bytes are left: 64 bytes at a time
// (and two more, which the last step may read), every byte's step looked up
// independently, the starts following from which steps take two bytes, and the
// units of the starts written. False for a lead the tables cannot answer.
bool DecodeEucChunks(const EucTables& t, const uint8_t* s, std::size_t n, std::size_t& i, char*& p) {
  uint16_t units[64];
  alignas(16) uint8_t flags[64];
  while (i + 66 <= n) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (_mm_movemask_epi8(v) == 0) {
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi8(v, zero));
      p += 32;
      i += 16;
      continue;
    }
#endif
    const uint8_t* c = s + i;
    for (unsigned j = 0; j < 64; ++j) {
      const uint8_t b = c[j];
      const uint32_t e = t.quick[(static_cast<std::size_t>(b) << 8) | (c[j + 1] & t.nextMask[b])];
      units[j] = static_cast<uint16_t>(e);
      flags[j] = static_cast<uint8_t>(e >> 16);
    }
    // Bit j of `two`: the step at j takes two bytes; of `slow`: it needs EucStep.
    uint64_t two = 0;
    uint64_t slow = 0;
#if defined(__SSE2__)
    for (unsigned q = 0; q < 4; ++q) {
      const __m128i f = _mm_load_si128(reinterpret_cast<const __m128i*>(flags + 16 * q));
      two |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(f, 7)))) << (16 * q);
      slow |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(f, 6)))) << (16 * q);
    }
#else
    for (unsigned j = 0; j < 64; ++j) {
      two |= static_cast<uint64_t>(flags[j] & 1) << j;
      slow |= static_cast<uint64_t>((flags[j] >> 1) & 1) << j;
    }
#endif
    const uint64_t starts = EucStarts(two);
    const uint64_t stop = slow & starts;
    const unsigned count = stop != 0 ? static_cast<unsigned>(__builtin_ctzll(stop)) : 64;
    for (unsigned j = 0; j < count; ++j) {
      PutUnit(p, units[j]);
      p += 2 * ((starts >> j) & 1);
    }
    if (stop == 0) {
      // A start at the last byte that takes two bytes takes the next one too.
      i += 64 + ((starts & two) >> 63);
      continue;
    }
    i += count;
    const Step* step = EucStep(t, s, i);
    if (step == nullptr) return false;
    p = Put(p, *step);
    i += step->take;
  }
  return true;
}

// The rest step by step from `i`, the last one or two bytes answering an
// unfinished character whole. False for a lead the tables cannot answer.
bool DecodeEucRest(const EucTables& t, const uint8_t* s, std::size_t n, std::size_t i, char*& p) {
  while (i + 2 < n) {
    const Step* step = EucStep(t, s, i);
    if (step == nullptr) return false;
    p = Put(p, *step);
    i += step->take;
  }
  while (i < n) {
    const uint8_t b = s[i];
    if (!t.lead[b] || i + 1 == n) {
      p = Put(p, t.alone[b]);
      ++i;
      continue;
    }
    if (t.bad[b]) return false;
    const std::size_t k = static_cast<std::size_t>(b) * 256 + s[i + 1];
    const Step& step = t.pair[k];
    p = Put(p, step.take != 0 ? step : t.tail[t.triple[k]]);
    i += step.take != 0 ? step.take : 2;
  }
  return true;
}

}  // namespace

bool FastEucJpUtf16le(std::string_view block, std::string& out) {
  out.clear();
  const EucTables& t = Euc();
  if (!t.usable) return false;
  const std::size_t n = block.size();
  const auto* s = reinterpret_cast<const uint8_t*>(block.data());
  // Room for the most units per byte, plus what a step writes past its end.
  out.resize(n * 2 * t.unitsPerByte + 64);
  char* const begin = out.data();
  char* p = begin;
  std::size_t i = 0;  // always where a character starts
  if ((t.quickUsable && !DecodeEucChunks(t, s, n, i, p)) || !DecodeEucRest(t, s, n, i, p)) {
    out.clear();
    return false;
  }
  out.resize(static_cast<std::size_t>(p - begin));
  return true;
}

namespace {

// ISO-2022-JP learned from the converter, state by state. The states are
// those the designations below select (the first is also the initial one);
// within a state each byte is a character of its own (which may select
// another state, as a line end does), the lead of a pair, the start of a
// designation, or something left to the converter. A designation that
// directly follows another one is answered as an irregular sequence, after
// which the next designation counts as following a character again.
constexpr int kJisStates = 4;
constexpr const char* kDesignations[] = {
    "\x1B(B",  // ASCII
    "\x1B(J",  // JIS X 0201 Roman
    "\x1B$B",  // JIS X 0208
    "\x1B(I",  // JIS X 0201 katakana
    "\x1B$@",  // JIS X 0208 (old designation)
};
constexpr int kDesignationCount = 5;
// Bytes whose answer tells the four states apart.
constexpr char kProbe[] = "\x5C\x21\x7E";

enum JisKind : uint8_t { kJisStop, kJisSingle, kJisLead, kJisEscape };

// An escape sequence the converter answers with `out` after taking `take`
// bytes (0: not known), leaving state `next` and, when `empty`, counting as a
// designation for the one after; or, when `designation`, one it takes as a
// designation of `next` (another name of a state).
struct EscSeq {
  Step out;
  uint8_t take = 0;
  uint8_t next = 0;
  bool empty = false;
  bool designation = false;
};

struct JisTables {
  std::array<std::array<uint8_t, 256>, kJisStates> kind{};
  std::array<std::array<Step, 256>, kJisStates> alone{};  // singles; a lead at the end
  std::array<std::array<uint8_t, 256>, kJisStates> next{};
  std::vector<Step> pair;  // 256 * 256, for the one state that has leads
  int pairState = -1;
  std::array<int, kDesignationCount> target{};
  std::u16string emptyOut;  // a designation right after another one
  // An escape byte that starts no escape sequence: answered alone (`escStep`),
  // the state kept, and decoding starts again at the next byte, for the next
  // bytes marked in `escFails`; `escAlone` at the end of the input.
  std::array<std::array<bool, 256>, kJisStates> escFails{};
  std::array<Step, kJisStates> escStep{};
  std::array<Step, kJisStates> escAlone{};
  // The start of an escape sequence cut by the end of the input, per second
  // byte (take 0: not known), and escape sequences of three bytes that are no
  // designation here: per second byte a row (escRow, 0: none) of `escSeq`.
  std::array<std::array<Step, 256>, kJisStates> escCut{};
  std::array<std::array<uint16_t, 256>, kJisStates> escRow{};
  std::vector<EscSeq> escSeq;
  bool pairsPlain = false;  // pairs of 21-7E take both bytes and give one unit
  std::size_t unitsPerByte = 1;
  bool asciiPlain = false;  // in the initial state, 00-7F but ESC, SO and SI are themselves
  bool highSame = false;    // ... and 80-FF all give the one unit `high`
  char16_t high = 0;
  bool usable = false;
};

std::string Bytes(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  std::string s(a);
  s += b;
  s += c;
  return s;
}

Answer AskJis(UConverter* cnv, const std::string& bytes, bool end) {
  return Ask(cnv, bytes.data(), bytes.size(), end);
}

// The units of a designation that directly follows another one.
inline void PutEmptyOut(const JisTables& t, char*& p) {
  for (char16_t u : t.emptyOut) {
    PutUnit(p, u);
    p += 2;
  }
}

// The decoding state of DecodeJis: the position, the output, the state and
// whether the last thing read was a designation.
struct JisCursor {
  const uint8_t* s;
  std::size_t n;
  std::size_t i;
  char* p;
  int state;
  bool empty;
};

// In the initial state: plain bytes sixteen at a time, bytes 80-FF too when
// they all give one unit.
inline void CopyPlainJis(const JisTables& t, JisCursor& c) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i highUnit = _mm_set1_epi16(static_cast<short>(t.high));
  const __m128i stop = t.highSame ? zero : _mm_set1_epi8(static_cast<char>(0x80));
  while (c.i + 16 <= c.n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.s + c.i));
    const __m128i special = _mm_or_si128(
        _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1B)),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x0E)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0F))));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_and_si128(v, stop), special)) != 0) break;
    const __m128i isHigh = _mm_cmplt_epi8(v, zero);
    const __m128i lo = _mm_unpacklo_epi8(v, zero);
    const __m128i hi = _mm_unpackhi_epi8(v, zero);
    const __m128i loHigh = _mm_unpacklo_epi8(isHigh, isHigh);
    const __m128i hiHigh = _mm_unpackhi_epi8(isHigh, isHigh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.p),
                     _mm_or_si128(_mm_andnot_si128(loHigh, lo), _mm_and_si128(loHigh, highUnit)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.p + 16),
                     _mm_or_si128(_mm_andnot_si128(hiHigh, hi), _mm_and_si128(hiHigh, highUnit)));
    c.p += 32;
    c.i += 16;
    c.empty = false;
  }
#else
  (void)t;
  (void)c;
#endif
}

// In the state of pairs: pairs as long as they last (eight of 21-7E at a time
// where that is plain).
inline void DecodeJisPairs(const JisTables& t, JisCursor& c) {
#if defined(__SSE2__)
  if (t.pairsPlain) {
    while (c.i + 16 <= c.n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.s + c.i));
      const __m128i outside =
          _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x21)), _mm_cmpgt_epi8(v, _mm_set1_epi8(0x7E)));
      if (_mm_movemask_epi8(outside) != 0) break;
      for (unsigned k = 0; k < 16; k += 2) {
        PutUnit(c.p, t.pair[static_cast<std::size_t>(c.s[c.i + k]) * 256 + c.s[c.i + k + 1]].u[0]);
        c.p += 2;
      }
      c.i += 16;
      c.empty = false;
    }
  }
#endif
  const auto& kinds = t.kind[static_cast<std::size_t>(c.state)];
  while (c.i + 1 < c.n && kinds[c.s[c.i]] == kJisLead) {
    const Step& step = t.pair[static_cast<std::size_t>(c.s[c.i]) * 256 + c.s[c.i + 1]];
    c.p = Put(c.p, step);
    c.i += step.take;
    c.empty = false;
  }
}

// Characters that keep the state, as long as they last (in the initial state
// sixteen bytes at most, then the wide copy again).
inline void DecodeJisSingles(const JisTables& t, JisCursor& c) {
  const std::size_t st = static_cast<std::size_t>(c.state);
  const auto& kinds = t.kind[st];
  const auto& next = t.next[st];
  const auto& alone = t.alone[st];
  const std::size_t from = c.i;
  const std::size_t limit = c.state == 0 && t.asciiPlain ? std::min(c.n, c.i + 16) : c.n;
  while (c.i < limit && kinds[c.s[c.i]] == kJisSingle && next[c.s[c.i]] == c.state) {
    c.p = Put(c.p, alone[c.s[c.i]]);
    ++c.i;
  }
  if (c.i != from) c.empty = false;
}

// An escape byte at the cursor: a designation, an escape byte that starts
// nothing, the start of an escape sequence cut by the end, or an escape
// sequence of three bytes. False when the tables cannot answer it.
bool DecodeJisEscape(const JisTables& t, JisCursor& c) {
  const std::size_t st = static_cast<std::size_t>(c.state);
  const std::size_t left = c.n - c.i;
  int d = 0;
  while (left >= 3 && d < kDesignationCount && std::memcmp(c.s + c.i, kDesignations[d], 3) != 0) ++d;
  if (left >= 3 && d < kDesignationCount) {
    if (t.target[static_cast<std::size_t>(d)] < 0) return false;
    if (c.empty) PutEmptyOut(t, c.p);
    c.state = t.target[static_cast<std::size_t>(d)];
    c.empty = !c.empty;  // the converter forgets an irregular designation
    c.i += 3;
    return true;
  }
  if (!t.escFails[st][0x1B]) return false;
  if (left == 1) {
    c.p = Put(c.p, t.escAlone[st]);
    ++c.i;
    return true;
  }
  const uint8_t x = c.s[c.i + 1];
  if (t.escFails[st][x]) {
    c.p = Put(c.p, t.escStep[st]);
    c.empty = false;
    ++c.i;
    return true;
  }
  if (left == 2) {
    if (t.escCut[st][x].take == 0) return false;
    c.p = Put(c.p, t.escCut[st][x]);
    c.i = c.n;
    return true;
  }
  const uint16_t row = t.escRow[st][x];
  const EscSeq& e = t.escSeq[static_cast<std::size_t>(row) * 256 + c.s[c.i + 2]];
  if (row == 0 || e.take == 0) return false;
  if (e.designation) {
    if (c.empty) PutEmptyOut(t, c.p);
    c.empty = !c.empty;
  } else {
    c.p = Put(c.p, e.out);
    c.empty = e.empty;
  }
  c.state = e.next;
  c.i += e.take;
  return true;
}

// Decodes `n` bytes from `state` (`empty`: right after a designation) through
// the tables, writing at `p`, which has room for n * 2 * unitsPerByte + 64
// bytes. False when the tables cannot answer some byte.
bool DecodeJis(const JisTables& t, const uint8_t* s, std::size_t n, char*& p, int state, bool empty) {
  JisCursor c{s, n, 0, p, state, empty};
  while (c.i < c.n) {
    if (c.state == 0 && t.asciiPlain) {
      CopyPlainJis(t, c);
      if (c.i == c.n) break;
    }
    if (c.state == t.pairState) {
      DecodeJisPairs(t, c);
      if (c.i == c.n) break;
    }
    DecodeJisSingles(t, c);
    if (c.i == c.n) break;
    const std::size_t st = static_cast<std::size_t>(c.state);
    const uint8_t b = c.s[c.i];
    switch (t.kind[st][b]) {
      case kJisSingle:
        c.p = Put(c.p, t.alone[st][b]);
        c.state = t.next[st][b];
        c.empty = false;
        ++c.i;
        break;
      case kJisLead:
        // A pair is read above; at the end of the input, an unfinished pair.
        if (c.i + 1 < c.n) break;
        c.p = Put(c.p, t.alone[st][b]);
        c.empty = false;
        ++c.i;
        break;
      case kJisEscape:
        if (!DecodeJisEscape(t, c)) return false;
        break;
      default:
        return false;
    }
  }
  p = c.p;
  return true;
}

// The answer to the probe bytes in each state, which tells the states apart.
struct JisProbe {
  std::array<std::u16string, kJisStates> out;
  int StateOf(const std::u16string& units) const {
    for (int st = 0; st < kJisStates; ++st) {
      if (out[st] == units) return st;
    }
    return -1;
  }
};

// The answer to the probe in each state, the state each designation selects and
// the answer to a designation right after another. False when the converter
// does not answer as the tables assume.
bool LearnDesignations(JisTables& t, UConverter* c, JisProbe& probe) {
  for (int st = 0; st < kJisStates; ++st) {
    const Answer a = AskJis(c, Bytes(kDesignations[st], kProbe), true);
    if (!a.ok) return false;
    probe.out[st] = a.units;
    for (int other = 0; other < st; ++other) {
      if (probe.out[other] == probe.out[st]) return false;
    }
  }
  for (int d = 0; d < kDesignationCount; ++d) {
    // At the start of the input, after a character, and right after another designation.
    const Answer first = AskJis(c, Bytes(kDesignations[d], kProbe), true);
    t.target[d] = first.ok ? probe.StateOf(first.units) : -1;
    if (t.target[d] < 0) return false;
    for (int from = 0; from < kDesignationCount; ++from) {
      const Answer after = AskJis(c, Bytes(kDesignations[from], "\x30\x21", Bytes(kDesignations[d], kProbe)), true);
      const Answer empty = AskJis(c, Bytes(kDesignations[from], kDesignations[d], kProbe), true);
      if (!after.ok || !empty.ok || UnitsFrom(after, 5, 64) != probe.out[t.target[d]]) return false;
      const std::u16string out = UnitsFrom(empty, 3, 6);
      if (UnitsFrom(empty, 6, 64) != probe.out[t.target[d]] || out.empty() ||
          (!t.emptyOut.empty() && out != t.emptyOut)) {
        return false;
      }
      t.emptyOut = out;
      // A designation after that irregular one is regular again.
      const Answer third = AskJis(c, Bytes(kDesignations[0], kDesignations[from], Bytes(kDesignations[d], kProbe)), true);
      if (!third.ok || UnitsFrom(third, 3, 6) != out || UnitsFrom(third, 6, 64) != probe.out[t.target[d]]) return false;
    }
  }
  if (t.target[0] != 0) return false;
  return true;
}

// Every byte in every state: a character of its own (and the state after it),
// the lead of a pair (in one state only), or a byte left to the converter.
void LearnJisBytes(JisTables& t, UConverter* c, const JisProbe& probe) {
  for (int st = 0; st < kJisStates; ++st) {
    const std::string d = kDesignations[st];
    for (int b = 0; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      uint8_t& kind = t.kind[st][b];
      if (b == 0x1B) {
        kind = kJisEscape;
        continue;
      }
      const Answer open = AskJis(c, Bytes(d, one), false);
      const Answer end = AskJis(c, Bytes(d, one), true);
      if (!open.ok || !end.ok || !MakeStep(UnitsFrom(end, 3, 4), 1, t.alone[st][b]) ||
          !UnitsFrom(end, 0, 3).empty()) {
        continue;
      }
      if (open.pending == 1 && open.units.empty()) {
        if (t.pairState >= 0 && t.pairState != st) continue;  // leads in one state only
        t.pairState = st;
        kind = kJisLead;
        continue;
      }
      if (open.pending != 0 || open.units != end.units) continue;
      const Answer after = AskJis(c, Bytes(d, one, kProbe), true);
      const int nextState = after.ok ? probe.StateOf(UnitsFrom(after, 4, 64)) : -1;
      if (nextState < 0 || UnitsFrom(after, 3, 4) != end.units) continue;
      // Any character ends the segment a designation began (shift bytes included,
      // which this charset answers as damaged bytes).
      const Answer then = AskJis(c, Bytes(d, one, Bytes(kDesignations[2], kProbe)), true);
      if (!then.ok || UnitsFrom(then, 4, 64) != probe.out[t.target[2]]) continue;
      t.next[st][b] = static_cast<uint8_t>(nextState);
      kind = kJisSingle;
      if (t.alone[st][b].len > 1) t.unitsPerByte = 2;
    }
  }
}

// The pairs after designation `d`: a lead whose pairs the tables cannot answer
// becomes a byte left to the converter.
void LearnJisPairs(JisTables& t, UConverter* c, const std::string& d, std::array<uint8_t, 256>& kinds,
                   std::vector<Step>& pair) {
  const std::size_t st = static_cast<std::size_t>(t.pairState);
  pair.assign(256 * 256, Step{});
  for (int a = 0; a < 256; ++a) {
    if (kinds[a] != kJisLead) continue;
    for (int r = 0; r < 256; ++r) {
      const std::string two{static_cast<char>(a), static_cast<char>(r)};
      const Answer ans = AskJis(c, Bytes(d, two), false);
      Step& step = pair[static_cast<std::size_t>(a) * 256 + static_cast<std::size_t>(r)];
      int32_t take = ans.ok ? NextStart(ans, 5 - ans.pending, 3) - 3 : 0;
      if (ans.ok && ans.pending == 0 && take == 2 && UnitsFrom(ans, 4, 64).empty()) {
        // one answer for both bytes
      } else if (ans.ok && take == 1) {
        // The second byte starts again: it must answer as it does alone.
        const uint8_t k = kinds[r];
        const std::u16string rest = UnitsFrom(ans, 4, 64);
        const Step& alone = t.alone[st][r];
        const bool restOk = k == kJisStop || (k == kJisEscape && rest.empty()) ||
                            (k == kJisLead && rest.empty() && ans.pending == 1) ||
                            (k == kJisSingle && ans.pending == 0 && rest == std::u16string(alone.u, alone.len));
        if (!restOk) take = 0;
      } else {
        take = 0;
      }
      if (take == 0 || !MakeStep(UnitsFrom(ans, 3, 4), take, step)) {
        kinds[a] = kJisStop;
        break;
      }
      if (step.len > step.take) t.unitsPerByte = 2;
    }
  }
}

// The pairs of the state that has leads, and whether the old JIS X 0208
// designation may be answered: only when it selected that state and answers
// every byte and pair exactly as the current one does.
void LearnPairStates(JisTables& t, UConverter* c) {
  if (t.pairState >= 0) {
    const std::size_t st = static_cast<std::size_t>(t.pairState);
    LearnJisPairs(t, c, kDesignations[st], t.kind[st], t.pair);
    bool same = t.target[4] == t.pairState;
    for (int b = 0; b < 256 && same; ++b) {
      if (t.kind[st][b] != kJisSingle) continue;
      const std::string tail = Bytes(std::string(1, static_cast<char>(b)), kProbe);
      same = AskJis(c, Bytes(kDesignations[4], tail), true).units ==
             AskJis(c, Bytes(kDesignations[st], tail), true).units;
    }
    if (same) {
      std::array<uint8_t, 256> kinds = t.kind[st];
      std::vector<Step> pair;
      LearnJisPairs(t, c, kDesignations[4], kinds, pair);
      same = kinds == t.kind[st];
      for (std::size_t k = 0; k < pair.size() && same; ++k) {
        const Step& x = pair[k];
        const Step& y = t.pair[k];
        same = x.take == y.take && x.len == y.len && x.u[0] == y.u[0] && x.u[1] == y.u[1];
      }
    }
    if (!same) t.target[4] = -1;
  } else {
    t.target[4] = -1;
  }
}

// Escape bytes that start no escape sequence (UTF-16 text is full of them).
void LearnLoneEscapes(JisTables& t, UConverter* c, const JisProbe& probe) {
  for (int st = 0; st < kJisStates; ++st) {
    const std::string d = kDesignations[st];
    const std::string clear = st == t.pairState ? "\x30\x21" : "A";
    const std::string pre[2] = {d, d + clear};  // right after a designation, and after a character
    auto& fails = t.escFails[st];
    bool ok = true;
    for (int x = 0; x < 256 && ok; ++x) {
      if (x == 0x1B) continue;
      fails[x] = true;
      for (const std::string& before : pre) {
        const int32_t at = static_cast<int32_t>(before.size());
        const Answer a = AskJis(c, Bytes(before, "\x1B", std::string(1, static_cast<char>(x))), false);
        Step step;
        if (!a.ok || NextStart(a, at + 2 - a.pending, at) != at + 1 || !MakeStep(UnitsFrom(a, at, at + 1), 1, step)) {
          fails[x] = false;
          break;
        }
        if (t.escStep[st].len == 0) t.escStep[st] = step;
        const Step& known = t.escStep[st];
        if (step.len != known.len || step.u[0] != known.u[0] || step.u[1] != known.u[1]) {
          ok = false;
          break;
        }
        const uint8_t k = t.kind[st][x];
        const std::u16string rest = UnitsFrom(a, at + 1, 64);
        const Step& alone = t.alone[st][x];
        const bool restOk = k == kJisStop || (k == kJisLead && rest.empty() && a.pending == 1) ||
                            (k == kJisSingle && a.pending == 0 && rest == std::u16string(alone.u, alone.len));
        if (!restOk) fails[x] = false;
      }
    }
    // After it the state is kept, and a designation counts as following a character.
    const Answer end = AskJis(c, Bytes(pre[1], "\x1B"), true);
    const int32_t at = static_cast<int32_t>(pre[1].size());
    ok = ok && fails[0x5C] && end.ok && MakeStep(UnitsFrom(end, at, 64), 1, t.escAlone[st]);
    if (ok) {
      const Answer a = AskJis(c, Bytes(pre[1], "\x1B", kProbe), true);
      ok = a.ok && UnitsFrom(a, at + 1, 64) == probe.out[st];
    }
    for (int y = 0; y < kDesignationCount && ok; ++y) {
      if (t.target[y] < 0) continue;
      const Answer a = AskJis(c, Bytes(pre[1], "\x1B", Bytes(kDesignations[y], kProbe)), true);
      ok = a.ok && UnitsFrom(a, at, at + 1) == std::u16string(t.escStep[st].u, t.escStep[st].len) &&
           UnitsFrom(a, at + 1, 64) == probe.out[t.target[y]];
    }
    fails[0x1B] = ok;
    if (!ok) fails.fill(false);
    if (t.escStep[st].len > 1 || t.escAlone[st].len > 1) t.unitsPerByte = 2;
  }
}

// The units DecodeJis gives for `bytes` from `state`.
bool DecodeJisUnits(const JisTables& t, const std::string& bytes, int state, bool empty, std::u16string& units) {
  std::string buf(bytes.size() * 8 + 64, '\0');
  char* p = buf.data();
  if (!DecodeJis(t, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), p, state, empty)) return false;
  units.clear();
  for (const char* q = buf.data(); q < p; q += 2) {
    units.push_back(static_cast<char16_t>(static_cast<uint8_t>(q[0]) | (static_cast<uint8_t>(q[1]) << 8)));
  }
  return true;
}

// Escape sequences that start with the other second bytes: cut by the end of
// the input, and of three bytes (a fourth byte is left to the converter). The
// state and segment after one are those for which the tables then give the
// converter's answer.
// The escape sequence `seq` of three bytes in state `st`, after `pre[0]` (right
// after a designation) and `pre[1]` (after a character), each `at` bytes long.
void LearnEscapeSequence(JisTables& t, UConverter* c, int st, const std::string (&pre)[2],
                         const int32_t (&at)[2], const std::string& seq, EscSeq& e) {
  const Answer a = AskJis(c, Bytes(pre[1], seq), false);
  if (!a.ok || a.pending >= 3) return;
  const int32_t take = NextStart(a, at[1] + 3 - a.pending, at[1]) - at[1];
  const std::u16string out = UnitsFrom(a, at[1], at[1] + 1);
  if (take < 1 || take > 3 || out.size() > 2) return;
  const Answer v0 = AskJis(c, Bytes(pre[0], seq, kProbe), true);
  const Answer v1 = AskJis(c, Bytes(pre[1], seq, kProbe), true);
  const Answer v2 = AskJis(c, Bytes(pre[1], seq, Bytes(kDesignations[1], kProbe)), true);
  if (!v0.ok || !v1.ok || !v2.ok) return;
  const std::u16string want0 = UnitsFrom(v0, at[0], 64);
  const std::u16string want = UnitsFrom(v1, at[1], 64);
  const std::u16string wantThen = UnitsFrom(v2, at[1], 64);
  const std::string rest = seq.substr(static_cast<std::size_t>(take));
  // The state kept and the segment ended (the usual answer) is tried first;
  // then the other states, then designations.
  for (int k = 0; k < kJisStates * 3 && e.take == 0; ++k) {
    const int next = (st + k) % kJisStates;
    const bool designation = k >= 2 * kJisStates;
    const bool empty = designation || k >= kJisStates;
    std::u16string got, gotThen, got0;
    if (designation && (!out.empty() || take != 3)) break;
    if (!DecodeJisUnits(t, Bytes(rest, kProbe), next, empty, got) || out + got != want ||
        !DecodeJisUnits(t, Bytes(rest, kDesignations[1], kProbe), next, empty, gotThen) || out + gotThen != wantThen) {
      continue;
    }
    // Right after a designation: the same answer, or that of a second designation.
    if (!designation ? want0 != want
                     : !DecodeJisUnits(t, Bytes(rest, kProbe), next, false, got0) || t.emptyOut + got0 != want0) {
      continue;
    }
    e.designation = designation;
    e.out.len = static_cast<uint8_t>(out.size());
    e.out.u[0] = out.empty() ? 0 : out[0];
    e.out.u[1] = out.size() > 1 ? out[1] : 0;
    e.out.take = static_cast<uint8_t>(take);
    e.take = static_cast<uint8_t>(take);
    e.next = static_cast<uint8_t>(next);
    e.empty = empty;
    if (e.out.len > e.take) t.unitsPerByte = 2;
  }
}

void LearnEscapeSequences(JisTables& t, UConverter* c) {
  t.escSeq.resize(256);  // row 0: none
  for (int st = 0; st < kJisStates; ++st) {
    if (!t.escFails[st][0x1B]) continue;
    const std::string d = kDesignations[st];
    const std::string pre[2] = {d, d + (st == t.pairState ? "\x30\x21" : "A")};
    const int32_t at[2] = {static_cast<int32_t>(pre[0].size()), static_cast<int32_t>(pre[1].size())};
    for (int x = 0; x < 256; ++x) {
      if (x == 0x1B || t.escFails[st][x]) continue;
      const std::string cut{'\x1B', static_cast<char>(x)};
      const Answer cut0 = AskJis(c, Bytes(pre[0], cut), true);
      const Answer cut1 = AskJis(c, Bytes(pre[1], cut), true);
      const std::u16string cutOut = UnitsFrom(cut1, at[1], 64);
      if (!cut0.ok || !cut1.ok || UnitsFrom(cut0, at[0], 64) != cutOut || !MakeStep(cutOut, 2, t.escCut[st][x])) {
        t.escCut[st][x] = Step{};
      }
      if (t.escSeq.size() / 256 >= 0xFFFF) continue;
      const std::size_t row = t.escSeq.size() / 256;
      t.escSeq.resize(t.escSeq.size() + 256);
      t.escRow[st][x] = static_cast<uint16_t>(row);
      for (int y = 0; y < 256; ++y) {
        const std::string seq = cut + static_cast<char>(y);
        if (std::none_of(std::begin(kDesignations), std::end(kDesignations),
                         [&seq](const char* des) { return seq == des; })) {
          LearnEscapeSequence(t, c, st, pre, at, seq, t.escSeq[row * 256 + static_cast<std::size_t>(y)]);
        }
      }
    }
  }
}

// Whether the wide steps of DecodeJis hold: plain pairs, plain ASCII and one
// unit for every byte 80-FF in the initial state.
void LearnPlainRuns(JisTables& t) {
  if (t.emptyOut.size() > 3) t.unitsPerByte = 2;
  if (t.pairState >= 0) {
    t.pairsPlain = true;
    for (int a = 0x21; a <= 0x7E; ++a) {
      for (int b = 0x21; b <= 0x7E; ++b) {
        const Step& step = t.pair[static_cast<std::size_t>(a) * 256 + static_cast<std::size_t>(b)];
        if (t.kind[t.pairState][a] != kJisLead || step.take != 2 || step.len != 1) t.pairsPlain = false;
      }
    }
  }
  t.high = t.alone[0][0x80].u[0];
  t.highSame = true;
  for (int b = 0x80; b < 0x100; ++b) {
    const Step& step = t.alone[0][b];
    if (t.kind[0][b] != kJisSingle || t.next[0][b] != 0 || step.len != 1 || step.u[0] != t.high) t.highSame = false;
  }
  t.asciiPlain = true;
  for (int b = 0; b < 0x80; ++b) {
    if (b == 0x1B || b == 0x0E || b == 0x0F) continue;
    if (t.kind[0][b] != kJisSingle || t.next[0][b] != 0 || t.alone[0][b].len != 1 || t.alone[0][b].u[0] != b) {
      t.asciiPlain = false;
    }
  }
}

JisTables BuildJis() {
  JisTables t;
  UErrorCode status = U_ZERO_ERROR;
  Converter cnv(ucnv_open("ISO-2022-JP", &status));
  if (U_FAILURE(status) || !cnv) return t;
  UConverter* c = cnv.get();
  JisProbe probe;
  if (!LearnDesignations(t, c, probe)) return t;
  LearnJisBytes(t, c, probe);
  LearnPairStates(t, c);
  LearnLoneEscapes(t, c, probe);
  LearnEscapeSequences(t, c);
  LearnPlainRuns(t);
  t.usable = true;
  return t;
}

const JisTables& Jis() {
  static const std::unique_ptr<JisTables> tables = std::make_unique<JisTables>(BuildJis());
  return *tables;
}

}  // namespace

bool FastIso2022JpUtf16le(std::string_view block, std::string& out) {
  out.clear();
  const JisTables& t = Jis();
  if (!t.usable) return false;
  const std::size_t n = block.size();
  out.resize(n * 2 * t.unitsPerByte + 64);
  char* p = out.data();
  if (!DecodeJis(t, reinterpret_cast<const uint8_t*>(block.data()), n, p, 0, false)) {
    out.clear();
    return false;
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
  return true;
}

}  // namespace kensora::detect
