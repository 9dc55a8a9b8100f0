// Full names (SHIMEI) and surnames alone (MYOUJI).
#include <algorithm>

#include "detect/checks.h"
#include "detect/detect_text.h"
#include "detect/detection_engine.h"

namespace kensora::detect {
namespace {

// Characters that end a name run (see the class table).
bool EndsName(char16_t c) { return (CharClass(c) & kEndsName) != 0; }

bool IsOneOf(char16_t c, std::u16string_view set) { return set.find(c) != std::u16string_view::npos; }

bool InSet(const std::unordered_set<std::string>& set, std::u16string_view s) {
  return set.count(U8(s)) != 0;
}

}  // namespace

std::u16string GetNameWindow(std::u16string_view window) {
  if (window.empty()) return {};
  std::size_t i = 1;
  while (i < window.size() && !EndsName(window[i])) ++i;
  return Trim(window.substr(0, i));
}

bool GetFullNameMatch(std::u16string_view window, std::u16string_view surname,
                      const rules::DictionaryTables& tables, std::u16string& given) {
  given.clear();
  if (surname.empty()) return false;
  const std::size_t at = window.find(surname);
  if (at == std::u16string_view::npos) return false;
  const std::u16string rest = Trim(window.substr(at + surname.size()));
  if (rest.empty()) return false;
  if (IsOneOf(rest.back(), u"町村市区字通")) return false;

  std::u16string g;
  for (std::size_t len = rest.size(); len >= 1; --len) {
    const std::u16string_view head(rest.data(), len);
    if (InSet(tables.givenNames, head)) {
      g.assign(head);
      break;
    }
  }
  if (g.empty()) return false;

  const std::u16string joined = std::u16string(surname) + g;
  const std::size_t L = joined.size();
  if (L <= 2) return false;
  if (L == 3 && window.substr(0, 3) == joined) return false;
  if (L == 4 && (surname.size() == 1 || g.size() == 1) && window.substr(0, 4) == joined) {
    return false;
  }
  const std::u16string compact = GetDeleteText(GetDeleteText(window, u"\u3000"), u" ");
  if (compact.substr(0, L) != joined) return false;
  if (InSet(tables.givenNameExclusions, g)) return false;

  // Position of the given name after the surname (0-based here; q > 0 in 1-based terms).
  const std::size_t q = compact.find(g, surname.size());
  if (q != std::u16string::npos) {
    // The character two places after the given name's start ("q + 2", 1-based).
    const std::size_t after = q + 2;
    if (after < compact.size() && IsOneOf(compact[after], u"町寺通")) return false;
    if (InSet(tables.givenNameExclusions, std::u16string_view(compact).substr(q, 3))) return false;
  }
  if (InSet(tables.fullNameExclusions, joined)) return false;
  given = g;
  return true;
}

bool DetectionEngine::SetFindShimei() {
  const int slot = Slot(CategoryIndex::Shimei);
  bool latch = false;
  const std::size_t n = SurnameLimit();
  std::u16string given;
  for (std::size_t i = 0; i < n; ++i) {
    if (StopRequested()) return true;
    const WordPair& w = tables_.surnames[i];
    if (SkipWord(w, Filter::Surname)) continue;
    const std::u16string surname = U16(w.text);

    auto examine = [&](const std::u16string& window) -> bool {
      if (GetFullNameMatch(window, surname, tables_, given)) {
        return SetFindDataAdd(slot, U8(surname + u"\u3000" + given));
      }
      return true;
    };

    if (!latch) {
      for (int v = 0; v < 4; ++v) {
        if (!present_[v]) continue;
        const std::string_view hay = Variant(v);
        std::size_t pos = FindBytes(hay, w.utf16le, 0);
        while (pos != std::string_view::npos) {
          const std::u16string window = GetNameWindow(Utf16Window(hay, pos, 20));
          const std::size_t next = pos + std::max<std::size_t>(1, window.size() * 2);
          if (!examine(window)) return true;
          pos = FindBytes(hay, w.utf16le, next);
        }
      }
    }
    std::size_t pos = FindBytes(raw_, w.sjis, 0);
    while (pos != std::string_view::npos) {
      latch = true;
      const std::u16string window = GetNameWindow(SjisWindow(raw_, pos, 20));
      const std::size_t next = pos + std::max<std::size_t>(1, SjisLength(window));
      if (!examine(window)) return true;
      pos = FindBytes(raw_, w.sjis, next);
    }
  }
  return false;
}

}  // namespace kensora::detect
