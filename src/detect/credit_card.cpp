// Credit card numbers (CREDIT): prefix, Luhn check, digit spread, masking.
#include <algorithm>
#include <array>
#include <optional>

#include "detect/checks.h"
#include "detect/detect_text.h"
#include "detect/detection_engine.h"

namespace kensora::detect {
namespace {

// Only hyphen, underscore, asterisk and the ASCII space are removed. All other characters,
// including a full-width space, are kept.
std::u16string RemoveSeparators(std::u16string_view s) {
  std::u16string out;
  for (char16_t c : s) {
    if (c != u'-' && c != u'_' && c != u'*' && c != u' ') out.push_back(c);
  }
  return out;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// The first character is kept whatever it is, then the run of characters flagged kDigitChar after
// it. The result is trimmed and capped at 16 characters, so 17 digits in a row lose the last one.
std::u16string GetCardWindow(std::u16string_view window) {
  const std::u16string s = RemoveSeparators(Trim(window));
  if (s.empty()) return {};
  std::size_t i = 1;
  while (i < s.size()) {
    if ((CharClass(s[i]) & kDigitChar) == 0) break;
    ++i;
  }
  std::u16string out = Trim(std::u16string_view(s).substr(0, i));
  if (out.size() > 16) out.resize(16);
  return out;
}

// Works from the right and doubles every second digit, subtracting 9 when the double exceeds 9.
// For example, "18" gives 8 + 2 = 10, which is valid. Any non-digit rejects, and an empty view
// sums to 0 and passes.
bool LuhnValid(std::u16string_view digits) {
  int sum = 0;
  bool twice = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (!IsDigit(*it)) return false;
    int d = *it - u'0';
    if (twice) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

namespace {

// The first six digits of a candidate that passes every number check (length
// by prefix, digits only, Luhn, spread of digits), or nothing.
std::optional<std::string> GetCardFirstSix(std::u16string_view candidate) {
  const std::u16string n = RemoveSeparators(Trim(candidate));
  const std::u16string_view head = std::u16string_view(n).substr(0, 2);
  std::u16string padded;
  // 14 characters starting "36" are padded with two zeros, and 15 starting "37" with one. 16 are
  // accepted only if not starting with either; every other length is rejected. The padding feeds
  // only the digit spread, since Luhn runs on the unpadded number.
  if (n.size() == 14 && head == u"36") {
    padded = n + u"00";
  } else if (n.size() == 15 && head == u"37") {
    padded = n + u"0";
  } else if (n.size() == 16 && head != u"36" && head != u"37") {
    padded = n;
  } else {
    return std::nullopt;
  }
  if (!std::all_of(n.begin(), n.end(), IsDigit)) return std::nullopt;
  if (!LuhnValid(n)) return std::nullopt;

  std::array<int, 10> freq{};
  // Indexing by c - u'0' relies on the all-digits test above, and padding zeros count toward digit
  // 0.
  for (char16_t c : padded) ++freq[static_cast<std::size_t>(c - u'0')];
  int kinds = 0;
  // Rejects any digit seen six or more times, or fewer than seven distinct digits. For example,
  // "4111111111111111" holds fifteen ones.
  for (int f : freq) {
    if (f >= 6) return std::nullopt;
    if (f > 0) ++kinds;
  }
  if (kinds < 7) return std::nullopt;
  // The padding sits at the end of a number of at least 14 digits, so these six are the number's
  // own first six.
  return std::string(padded.begin(), padded.begin() + 6);  // ASCII digits
}

std::u16string IssuerNamePart(const rules::CardIssuer& issuer) { return u"：【" + U16(issuer.name) + u"】"; }

// A found issuer always passes with its name. Without one, CREDITMODE 0 passes with the
// unknown-card caption, and any other mode rejects.
bool GetCardNamePart(const rules::CardIssuer* issuer, int creditMode, std::u16string& namePart) {
  if (issuer != nullptr) {
    namePart = IssuerNamePart(*issuer);
    return true;
  }
  if (creditMode == 0) {
    namePart = u"：【カード名不明】";
    return true;
  }
  return false;
}

// GetCardFirstSix as a number for a candidate of ASCII digits only (which
// trimming and removing separators leave as it is), without its copies.
std::optional<uint32_t> DigitsFirstSix(std::u16string_view n) {
  // Reads n[0] and n[1] unchecked, so the caller must pass at least two characters. The length and
  // digit tests mirror GetCardFirstSix, with the padding zeros counted directly in freq[0].
  const bool head36 = n[0] == u'3' && n[1] == u'6', head37 = n[0] == u'3' && n[1] == u'7';
  std::size_t padding = 0;
  if (n.size() == 14 && head36) {
    padding = 2;
  } else if (n.size() == 15 && head37) {
    padding = 1;
  } else if (!(n.size() == 16 && !head36 && !head37)) {
    return std::nullopt;
  }
  if (!LuhnValid(n)) return std::nullopt;
  std::array<int, 10> freq{};
  freq[0] = static_cast<int>(padding);  // the padding zeros
  for (char16_t c : n) ++freq[static_cast<std::size_t>(c - u'0')];
  int kinds = 0;
  for (int f : freq) {
    if (f >= 6) return std::nullopt;
    if (f > 0) ++kinds;
  }
  if (kinds < 7) return std::nullopt;
  uint32_t six = 0;
  for (std::size_t i = 0; i < 6; ++i) six = six * 10 + static_cast<uint32_t>(n[i] - u'0');
  return six;
}

}  // namespace

bool GetCardCheck(std::u16string_view candidate, const std::vector<rules::CardIssuer>& issuers,
                  int creditMode, std::u16string& namePart) {
  namePart.clear();
  const std::optional<std::string> first6 = GetCardFirstSix(candidate);
  if (!first6) return false;
  // A linear walk, where the first issuer whose prefix equals the six digits wins.
  const rules::CardIssuer* found = nullptr;
  for (const rules::CardIssuer& issuer : issuers) {
    if (issuer.prefix == *first6) {
      found = &issuer;
      break;
    }
  }
  return GetCardNamePart(found, creditMode, namePart);
}

CardIssuerIndex MakeCardIssuerIndex(const std::vector<rules::CardIssuer>& issuers) {
  CardIssuerIndex index;
  for (const rules::CardIssuer& issuer : issuers) {
    const std::string& prefix = issuer.prefix;
    // Only prefixes of exactly six ASCII digits are indexed. try_emplace keeps the first issuer of
    // a duplicate prefix, as the list walk does.
    if (prefix.size() != 6 || !std::all_of(prefix.begin(), prefix.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    uint32_t six = 0;
    for (char c : prefix) six = six * 10 + static_cast<uint32_t>(c - '0');
    index.namePart_.try_emplace(six, IssuerNamePart(issuer));
  }
  return index;
}

bool GetCardCheck(std::u16string_view candidate, const CardIssuerIndex& index, int creditMode,
                  std::u16string& namePart) {
  namePart.clear();
  std::optional<uint32_t> six;
  // The copy-free path is taken only for digit-only candidates of 14 or more characters, which
  // also meets DigitsFirstSix's two-character precondition. Anything else goes through the general
  // check and its six ASCII digits are turned into a number.
  if (candidate.size() >= 14 && std::all_of(candidate.begin(), candidate.end(), IsDigit)) {
    six = DigitsFirstSix(candidate);
  } else if (const std::optional<std::string> first6 = GetCardFirstSix(candidate)) {
    six = 0;
    for (char c : *first6) *six = *six * 10 + static_cast<uint32_t>(c - '0');
  }
  if (!six) return false;
  if (const std::u16string* name = index.Find(*six)) {
    namePart = *name;
    return true;
  }
  return GetCardNamePart(nullptr, creditMode, namePart);
}

bool DetectionEngine::SetFindCredit() {
  const int slot = Slot(CategoryIndex::Credit);
  // 0 means nothing found yet, 5 means a Shift_JIS finding and 1 means a UTF-16 finding. Once one
  // reading finds a card, later prefixes are searched only in that reading.
  int state = 0;
  std::u16string namePart;
  // Replaces the last four characters with asterisks and appends the name part from the latest
  // successful check. A passing candidate has at least 14 characters.
  auto masked = [&](const std::u16string& cand) {
    return U8(cand.substr(0, cand.size() - 4) + u"****" + namePart);
  };
  for (const WordPair& p : tables_.cardPrefixes) {
    if (StopRequested()) return true;
    // An entry with empty text ends the prefix walk with false.
    if (p.text.empty()) return false;
    const std::u16string prefix = U16(p.text);

    if (state == 0 || state == 5) {
      std::size_t pos = FindBytes(raw_, p.sjis, 0);
      while (pos != std::string_view::npos) {
        const std::u16string cand = GetCardWindow(SjisWindow(raw_, pos, 30));
        // A window that is only the prefix itself is skipped.
        if (cand != prefix && GetCardCheck(cand, tables_.cardIssuers, settings_.CREDITMODE, namePart)) {
          // A false result from SetFindDataAdd ends the search, returning true as a stop request
          // does.
          if (!SetFindDataAdd(slot, masked(cand))) return true;
          state = 5;
        }
        // The next search starts past this window's Shift_JIS length, and at least one byte on, so
        // the same position is never found again.
        pos = FindBytes(raw_, p.sjis, pos + std::max<std::size_t>(1, SjisLength(cand)));
      }
    }
    if (state == 0 || state == 1) {
      std::size_t pos = FindBytes(raw_, p.utf16le, 0);
      while (pos != std::string_view::npos) {
        // 30 characters, as in the Shift_JIS reading: a window of 15 characters could
        // never hold a 16-digit number, so no such card would ever be found in UTF-16 text.
        const std::u16string cand = GetCardWindow(Utf16Window(raw_, pos, 60));
        if (cand != prefix && GetCardCheck(cand, tables_.cardIssuers, settings_.CREDITMODE, namePart)) {
          if (!SetFindDataAdd(slot, masked(cand))) return true;
          state = 1;
        }
        // UTF-16 windows advance two bytes per code unit, and at least one byte.
        pos = FindBytes(raw_, p.utf16le, pos + std::max<std::size_t>(1, cand.size() * 2));
      }
    }
  }
  return false;
}

}  // namespace kensora::detect
