// Addresses (JHUSHO): a municipality name followed by the rest of the address.
#include <algorithm>

#include "detect/checks.h"
#include "detect/detect_text.h"
#include "detect/detection_engine.h"

namespace kensora::detect {
namespace {

bool EndsAddress(char16_t c) { return (CharClass(c) & kEndsAddress) != 0; }

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool StartsWith(std::u16string_view s, std::u16string_view p) { return s.substr(0, p.size()) == p; }
bool EndsWith(std::u16string_view s, std::u16string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

}  // namespace

void GetAddressWindow(std::u16string_view window, std::u16string& s) {
  s.clear();
  if (window.empty()) return;
  std::size_t i = 1;
  while (i < window.size() && !EndsAddress(window[i])) ++i;
  std::size_t b = 0;
  while (b < i && (window[b] == u' ' || window[b] == u'\u3000')) ++b;
  while (i > b && (window[i - 1] == u' ' || window[i - 1] == u'\u3000')) --i;
  s.assign(window.substr(b, i - b));
  const std::size_t from = s.size() > 4 ? s.size() - 4 : 0;
  if (std::any_of(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), IsAsciiLetter)) {
    s.pop_back();
    while (s.size() > 1 && IsAsciiLetter(s.back())) s.pop_back();
  }
}

std::u16string GetAddressWindow(std::u16string_view window) {
  std::u16string s;
  GetAddressWindow(window, s);
  return s;
}

namespace {

bool IsSpace(char16_t c) { return c == u'\u3000' || c == u' '; }

// The checks of the window's rest, once the name and the spaces are removed.
bool RestPasses(std::u16string_view rest, std::u16string_view name) {
  if (rest.size() == 1) return false;
  if (EndsWith(name, u"郡") && EndsWith(rest, u"町")) return false;
  if (EndsWith(name, u"市") && EndsWith(rest, u"区")) return false;
  // Words that may not occur anywhere in the rest, found in one pass over it.
  static constexpr std::u16string_view kInside[] = {u"出身", u"発祥", u"など", u"および",
                                                     u"在住", u"ほか", u"に多い"};
  for (std::size_t i = 0; i < rest.size(); ++i) {
    switch (rest[i]) {
      case u'出': case u'発': case u'な': case u'お': case u'在': case u'ほ': case u'に': break;
      default: continue;
    }
    const std::u16string_view tail = std::u16string_view(rest).substr(i);
    for (std::u16string_view w : kInside) {
      if (StartsWith(tail, w)) return false;
    }
  }
  if (rest.empty()) return true;
  switch (rest[0]) {
    case u'動': case u'植': case u'博': case u'郊': case u'役': case u'保': case u'警':
    case u'庁': case u'長':
      for (std::u16string_view w : {u"動物", u"植物", u"博物", u"郊外", u"役所", u"役場", u"保健",
                                    u"警察", u"庁舎", u"長殿"}) {
        if (StartsWith(rest, w)) return false;
      }
      break;
    default:
      break;
  }
  return std::u16string_view(u"のにはがを\uFF5Eで発かやへ産と立以等民").find(rest[0]) ==
         std::u16string_view::npos;
}

}  // namespace

bool GetAddressCheck(std::u16string_view window, std::u16string_view name) {
  if (name.empty() || window.size() <= 1) return false;
  // The window without the name (removed again from the left until none is
  // left), then without spaces of either width; one buffer for the steps, kept
  // between calls. The usual window starts with the name and holds it nowhere
  // else: its rest is what follows the name.
  thread_local std::u16string rest;
  std::u16string_view tail = window;
  if (window.substr(0, name.size()) == name &&
      window.find(name, name.size()) == std::u16string_view::npos) {
    tail = window.substr(name.size());
    if (std::none_of(tail.begin(), tail.end(), IsSpace)) return RestPasses(tail, name);
    rest.assign(tail.begin(), tail.end());
  } else {
    rest.assign(window.begin(), window.end());
    for (std::size_t p; (p = rest.find(name)) != std::u16string::npos;) rest.erase(p, name.size());
  }
  std::erase_if(rest, IsSpace);
  return RestPasses(rest, name);
}

bool DetectionEngine::SetFindJhusho() {
  const int slot = Slot(CategoryIndex::Jhusho);

  // Gate: the first address suffix found decides the reading for this block.
  bool utf16Reading = false, gatePassed = false;
  for (const WordPair& s : tables_.addressSuffixes) {
    if (StopRequested()) return true;
    for (int v = 0; v < 4 && !gatePassed; ++v) {
      if (present_[v] && FindBytes(Variant(v), s.utf16le, 0) != std::string_view::npos) {
        utf16Reading = gatePassed = true;
      }
    }
    if (!gatePassed && FindBytes(raw_, s.sjis, 0) != std::string_view::npos) gatePassed = true;
    if (gatePassed) break;
  }
  if (!gatePassed) return false;

  for (const WordPair& m : tables_.municipalities) {
    if (StopRequested()) return true;
    if (m.text.empty()) return false;
    const std::u16string name = U16(m.text);
    auto examine = [&](const std::u16string& window) -> bool {
      if ((settings_.JUSHOMODE != 1 || window != name) && GetAddressCheck(window, name)) {
        return SetFindDataAdd(slot, U8(window));
      }
      return true;
    };
    if (utf16Reading) {
      for (int v = 0; v < 4; ++v) {
        if (!present_[v]) continue;
        const std::string_view hay = Variant(v);
        std::size_t pos = FindBytes(hay, m.utf16le, 0);
        while (pos != std::string_view::npos) {
          const std::u16string window = GetAddressWindow(Utf16Window(hay, pos, 100));
          const std::size_t next = pos + std::max<std::size_t>(1, window.size() * 2);
          if (!examine(window)) return true;
          pos = FindBytes(hay, m.utf16le, next);
        }
      }
    } else {
      std::size_t pos = FindBytes(raw_, m.sjis, 0);
      while (pos != std::string_view::npos) {
        const std::u16string window = GetAddressWindow(SjisWindow(raw_, pos, 100));
        const std::size_t next = pos + std::max<std::size_t>(1, SjisLength(window));
        if (!examine(window)) return true;
        pos = FindBytes(raw_, m.sjis, next);
      }
    }
  }
  return false;
}

}  // namespace kensora::detect
