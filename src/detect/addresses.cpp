// Addresses (JHUSHO): a municipality name followed by the rest of the address.
#include <algorithm>

#include "detect/checks.h"
#include "detect/detect_text.h"
#include "detect/detection_engine.h"

namespace kensora::detect {
namespace {

bool EndsAddress(char16_t c) { return (CharClass(c) & kEndsAddress) != 0; }

// Setting bit 5 makes capitals small and moves no other unit into a to z.
bool IsAsciiLetter(char16_t c) { return static_cast<unsigned>((c | 0x20) - u'a') < 26; }

bool StartsWith(std::u16string_view s, std::u16string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::u16string_view FinishAddressWindow(std::u16string_view s) {
  const char16_t* b = s.data();
  const char16_t* e = b + s.size();
  while (b < e && (*b == u' ' || *b == u'\u3000')) ++b;
  while (e > b && (e[-1] == u' ' || e[-1] == u'\u3000')) --e;
  // An ASCII letter among the last four characters: the last character goes,
  // then the ASCII letters before it.
  bool letter = false;
  for (const char16_t* p = e - b > 4 ? e - 4 : b; p < e; ++p) letter = letter || IsAsciiLetter(*p);
  if (letter) {
    --e;
    while (e - b > 1 && IsAsciiLetter(e[-1])) --e;
  }
  return std::u16string_view(b, static_cast<std::size_t>(e - b));
}

std::u16string_view GetAddressWindowView(std::u16string_view window) {
  if (window.empty()) return {};
  std::size_t i = 1;
  while (i < window.size() && !EndsAddress(window[i])) ++i;
  return FinishAddressWindow(window.substr(0, i));
}

std::u16string_view Utf16AddressCut(std::string_view bytes, std::size_t pos, std::size_t n,
                                    std::u16string& buffer) {
  if (pos >= bytes.size()) return {};
  const std::string_view w = bytes.substr(pos, n);
  const std::size_t units = w.size() / 2;
  const auto* u = reinterpret_cast<const uint8_t*>(w.data());
  auto unit = [u](std::size_t i) { return static_cast<char16_t>(u[2 * i] | (u[2 * i + 1] << 8)); };
  std::size_t b = 0;
  while (b < units && (unit(b) == u' ' || unit(b) == u'\u3000')) ++b;
  if (buffer.size() < units) buffer.resize(units);
  char16_t* const begin = buffer.data();
  char16_t* o = begin;
  // The first character never ends the window; the cut stops before the first
  // one that does (trailing spaces are left to the window's trim).
  if (b < units) *o++ = unit(b);
  for (std::size_t i = b + 1; i < units; ++i) {
    const char16_t c = unit(i);
    if (EndsAddress(c)) break;
    *o++ = c;
  }
  return std::u16string_view(begin, static_cast<std::size_t>(o - begin));
}

std::u16string_view Utf16AddressWindow(std::string_view bytes, std::size_t pos, std::size_t n,
                                       std::u16string& buffer) {
  // The cut holds no ending character after its first one.
  return FinishAddressWindow(Utf16AddressCut(bytes, pos, n, buffer));
}

void GetAddressWindow(std::u16string_view window, std::u16string& s) {
  s.assign(GetAddressWindowView(window));
}

std::u16string GetAddressWindow(std::u16string_view window) {
  std::u16string s;
  GetAddressWindow(window, s);
  return s;
}

namespace {

bool IsSpace(char16_t c) { return c == u'\u3000' || c == u' '; }

// Characters that may begin one of the words the rest may not hold anywhere.
bool StartsInsideWord(char16_t c) {
  switch (c) {
    case u'出': case u'発': case u'な': case u'お': case u'在': case u'ほ': case u'に': return true;
    default: return false;
  }
}

// The longest of those words, in characters.
constexpr std::size_t kInsideWordMax = 3;

// Whether the rest holds one of those words from index i on (rest[i] starts one).
bool InsideWordAt(std::u16string_view rest, std::size_t i) {
  static constexpr std::u16string_view kInside[] = {u"出身", u"発祥", u"など", u"および",
                                                     u"在住", u"ほか", u"に多い"};
  static_assert(std::ranges::max(kInside, {}, &std::u16string_view::size).size() == kInsideWordMax);
  const std::u16string_view tail = rest.substr(i);
  for (std::u16string_view w : kInside) {
    if (StartsWith(tail, w)) return true;
  }
  return false;
}

// The checks of the window's rest before its words: its length, "郡...町" and
// "市...区".
bool RestEndsPass(std::u16string_view rest, std::u16string_view name) {
  if (rest.size() == 1) return false;
  if (!rest.empty() && !name.empty()) {
    if (name.back() == u'郡' && rest.back() == u'町') return false;
    if (name.back() == u'市' && rest.back() == u'区') return false;
  }
  return true;
}

// The checks of the rest's first character (once its words have passed).
bool RestStartPasses(std::u16string_view rest) {
  if (rest.empty()) return true;
  switch (rest[0]) {
    case u'動': case u'植': case u'博': case u'郊': case u'役': case u'保': case u'警':
    case u'庁': case u'長':
      for (std::u16string_view w : {u"動物", u"植物", u"博物", u"郊外", u"役所", u"役場", u"保健",
                                    u"警察", u"庁舎", u"長殿"}) {
        if (StartsWith(rest, w)) return false;
      }
      return true;
    case u'の': case u'に': case u'は': case u'が': case u'を': case u'\uFF5E': case u'で':
    case u'発': case u'か': case u'や': case u'へ': case u'産': case u'と': case u'立':
    case u'以': case u'等': case u'民':
      return false;
    default:
      return true;
  }
}

// The checks of the window's rest, once the name and the spaces are removed;
// the words it may not hold are looked for from index `from` on (those
// starting before it are known to be absent).
bool RestPasses(std::u16string_view rest, std::u16string_view name, std::size_t from = 0) {
  if (!RestEndsPass(rest, name)) return false;
  for (std::size_t i = from; i < rest.size(); ++i) {
    if (StartsInsideWord(rest[i]) && InsideWordAt(rest, i)) return false;
  }
  return RestStartPasses(rest);
}

}  // namespace

bool AddressRestPasses(std::u16string_view rest, std::u16string_view name) { return RestPasses(rest, name); }

bool GetAddressCheck(std::u16string_view window, std::u16string_view name) {
  if (name.empty() || window.size() <= 1) return false;
  // The usual window starts with the name and holds it nowhere else: its rest
  // is what follows the name without its spaces. Until the first space the
  // rest is the window's own characters, and the words it may not hold are
  // looked for as they come; from the first space on it is gathered into a
  // buffer on the stack (a window is at most 100 bytes of text) and words are
  // looked for only where one may run across a removed space or lie beyond it.
  constexpr std::size_t kRestMax = 128;
  if (window.size() - name.size() <= kRestMax && window.substr(0, name.size()) == name) {
    const std::u16string_view tail = window.substr(name.size());
    const char16_t first = name[0];
    bool usual = true, inside = false;
    std::size_t i = 0;
    for (; i < tail.size(); ++i) {
      const char16_t c = tail[i];
      if ((c == first && StartsWith(tail.substr(i), name)) || IsSpace(c)) break;
      inside = inside || (StartsInsideWord(c) && InsideWordAt(tail, i));
    }
    if (i == tail.size()) return !inside && RestEndsPass(tail, name) && RestStartPasses(tail);
    char16_t kept[kRestMax];
    const std::size_t beforeSpace = i;
    std::copy(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(i), kept);
    std::size_t n = i;
    for (; i < tail.size(); ++i) {
      const char16_t c = tail[i];
      if (c == first && StartsWith(tail.substr(i), name)) {
        usual = false;
        break;
      }
      kept[n] = c;
      n += IsSpace(c) ? 0 : 1;
    }
    if (usual) {
      if (inside) return false;  // a word found before the first space is in the rest too
      const std::size_t from = beforeSpace > kInsideWordMax - 1 ? beforeSpace - (kInsideWordMax - 1) : 0;
      return RestPasses(std::u16string_view(kept, n), name, from);
    }
  }
  // Otherwise the window without the name (removed again from the left until
  // none is left), then without spaces of either width; one buffer for the
  // steps, kept between calls.
  thread_local std::u16string rest;
  rest.assign(window.begin(), window.end());
  for (std::size_t p; (p = rest.find(name)) != std::u16string::npos;) rest.erase(p, name.size());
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
