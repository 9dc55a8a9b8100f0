// Exclusion and inclusion lists: parsing, the lookup sets and the wildcard match.
#include "rules/lists.h"

#include <cstdint>

#include "text/encoding.h"

namespace kensora::rules {
namespace {

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  // A full-width blank (U+3000) counts as a blank too.
  while (s.size() >= 3 && s.substr(0, 3) == "\xE3\x80\x80") s.remove_prefix(3);
  while (s.size() >= 3 && s.substr(s.size() - 3) == "\xE3\x80\x80") s.remove_suffix(3);
  return s;
}

// Decodes UTF-8 into code points; a byte that starts no valid sequence is one unit.
std::u32string Units(std::string_view s) {
  std::u32string out;
  // Each code point takes at least one byte, so the byte count bounds the number of units.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length. For example, 0xC3 >> 5 is 6, so the length is 2. A
    // continuation byte or a byte above 0xF7 gives 0 and falls to the raw-byte path.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut short by the end of the string is not valid, so each of its bytes becomes a
    // raw unit.
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (!ok) {
      out.push_back(0x110000u + c);  // raw byte, never equal to a character
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // For example, "é" is C3 A9: (0xC3 & 0x1F) = 3, then (3 << 6) | 0x29 = 0xE9.
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Matches one bracket list at p (just after "["); returns the position after "]" or npos.
size_t MatchBracket(const std::u32string& p, size_t pos, char32_t ch, bool& matched) {
  bool negate = false;
  // A "!" only negates when it comes right after "["; anywhere else it is an ordinary list member.
  if (pos < p.size() && p[pos] == U'!') {
    negate = true;
    ++pos;
  }
  bool any = false;
  size_t i = pos;
  for (; i < p.size() && p[i] != U']'; ++i) {
    // "A-C" is a range when a third unit follows that is not "]". In "[A-]" the "-" is a plain
    // member. In "[C-A]" no character can fall in the range.
    if (i + 2 < p.size() && p[i + 1] == U'-' && p[i + 2] != U']') {
      if (ch >= p[i] && ch <= p[i + 2]) any = true;
      i += 2;
    } else if (p[i] == ch) {
      any = true;
    }
  }
  if (i >= p.size()) return std::u32string::npos;  // no closing bracket
  matched = negate ? !any : any;
  // "[]" matches nothing, and "[!]" matches any character. In both cases the list is empty and the
  // result is the position after "]".
  return i + 1;
}

// Succeeds only when p from pi consumes all of t from ti. Only the latest "*" is kept for retries.
bool Like(const std::u32string& t, size_t ti, const std::u32string& p, size_t pi) {
  // Iterative with backtracking on the last "*".
  size_t starP = std::u32string::npos, starT = 0;
  while (true) {
    if (pi < p.size() && p[pi] == U'*') {
      while (pi < p.size() && p[pi] == U'*') ++pi;
      // Trailing stars match whatever text is left, including none.
      if (pi == p.size()) return true;
      starP = pi;
      starT = ti;
      continue;
    }
    // Text left over after the pattern is used up counts as a mismatch and goes to the star retry.
    if (ti == t.size() && pi == p.size()) return true;
    bool step = false;
    size_t nextP = pi + 1;
    if (ti < t.size() && pi < p.size()) {
      const char32_t pc = p[pi], tc = t[ti];
      if (pc == U'?') {
        step = true;
      } else if (pc == U'#') {
        step = tc >= U'0' && tc <= U'9';
      } else if (pc == U'[') {
        bool m = false;
        const size_t after = MatchBracket(p, pi + 1, tc, m);
        if (after == std::u32string::npos) {
          step = tc == U'[';  // an unclosed "[" stands for itself
        } else {
          step = m;
          nextP = after;
        }
      } else {
        step = pc == tc;
      }
    }
    if (step) {
      ++ti;
      pi = nextP;
      continue;
    }
    // Fails when there is no star to retry, or when the star has already absorbed all of the text.
    if (starP == std::u32string::npos || starT >= t.size()) return false;
    // The star takes one more unit and the match resumes after it. For "*B" against "AB": "B"
    // fails against "A", the star takes "A", and "B" matches "B".
    ++starT;
    ti = starT;
    pi = starP;
  }
}

}  // namespace

// Any value outside the four kinds gets "".
const char* ListFileName(ListKind kind) {
  switch (kind) {
    case ListKind::ExtInclude: return "EXT_INC.PID";
    case ListKind::ExtExclude: return "EXT_EXC.PID";
    case ListKind::FileExclude: return "FILE_EXC.PID";
    case ListKind::FolderExclude: return "FLDR_EXC.PID";
  }
  return "";
}

bool IsExtensionList(ListKind kind) {
  return kind == ListKind::ExtInclude || kind == ListKind::ExtExclude;
}

std::string UpperKey(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

KeySet& ListSet(ListKind kind, ListSets& sets) {
  switch (kind) {
    case ListKind::ExtInclude: return sets.ExtIncludeSet;
    case ListKind::ExtExclude: return sets.ExtExcludeSet;
    case ListKind::FileExclude: return sets.FileExcludeSet;
    // FolderExclude, and any value outside the enum, falls through to FolderExcludeSet.
    case ListKind::FolderExclude: break;
  }
  return sets.FolderExcludeSet;
}

const KeySet& ListSet(ListKind kind, const ListSets& sets) {
  // const is cast away only to share the switch; the reference is handed back as const.
  return ListSet(kind, const_cast<ListSets&>(sets));
}

void RebuildPatterns(ListKind kind, ListSets& sets) {
  // Extension lists have no pattern set.
  if (IsExtensionList(kind)) return;
  KeySet& patterns =
      kind == ListKind::FileExclude ? sets.FileExcludePatterns : sets.FolderExcludePatterns;
  patterns.Clear();
  for (const auto& key : ListSet(kind, sets)) {
    // Only "*" marks a pattern. Keys with "?", "#" or "[" but no "*" stay in the set and are not
    // added here.
    if (key.find('*') != std::string::npos) patterns.Add(key);
  }
}

void ParseListText(ListKind kind, std::string_view plain, ListSets& sets) {
  KeySet& set = ListSet(kind, sets);
  // The set is emptied even when the text is empty or holds only blank lines.
  set.Clear();
  // List files are code page 932; a file that is valid UTF-8 is taken as it is.
  const std::string text =
      text::IsValidUtf8(plain) ? std::string(plain) : text::FromCp932(plain);
  size_t start = 0;
  // The "<=" reads a last line that has no LF. After a final LF, the extra empty piece is skipped.
  // A CR before each LF is removed by Trim.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = Trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (IsExtensionList(kind)) {
      // In extension lists, a line starting with an apostrophe is skipped.
      if (line.front() == '\'') continue;
      // "doc" becomes the key ".DOC". MakeListText removes the dots again when writing.
      set.Add("." + UpperKey(line));
    } else {
      set.Add(UpperKey(line));
    }
  }
  // Runs after the set is full, so the pattern set reflects exactly the parsed keys.
  RebuildPatterns(kind, sets);
}

std::string MakeListText(ListKind kind, const std::vector<std::string>& entries) {
  std::string out;
  for (const auto& e : entries) {
    std::string key = UpperKey(e);
    if (IsExtensionList(kind)) {
      std::string noDots;
      // Every dot is dropped, so ".tar.gz" is written as "TARGZ" and parsed back as ".TARGZ".
      for (char c : key) {
        if (c != '.') noDots.push_back(c);
      }
      key = std::move(noDots);
    }
    out += key;
    out += "\r\n";
  }
  return out;
}

bool LikeMatch(std::string_view text, std::string_view pattern) {
  // Both sides are decoded on every call; LikePattern decodes the pattern only once.
  return Like(Units(text), 0, Units(pattern), 0);
}

// The original bytes are kept for Text(); only the decoded units take part in matching.
LikePattern::LikePattern(std::string_view pattern) : text_(pattern), units_(Units(pattern)) {}

bool LikePattern::Match(std::string_view text) const { return Like(Units(text), 0, units_, 0); }

}  // namespace kensora::rules
