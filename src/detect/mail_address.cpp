// Mail addresses (MAIL): the run of address characters on both sides of "@".
#include <algorithm>

#include "detect/checks.h"
#include "detect/detect_text.h"
#include "detect/detection_engine.h"

namespace kensora::detect {
namespace {

// A character counts as part of an address when its class bits include kMailChar; GetMailPart
// stops at the first character without that bit.
bool IsMailChar(char16_t c) { return (CharClass(c) & kMailChar) != 0; }

}  // namespace

// Side 1 returns the leading run of address characters, for the text to the right of the match.
// Any other side returns the trailing run, for the text to its left. Both results are trimmed. A
// side that starts (side 1) or ends (other sides) on a non-address character gives an empty part.
std::u16string GetMailPart(std::u16string_view text, int side) {
  if (side == 1) {
    std::size_t i = 0;
    while (i < text.size() && IsMailChar(text[i])) ++i;
    return Trim(text.substr(0, i));
  }
  std::size_t i = text.size();
  while (i > 0 && IsMailChar(text[i - 1])) --i;
  return Trim(text.substr(i));
}

bool GetMailCheck(std::u16string_view candidate) {
  if (Trim(candidate).empty()) return false;
  for (char16_t c : candidate) {
    if (SjisCharBytes(c) != 1) return false;
  }
  if (!Like(candidate, u"*@*.*")) return false;
  if (candidate.size() <= 8) return false;
  static constexpr std::u16string_view kExcluded[] = {
      u"@*.*",   u"*@",    u".*",       u"*.",        u"*..*", u"*@*@*", u"*@*.dll", u"*@*.htm*",
      u"*/",     u"/*",    u"*@.*",     u"*---*",     u"*+++*", u"*xxx.xxx*", u"*.ht",  u"*.h",
      u"*&",     u"&*",    u"*_",       u"_*",        u"*-",   u"-*"};
  for (std::u16string_view p : kExcluded) {
    if (Like(candidate, p)) return false;
  }
  return true;
}

// The state carries across table words. A Shift_JIS hit sets 5, and from then on the UTF-16LE
// search is skipped. A UTF-16LE hit sets 1, and from then on later words skip the Shift_JIS
// search. Returns true when a stop is requested or SetFindDataAdd fails. Returns false when the
// table is done or an empty word is met.
bool DetectionEngine::SetFindMail() {
  const int slot = Slot(CategoryIndex::Mail);
  int state = 0;
  for (const WordPair& at : tables_.mail) {
    if (StopRequested()) return true;
    if (at.text.empty()) return false;

    // The left window starts up to span bytes before the hit, clamped at 0, and is at least 1 byte
    // long. With span 40: h=100 gives (60,40), h=10 gives (0,10), and h=0 gives (0,1).
    auto leftRange = [](std::size_t h, std::size_t span) {
      const std::size_t start = h > span ? h - span : 0;
      return std::pair<std::size_t, std::size_t>(start, std::max<std::size_t>(1, h - start));
    };
    // Returns 1 when the joined candidate is added, -1 when adding fails (the caller then stops
    // with true), and 0 when it is rejected. A bare "@" is never checked.
    auto examine = [&](const std::u16string& left, const std::u16string& right) -> int {
      const std::u16string cand = GetMailPart(left, 2) + GetMailPart(right, 1);
      if (cand != u"@" && GetMailCheck(cand)) return SetFindDataAdd(slot, U8(cand)) ? 1 : -1;
      return 0;
    };

    if (state == 0 || state == 5) {
      std::size_t h = FindBytes(raw_, at.sjis, 0);
      while (h != std::string_view::npos) {
        const auto [ls, ln] = leftRange(h, 40);
        const int r = examine(SjisWindow(raw_, ls, ln), SjisWindow(raw_, h, 30));
        if (r < 0) return true;
        if (r > 0) state = 5;
        h = FindBytes(raw_, at.sjis, h + 5);
      }
    }
    if (state != 5) {
      std::size_t h = FindBytes(raw_, at.utf16le, 0);
      while (h != std::string_view::npos) {
        const auto [ls, ln] = leftRange(h, 40);
        const int r = examine(Utf16Window(raw_, ls, ln), Utf16Window(raw_, h, 30));
        if (r < 0) return true;
        if (r > 0) state = 1;
        h = FindBytes(raw_, at.utf16le, h + 5);
      }
    }
  }
  return false;
}

}  // namespace kensora::detect
