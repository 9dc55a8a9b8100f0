/*
 * Lists the .UDC user-dictionary files of a folder and loads one into a UserDictionary slot.
 * SetUserDicLoad reads the sealed file, deciphers it in memory with app::CryptBytes, and hands the
 * plain code page 932 text to ParseUserDictionary. The parser reads the [MINCOUNT] and [MAXCOUNT]
 * values and treats every line after [DATA] as a word. In mode 1 it adds each word's case, width
 * and kana forms from UserDicWordVariants. Words are deduplicated by exact bytes, capped at
 * kUserDicWordLimit in order of first addition, and stored as WordPair values.
 */
#include "rules/user_dictionary.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_set>

#include "app/file_helpers.h"
#include "app/protected_file.h"
#include "rules/text_file.h"
#include "text/encoding.h"
#include "text/width.h"

namespace kensora::rules {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMissingMessage = "ユーザ辞書データが存在しません。";
constexpr const char* kInvalidMessage = "ユーザ辞書データが不正です。";

// Removes half-width and full-width spaces at both ends.
std::string TrimSpaces(std::string_view s) {
  // Only the ASCII space and the UTF-8 full-width blank are stripped here; tabs and line breaks
  // stay, unlike in TrimText.
  static constexpr std::string_view kWide = "\u3000";
  for (;;) {
    if (!s.empty() && s.front() == ' ') {
      s.remove_prefix(1);
    } else if (s.substr(0, kWide.size()) == kWide) {
      s.remove_prefix(kWide.size());
    } else {
      break;
    }
  }
  for (;;) {
    if (!s.empty() && s.back() == ' ') {
      s.remove_suffix(1);
    } else if (s.size() >= kWide.size() && s.substr(s.size() - kWide.size()) == kWide) {
      s.remove_suffix(kWide.size());
    } else {
      break;
    }
  }
  return std::string(s);
}

// Exactly one empty trailing line is dropped: "a\n" gives {"a"}, "a\n\n" gives {"a",""}, and an
// empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// A count value: full-width digits accepted; anything else is no value.
bool ParseCount(const std::string& line, int32_t& out) {
  // Full-width digits are first turned half-width, so "１２" parses as 12; a sign, a trailing
  // non-digit, a negative value or one beyond int32_t range is rejected and out stays unchanged.
  const std::string s = TrimSpaces(text::ToHalfWidth(line));
  if (s.empty()) return false;
  int32_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < 0) return false;
  out = v;
  return true;
}

// Upper-cases byte by byte with std::toupper; used only for tags and the file extension.
std::string UpperAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

// Fourteen forms in fixed order, taken from the untrimmed line; the same string can appear more
// than once (an all-ASCII word gives equal half-width forms), and the caller's dedup drops the
// repeats.
std::vector<std::string> UserDicWordVariants(const std::string& line) {
  using namespace text;
  const std::string upper = ToUpperCase(line);
  const std::string lower = ToLowerCase(line);
  const std::string proper = ToProperCase(line);
  const std::string full = ToFullWidth(line);
  return {upper,
          ToFullWidth(upper),
          ToHalfWidth(ToFullWidth(upper)),
          lower,
          ToFullWidth(lower),
          ToHalfWidth(ToFullWidth(lower)),
          proper,
          ToFullWidth(proper),
          ToHalfWidth(ToFullWidth(proper)),
          full,
          ToHalfWidth(line),
          ToHiragana(full),
          ToKatakana(line),
          ToHalfWidth(ToKatakana(line))};
}

std::vector<UserDicEntry> SetUserDicCatalogue(const std::string& userDicFolder) {
  std::vector<UserDicEntry> entries;
  std::error_code ec;
  fs::directory_iterator it(userDicFolder, ec), end;
  // An error opening or advancing the iterator ends the listing quietly and returns what was found
  // so far.
  for (; !ec && it != end; it.increment(ec)) {
    // Checked before each entry, so at most kUserDicCatalogueLimit entries are kept even when the
    // folder holds more.
    if (static_cast<int>(entries.size()) >= kUserDicCatalogueLimit) break;
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    const std::string file = it->path().filename().string();
    // The extension test ignores case, so "a.udc" counts, while a name that is only ".UDC" (size
    // 4) does not.
    if (file.size() <= 4 || UpperAscii(file.substr(file.size() - 4)) != ".UDC") continue;
    entries.push_back({it->path().string(), text::ToUpperCase(file.substr(0, file.size() - 4))});
  }
  return entries;
}

void ParseUserDictionary(const std::string& plainCp932, int userDicMode, UserDictionary& slot) {
  const std::vector<std::string> lines = SplitLines(text::FromCp932(plainCp932));
  std::unordered_set<std::string> seen;
  std::vector<std::string> words;
  // Empty words, words past the cap and exact-byte duplicates are skipped; seen keeps the first
  // occurrence's position.
  auto add = [&](const std::string& w) {
    if (w.empty() || words.size() >= kUserDicWordLimit) return;
    if (seen.insert(w).second) words.push_back(w);
  };

  bool inData = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Once [DATA] is seen, every later non-empty line is a word; a tag after it is taken as a word
    // too.
    if (inData) {
      if (lines[i].empty()) continue;
      // The stored word is trimmed, but its variants come from the untrimmed line, so a spaced
      // line can add spaced forms.
      add(TrimSpaces(lines[i]));
      if (userDicMode == 1) {
        for (const std::string& v : UserDicWordVariants(lines[i])) add(v);
      }
      continue;
    }
    const std::string tag = UpperAscii(TrimSpaces(lines[i]));
    if (tag == "[DATA]") {
      inData = true;
    } else if (tag == "[MINCOUNT]" || tag == "[MAXCOUNT]") {
      // The value may sit below blank lines: "[MINCOUNT]", "", "３" sets minCount to 3. An
      // unparsable value leaves the field as it was, and the value line is later read as a non-tag
      // and ignored.
      std::size_t j = i + 1;
      while (j < lines.size() && TrimSpaces(lines[j]).empty()) ++j;
      int32_t v = 0;
      if (j < lines.size() && ParseCount(lines[j], v)) {
        (tag == "[MINCOUNT]" ? slot.minCount : slot.maxCount) = v;
      }
    }
  }
  // Only words are replaced here; minCount and maxCount keep their earlier values when the file
  // has no such tag.
  slot.words.clear();
  slot.words.reserve(words.size());
  for (const std::string& w : words) slot.words.push_back(MakeWordPair(w));
}

UserDicLoadResult SetUserDicLoad(const app::DataRoot& /*root*/, UserDictionary& slot,
                                 const UserDicEntry& entry, int userDicMode) {
  // Cleared first, so every early return leaves the slot without words while its name and counts
  // stay.
  slot.words.clear();
  std::error_code ec;
  if (!fs::is_regular_file(entry.path, ec)) return {false, kMissingMessage};

  // Deciphered in memory: no plain text of a dictionary is written to disk.
  std::string sealed;
  if (!ReadFileBytes(entry.path, sealed)) return {false, kInvalidMessage};
  const std::string plain = app::CryptBytes(sealed, false);
  // An empty deciphered result still returns ok, with no words and the slot's previous name.
  if (!plain.empty()) {
    slot.name = entry.name;
    ParseUserDictionary(plain, userDicMode, slot);
  }
  return {true, {}};
}

}  // namespace kensora::rules
