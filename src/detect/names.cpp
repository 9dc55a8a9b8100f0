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

bool IsSpace(char16_t c) { return c == u'\u3000' || c == u' '; }

// The text without spaces of either width at its ends.
std::u16string_view TrimmedView(std::u16string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::u16string_view GetNameWindowView(std::u16string_view window) {
  if (window.empty()) return {};
  std::size_t i = 1;
  while (i < window.size() && !EndsName(window[i])) ++i;
  return TrimmedView(window.substr(0, i));
}

std::u16string GetNameWindow(std::u16string_view window) {
  return std::u16string(GetNameWindowView(window));
}

namespace {

// The lookups of the full-name check over the UTF-8 sets, one conversion per
// question.
struct Utf8Lookups {
  const rules::DictionaryTables& t;
  bool Given(std::u16string_view s) const { return InSet(t.givenNames, s); }
  bool GivenExcluded(std::u16string_view s) const { return InSet(t.givenNameExclusions, s); }
  bool FullExcluded(std::u16string_view s) const { return InSet(t.fullNameExclusions, s); }
  std::size_t MaxGiven() const { return std::u16string_view::npos; }
  bool MayBeGiven(char16_t, std::size_t) const { return true; }
};

template <class Lookups>
bool FullNameMatch(std::u16string_view window, std::u16string_view surname, const Lookups& names,
                   std::u16string& given) {
  given.clear();
  if (surname.empty()) return false;
  // Usually the window starts with the surname, its first occurrence.
  const std::size_t at = window.substr(0, surname.size()) == surname ? 0 : window.find(surname);
  if (at == std::u16string_view::npos) return false;
  const std::u16string_view rest = TrimmedView(window.substr(at + surname.size()));
  if (rest.empty()) return false;
  if (IsOneOf(rest.back(), u"町村市区字通")) return false;

  // The longest head of the rest that is a given name (no longer one exists);
  // only the lengths some given name starting with that character has are asked.
  std::u16string_view g;
  for (std::size_t len = std::min(rest.size(), names.MaxGiven()); len >= 1; --len) {
    if (!names.MayBeGiven(rest[0], len)) continue;
    const std::u16string_view head(rest.data(), len);
    if (names.Given(head)) {
      g = head;
      break;
    }
  }
  if (g.empty()) return false;

  const std::size_t L = surname.size() + g.size();
  auto startsJoined = [&](std::u16string_view s) {
    return s.size() >= L && s.substr(0, surname.size()) == surname &&
           s.substr(surname.size(), g.size()) == g;
  };
  if (L <= 2) return false;
  if (L == 3 && startsJoined(window)) return false;
  if (L == 4 && (surname.size() == 1 || g.size() == 1) && startsJoined(window)) return false;
  // The window without spaces of either width (itself when it holds none).
  std::u16string_view compact = window;
  if (std::any_of(window.begin(), window.end(), IsSpace)) {
    thread_local std::u16string compacted;
    compacted.assign(window.begin(), window.end());
    std::erase_if(compacted, IsSpace);
    compact = compacted;
  }
  if (!startsJoined(compact)) return false;
  if (names.GivenExcluded(g)) return false;

  // Position of the given name after the surname (0-based here; q > 0 in 1-based terms).
  const std::size_t q = compact.find(g, surname.size());
  if (q != std::u16string_view::npos) {
    // The character two places after the given name's start ("q + 2", 1-based).
    const std::size_t after = q + 2;
    if (after < compact.size() && IsOneOf(compact[after], u"町寺通")) return false;
    if (names.GivenExcluded(compact.substr(q, 3))) return false;
  }
  // The joined name is the compact window's head of length L.
  if (names.FullExcluded(compact.substr(0, L))) return false;
  given.assign(g);
  return true;
}

}  // namespace

bool GetFullNameMatch(std::u16string_view window, std::u16string_view surname,
                      const rules::DictionaryTables& tables, std::u16string& given) {
  return FullNameMatch(window, surname, Utf8Lookups{tables}, given);
}

bool GetFullNameMatch(std::u16string_view window, std::u16string_view surname,
                      const NameTables& names, std::u16string& given) {
  return FullNameMatch(window, surname, names, given);
}

void NameTables::Fill(Set& set, const std::unordered_set<std::string>& source) {
  set.utf8 = &source;
  set.texts.reserve(source.size());
  for (const std::string& s : source) {
    std::u16string u = U16(s);
    // U8 of a lone surrogate gives U+FFFD, and invalid UTF-8 does not come back
    // as it was: such a list keeps its UTF-8 lookups.
    if (U8(u) != s || u.find(u'\uFFFD') != std::u16string::npos) set.exact = false;
    set.texts.push_back(std::move(u));
  }
  set.lengths.assign(kLengthBuckets, set.exact ? 0u : ~0u);
  if (!set.exact) return;
  set.views.reserve(set.texts.size());
  for (const std::u16string& u : set.texts) {
    set.views.insert(u);
    if (!u.empty()) set.lengths[u[0] % kLengthBuckets] |= LengthBit(u.size());
  }
}

bool NameTables::Set::Contains(std::u16string_view s) const {
  if (!exact) return InSet(*utf8, s);
  if (!s.empty() && !MayHold(s[0], s.size())) return false;
  return views.count(s) != 0;
}

NameTables::NameTables(const rules::DictionaryTables& tables) {
  Fill(given_, tables.givenNames);
  Fill(givenExcl_, tables.givenNameExclusions);
  Fill(fullExcl_, tables.fullNameExclusions);
  maxGiven_ = std::u16string_view::npos;
  if (given_.exact) {
    maxGiven_ = 0;
    for (const std::u16string& u : given_.texts) maxGiven_ = std::max(maxGiven_, u.size());
  }
}

bool NameTables::Given(std::u16string_view s) const { return given_.Contains(s); }
bool NameTables::GivenExcluded(std::u16string_view s) const { return givenExcl_.Contains(s); }
bool NameTables::FullExcluded(std::u16string_view s) const { return fullExcl_.Contains(s); }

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
