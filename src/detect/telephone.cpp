// Telephone numbers (TEL).
#include <algorithm>
#include <optional>

#include "detect/checks.h"
#include "detect/detect_text.h"
#include "detect/detection_engine.h"
#include "text/width.h"

namespace kensora::detect {
namespace {

bool IsTelChar(char16_t c) { return (CharClass(c) & kTelChar) != 0; }

std::size_t CountOf(std::u16string_view s, char16_t c) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), c));
}

}  // namespace

// The first character is always kept, even when it is not a telephone character. The window then
// runs on through telephone characters and is trimmed.
std::u16string GetTelWindow(std::u16string_view window) {
  if (window.empty()) return {};
  std::size_t i = 1;
  while (i < window.size() && IsTelChar(window[i])) ++i;
  return Trim(window.substr(0, i));
}

// Non-ASCII text is first converted to half width. A blank result, or one holding any two-byte
// Shift_JIS character, gives nothing. The text is cut at its first "--", unless that pair starts
// it, and again at its third hyphen. After the cuts, exactly one hyphen rejects it. The cut text
// is written back to candidate. For example, "03-1234-5678--x" becomes "03-1234-5678" with two
// hyphens and digits "0312345678".
std::optional<std::u16string> GetTelDigits(std::u16string& candidate, int telNoOnlyExc) {
  // ASCII text is its own half-width form: skip the conversion round trip.
  const bool ascii = std::all_of(candidate.begin(), candidate.end(), [](char16_t ch) { return ch < 0x80; });
  std::u16string c = ascii ? candidate : U16(text::ToHalfWidth(U8(candidate)));
  if (Trim(c).empty()) return std::nullopt;
  for (char16_t ch : c) {
    if (SjisCharBytes(ch) == 2) return std::nullopt;
  }
  const std::size_t dd = c.find(u"--");
  if (dd != std::u16string::npos && dd > 0) c.erase(dd);
  const std::size_t hyphens = CountOf(c, u'-');
  if (hyphens == 1) return std::nullopt;
  if (hyphens >= 3) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (c[i] == u'-' && ++seen == 3) {
        c.erase(i);
        break;
      }
    }
  }
  // The cut form is written back even when the separator rule below then rejects it.
  candidate = c;

  // With telNoOnlyExc 1, a run of bare digits is refused: at least one hyphen or parenthesis has
  // to remain.
  if (telNoOnlyExc == 1 && c.find_first_of(u"-()") == std::u16string::npos) return std::nullopt;
  std::u16string digits;
  for (char16_t ch : c) {
    if (ch != u' ' && ch != u'-' && ch != u'(' && ch != u')') digits.push_back(ch);
  }
  return digits;
}

// The number length depends on the first three digits. When they match "0*0", the number needs 11
// digits; otherwise it needs 10. For example, "09012345678" has head "090" and needs 11, while
// "0312345678" has head "031" and needs 10. Any excluded pattern fails it. The last test requires
// every kept character to be a decimal digit.
bool GetTelCheck(std::u16string& candidate, int telNoOnlyExc, int telFreeExc) {
  const std::optional<std::u16string> number = GetTelDigits(candidate, telNoOnlyExc);
  if (!number) return false;
  const std::u16string& digits = *number;
  const bool longForm = Like(std::u16string_view(digits).substr(0, 3), u"0*0");
  if (digits.size() != (longForm ? 11u : 10u)) return false;

  static constexpr std::u16string_view kExcluded[] = {
      u"*000000*",   u"*111111*",   u"*222222*",   u"*333333*",   u"*444444*",
      u"*555555*",   u"*666666*",   u"*777777*",   u"*888888*",   u"*999999*",
      u"*123456789*", u"*10101010*", u"*20202020*", u"*30303030*", u"*40404040*",
      u"*50505050*", u"*60606060*", u"*70707070*", u"*80808080*", u"*90909090*",
      u"*0*0*0*0*0*0*", u"010*",    u"020*",       u"030*",       u"040*"};
  for (std::u16string_view p : kExcluded) {
    if (Like(digits, p)) return false;
  }
  if (telFreeExc == 1) {
    // Free-dial and similar prefixes are refused only when telFreeExc is 1.
    for (std::u16string_view p : {u"060*", u"0120*", u"0800*", u"0570*", u"0990*"}) {
      if (Like(digits, p)) return false;
    }
  }
  return std::all_of(digits.begin(), digits.end(), [](char16_t ch) { return ch >= u'0' && ch <= u'9'; });
}

namespace {

// Gives the same answer as GetTelCheck's tests, asked of an already extracted digit string in one
// pass, for both character widths.
template <class Ch>
bool DigitsPass(std::basic_string_view<Ch> d, int telFreeExc) {
  // "0*0" over the first three characters: 11 digits, otherwise 10.
  const std::size_t head = std::min<std::size_t>(d.size(), 3);
  // With three characters this compares the first and third, which is the "0*0" test. Strings
  // shorter than that cannot have length 10 or 11 anyway.
  const bool longForm = head >= 2 && d[0] == '0' && d[head - 1] == '0';
  const std::size_t size = d.size();
  if (size != (longForm ? 11u : 10u)) return false;
  // Every test fails the number, so they are asked in any order: digits only
  // (the exclusions are then only asked of digit strings, which gives the
  // same answer), "*000000*" ... and "*0*0*0*0*0*0*" in one pass, then
  // "*123456789*" and "*10101010*" ... where they may start.
  std::size_t zeros = 0, run = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const Ch ch = d[i];
    if (ch < '0' || ch > '9') return false;
    zeros += ch == '0';
    // run counts equal neighbours. Six in a row match one of the "*dddddd*" exclusions.
    run = (i > 0 && ch == d[i - 1]) ? run + 1 : 1;
    if (run >= 6) return false;
  }
  // Each start leaves room for eight characters. The "123456789" test also needs a ninth, hence
  // its own bound.
  for (std::size_t i = 0; i + 8 <= size; ++i) {
    const Ch ch = d[i];
    if (ch == '1' && i + 9 <= size && d[i + 1] == '2' && d[i + 2] == '3' && d[i + 3] == '4' &&
        d[i + 4] == '5' && d[i + 5] == '6' && d[i + 6] == '7' && d[i + 7] == '8' && d[i + 8] == '9') {
      return false;
    }
    // A nonzero digit alternating with zeros over eight places, such as "30303030", matches one of
    // the "*X0X0X0X0*" exclusions.
    if (ch != '0' && d[i + 1] == '0' && d[i + 2] == ch && d[i + 3] == '0' && d[i + 4] == ch &&
        d[i + 5] == '0' && d[i + 6] == ch && d[i + 7] == '0') {
      return false;
    }
  }
  // Six zeros anywhere in the number match "*0*0*0*0*0*0*".
  if (zeros >= 6) return false;
  // "010*" ... "040*", and with the free-dial exclusion "060*", "0120*", "0800*",
  // "0570*", "0990*".
  if (d[0] == '0' && d[2] == '0' && d[1] >= '1' && d[1] <= '4') return false;
  if (telFreeExc == 1 && d[0] == '0') {
    const Ch a = d[1], b = d[2], c = d[3];
    if ((a == '6' && b == '0') || (a == '1' && b == '2' && c == '0') ||
        (a == '8' && b == '0' && c == '0') || (a == '5' && b == '7' && c == '0') ||
        (a == '9' && b == '9' && c == '0')) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool TelDigitsPass(std::u16string_view digits, int telFreeExc) { return DigitsPass(digits, telFreeExc); }
bool TelDigitsPass(std::string_view digits, int telFreeExc) { return DigitsPass(digits, telFreeExc); }

namespace {

// The stride lets one body read single-byte ASCII (1) or the low bytes of UTF-16LE text (2). cut
// receives the number of characters the candidate keeps. cut is left untouched when the text is
// blank or has exactly one hyphen.
template <std::size_t stride>
bool TelCheckAscii(const char* s, std::size_t n, int telNoOnlyExc, int telFreeExc, std::size_t& cut) {
  // GetTelDigits on ASCII text, which is its own half-width form: the text is
  // cut at its first "--" (unless it starts it) and at its third hyphen; its
  // digits are the rest without spaces, hyphens and parentheses.
  // One pass: the first "--" (not at the start) and the third hyphen end the
  // candidate; a text of spaces alone fails. A number has at most 11 digits:
  // more are counted, not kept.
  char digits[12];
  std::size_t kept = 0, hyphens = 0, end = n;
  bool separator = false, nonSpace = false, pairSeen = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char ch = s[i * stride];
    if (ch == '-') {
      nonSpace = true;
      // Only the first "--" is looked at. A pair at position 0 is passed over, as in GetTelDigits,
      // and its hyphens still count.
      if (!pairSeen && i + 1 < n && s[(i + 1) * stride] == '-') {
        pairSeen = true;
        if (i > 0) {
          end = i;
          break;
        }
      }
      if (++hyphens == 3) {
        end = i;
        break;
      }
      separator = true;
    } else if (ch != ' ') {
      nonSpace = true;
      if (ch == '(' || ch == ')') {
        separator = true;
      } else {
        // The buffer holds at most 12 digits, but every digit is counted. More than 12 fails
        // below, and 12 fails the length test in DigitsPass.
        if (kept < sizeof digits) digits[kept] = ch;
        ++kept;
      }
    }
  }
  if (!nonSpace) return false;
  if (hyphens == 1) return false;
  cut = end;
  if (kept > sizeof digits) return false;
  if (telNoOnlyExc == 1 && !separator) return false;
  return DigitsPass(std::string_view(digits, kept), telFreeExc);
}

}  // namespace

// A stride of 2 selects UTF-16LE reading; any other value reads one byte per character.
bool FastTelCheckAscii(const char* s, std::size_t n, std::size_t stride, int telNoOnlyExc,
                       int telFreeExc, std::size_t& cut) {
  return stride == 2 ? TelCheckAscii<2>(s, n, telNoOnlyExc, telFreeExc, cut)
                     : TelCheckAscii<1>(s, n, telNoOnlyExc, telFreeExc, cut);
}

// The Shift_JIS search runs in state 0 or 5, and the UTF-16LE search in state 0 or 1. A hit in one
// encoding therefore switches off the other for the current and all later prefixes. Returns true
// when a stop is requested or adding fails. Returns false at the table's end or at an empty
// prefix.
bool DetectionEngine::SetFindTel() {
  const int slot = Slot(CategoryIndex::Tel);
  int state = 0;
  for (const WordPair& p : tables_.telPrefixes) {
    if (StopRequested()) return true;
    if (p.text.empty()) return false;
    const std::u16string prefix = U16(p.text);

    if (state == 0 || state == 5) {
      std::size_t pos = FindBytes(raw_, p.sjis, 0);
      while (pos != std::string_view::npos) {
        std::u16string cand = GetTelWindow(SjisWindow(raw_, pos, 30));
        // The step is the window's Shift_JIS byte length, taken before GetTelCheck cuts the
        // candidate, and is at least 1. The next search starts past the whole window.
        const std::size_t advance = std::max<std::size_t>(1, SjisLength(cand));
        if (cand != prefix &&
            GetTelCheck(cand, settings_.TELNOONLYEXC, settings_.TELFREEEXC)) {
          state = 5;
          if (!SetFindDataAdd(slot, U8(cand))) return true;
        }
        pos = FindBytes(raw_, p.sjis, pos + advance);
      }
    }
    if (state == 0 || state == 1) {
      std::size_t pos = FindBytes(raw_, p.utf16le, 0);
      while (pos != std::string_view::npos) {
        std::u16string cand = GetTelWindow(Utf16Window(raw_, pos, 30));
        // UTF-16LE text takes two bytes per unit, so the window's byte length is twice its size.
        const std::size_t advance = std::max<std::size_t>(1, cand.size() * 2);
        if (cand != prefix &&
            GetTelCheck(cand, settings_.TELNOONLYEXC, settings_.TELFREEEXC)) {
          state = 1;
          if (!SetFindDataAdd(slot, U8(cand))) return true;
        }
        pos = FindBytes(raw_, p.utf16le, pos + advance);
      }
    }
  }
  return false;
}

}  // namespace kensora::detect
