// System dictionary loading and the word tables (KVMDFDST).
#include "rules/system_dictionary.h"

#include <unordered_set>
#include <utility>

#include "app/protected_file.h"
#include "rules/dictionary_snapshot.h"
#include "text/encoding.h"
#include "text/width.h"

namespace kensora::rules {

namespace detail {
// The stored dictionary, generated at build time from the committed text.
extern const char kSystemDicStored[];
extern const std::size_t kSystemDicStoredSize;
}  // namespace detail

namespace {

// The order must match DicSection, because DicSectionName and OpeningTag turn enum values into
// indices here.
constexpr std::array<const char*, kDicSectionCount> kSectionNames{
    "DIC名字",     "DIC名前",     "DIC名前除外",          "DIC氏名除外",
    "DIC自治体",   "DIC電話番号", "DICクレジットカード",   "DIC口座情報",
    "DIC機密文書", "DICパスワード情報", "DIC個人情報キーワード"};

constexpr const char kFullWidthSpace[] = "\u3000";

// Removes half-width and full-width spaces at both ends.
std::string Trim(std::string_view s) {
  // Only the space and U+3000 are trimmed; tabs and CR stay. Runs that mix the two are removed
  // because each pass re-tests both.
  constexpr std::string_view fw = kFullWidthSpace;
  for (;;) {
    if (!s.empty() && s.front() == ' ') {
      s.remove_prefix(1);
    } else if (s.size() >= fw.size() && s.substr(0, fw.size()) == fw) {
      s.remove_prefix(fw.size());
    } else {
      break;
    }
  }
  for (;;) {
    if (!s.empty() && s.back() == ' ') {
      s.remove_suffix(1);
    } else if (s.size() >= fw.size() && s.substr(s.size() - fw.size()) == fw) {
      s.remove_suffix(fw.size());
    } else {
      break;
    }
  }
  return std::string(s);
}

std::string RemoveAll(std::string s, std::string_view part) {
  std::size_t at = 0;
  while ((at = s.find(part, at)) != std::string::npos) s.erase(at, part.size());
  return s;
}

std::string RemoveSpaces(std::string s) {
  return RemoveAll(RemoveAll(std::move(s), " "), kFullWidthSpace);
}

// Splits only at CR LF, so a lone LF stays inside its line. "a\r\n\r\nb" gives "a", "", "b", and
// an empty text gives no lines.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find("\r\n", start);
    if (at == std::string_view::npos) {
      // the CR LF ending the last line starts no further line
      if (start < text.size()) lines.emplace_back(text.substr(start));
      return lines;
    }
    lines.emplace_back(text.substr(start, at - start));
    start = at + 2;
  }
}

int OpeningTag(const std::string& line) {
  // "<DIC名字>" gives 0. A closing tag, a line shorter than "<x>", or an unknown name gives -1.
  if (line.size() < 3 || line.front() != '<' || line.back() != '>' || line[1] == '/') return -1;
  const std::string_view name(line.data() + 1, line.size() - 2);
  for (std::size_t i = 0; i < kSectionNames.size(); ++i) {
    if (name == kSectionNames[i]) return static_cast<int>(i);
  }
  return -1;
}

bool IsClosingTag(const std::string& line, std::size_t section) {
  const std::string_view name = kSectionNames[section];
  // The length test rejects extra characters, so "</DIC名字> " with a trailing space does not close
  // the section.
  return line.size() == name.size() + 3 && line.compare(0, 2, "</") == 0 &&
         line.back() == '>' && line.compare(2, name.size(), name) == 0;
}

// The word pairs of `texts` (MakeWordPair of each), their code page 932 forms
// converted in one call: the conversion keeps no state from one character to
// the next, and byte 0x0A, which no character's two-byte form holds, ends each
// word. Surrogates, line feeds or an answer that does not split into one form
// per word send the words through MakeWordPair one by one.
std::vector<WordPair> MakeWordPairs(std::vector<std::string> texts) {
  std::vector<WordPair> out;
  out.reserve(texts.size());
  std::string joined;
  bool batch = true;
  for (std::string& t : texts) {
    std::string utf16le = text::ToUtf16leBytes(t);
    // In UTF-16LE the high byte sits at odd offsets; a high byte from 0xD8 to 0xDF marks a
    // surrogate unit.
    for (std::size_t k = 1; k < utf16le.size(); k += 2) {
      const auto high = static_cast<uint8_t>(utf16le[k]);
      if (high >= 0xD8 && high <= 0xDF) batch = false;
    }
    // A word holding a LF would be cut in two by the split below.
    if (t.find('\n') != std::string::npos) batch = false;
    joined += t;
    joined += '\n';
    out.push_back(WordPair{std::move(t), std::move(utf16le), {}});
  }
  if (batch) {
    const std::string sjis = text::ToCp932(joined);
    std::size_t from = 0, k = 0;
    for (; k < out.size(); ++k) {
      const std::size_t end = sjis.find('\n', from);
      if (end == std::string::npos) break;
      out[k].sjis.assign(sjis, from, end - from);
      from = end + 1;
    }
    // Batch is kept only if each word got a piece and the LF ending the last word was the final
    // byte. Any other shape reconverts the words one by one.
    batch = k == out.size() && from == sjis.size();
  }
  if (!batch) {
    for (WordPair& w : out) w.sjis = text::ToCp932(w.text);
  }
  return out;
}

// Entry, then its half-width form when that differs (KOUZA and PI).
std::vector<WordPair> WithHalfWidth(const std::vector<std::string>& entries) {
  std::vector<std::string> texts;
  texts.reserve(entries.size() * 2);
  for (const std::string& e : entries) {
    // Trimming comes before the half-width form. Full-width "ＡＢ" yields "ＡＢ" and "AB", while "AB"
    // yields only itself.
    std::string t = Trim(e);
    std::string half = text::ToHalfWidth(t);
    const bool differs = half != t;
    texts.push_back(std::move(t));
    if (differs) texts.push_back(std::move(half));
  }
  return MakeWordPairs(std::move(texts));
}

std::vector<WordPair> Trimmed(const std::vector<std::string>& entries) {
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const std::string& e : entries) texts.push_back(Trim(e));
  return MakeWordPairs(std::move(texts));
}

std::vector<std::string> SplitComma(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    // There is always at least one field, and "a,,b" gives three with an empty middle.
    const std::size_t at = line.find(',', start);
    if (at == std::string_view::npos) {
      fields.emplace_back(line.substr(start));
      return fields;
    }
    fields.emplace_back(line.substr(start, at - start));
    start = at + 1;
  }
}

void BuildCardTables(const std::vector<std::string>& lines, DictionaryTables& t) {
  std::unordered_set<std::string> seen;
  for (const std::string& line : lines) {
    if (Trim(line).empty()) continue;
    const std::vector<std::string> f = SplitComma(line);
    // A line without its three fields is a fault of the dictionary: skipped.
    if (f.size() < 3) continue;
    const std::string kind = Trim(f[0]);
    // Kind "4" adds the trimmed second field as a prefix word and ignores the third field. Kinds
    // other than "4" and "6" are ignored.
    if (kind == "4") {
      t.cardPrefixes.push_back(MakeWordPair(Trim(f[1])));
    } else if (kind == "6") {
      // Hyphens are removed, so " 12-34 " becomes "1234" before the duplicate test.
      std::string prefix = RemoveAll(Trim(f[1]), "-");
      // an issuer prefix counts once; a repeated one keeps its first name
      if (prefix.empty() || !seen.insert(prefix).second) continue;
      t.cardIssuers.push_back(CardIssuer{std::move(prefix), Trim(f[2])});
    }
  }
}

}  // namespace

const char* DicSectionName(DicSection section) {
  return kSectionNames[static_cast<std::size_t>(section)];
}

std::string_view GetSystemDicResource() {
  return std::string_view(detail::kSystemDicStored, detail::kSystemDicStoredSize);
}

void SetSystemDicParse(std::string_view storedBytes, SystemDicSections& sections) {
  for (auto& list : sections.lists) list.clear();
  // The bytes are inverted first and decoded second; the lines are cut from the decoded text.
  const std::string text = text::FromCp932(app::GetInvertBytes(storedBytes));
  const std::vector<std::string> lines = SplitLines(text);
  int open = -1;
  for (const std::string& line : lines) {
    // `open` is the index of the section being read, or -1 between sections.
    if (open >= 0) {
      if (IsClosingTag(line, static_cast<std::size_t>(open))) {
        open = -1;
        continue;
      }
      const int next = OpeningTag(line);
      if (next < 0) {
        // Section lines are stored untrimmed; each table builder does its own trimming.
        sections.lists[static_cast<std::size_t>(open)].push_back(line);
        continue;
      }
      open = next;  // the previous section lacked its closing tag
      continue;
    }
    // Between sections, plain lines and stray closing tags are dropped; only an opening tag
    // matters.
    open = OpeningTag(line);
  }
}

bool SetSystemDicLoad(SystemDicSections& sections) {
  for (auto& list : sections.lists) list.clear();
  const std::string_view stored = GetSystemDicResource();
  // With no stored bytes, the lists stay cleared and false is returned.
  if (stored.empty()) return false;
  SetSystemDicParse(stored, sections);
  return true;
}

std::vector<std::string> GetPasswordForms(std::string_view entry) {
  // spaces go first, so "pass word" gives "Password" as its proper case
  const std::string e = RemoveSpaces(Trim(entry));
  const std::string upper = text::ToUpperCase(e);
  const std::string lower = text::ToLowerCase(e);
  const std::string proper = text::ToProperCase(e);
  // The entry as trimmed comes first, then the upper, lower and proper forms each with full- and
  // half-width variants, and finally the full- and half-width forms of the entry.
  const std::string forms[12] = {
      e,
      upper, text::ToFullWidth(upper), text::ToHalfWidth(upper),
      lower, text::ToFullWidth(lower), text::ToHalfWidth(lower),
      proper, text::ToFullWidth(proper), text::ToHalfWidth(proper),
      text::ToFullWidth(e), text::ToHalfWidth(e)};
  std::vector<std::string> out;
  for (const std::string& f : forms) {
    // Each form is stripped of spaces again, and any form that ends up empty is dropped.
    std::string s = RemoveSpaces(f);
    if (!s.empty()) out.push_back(std::move(s));
  }
  return out;
}

DictionaryTables GetDictionaryTables(SystemDicSections& sections) {
  DictionaryTables t;
  // surname list: entries exactly as written
  t.surnames = MakeWordPairs(sections[DicSection::Myouji]);
  // given-name set
  for (const std::string& e : sections[DicSection::Namae]) t.givenNames.insert(Trim(e));
  // full-name and given-name exclusion sets
  for (const std::string& e : sections[DicSection::ShimeiJogai]) {
    std::string s = Trim(e);
    // Empty lines are kept out of both exclusion sets.
    if (!s.empty()) t.fullNameExclusions.insert(std::move(s));
  }
  for (const std::string& e : sections[DicSection::NamaeJogai]) {
    std::string s = Trim(e);
    if (!s.empty()) t.givenNameExclusions.insert(std::move(s));
  }
  t.municipalities = Trimmed(sections[DicSection::Jichitai]);
  // The fixed address suffixes are built from these literals, not from the dictionary.
  for (const char* s : {"都", "道", "府", "県", "市", "区", "町", "村", "丁目", "番", "号", "大字"}) {
    t.addressSuffixes.push_back(MakeWordPair(s));
  }
  t.pi = WithHalfWidth(sections[DicSection::Pi]);
  t.telPrefixes = Trimmed(sections[DicSection::Tel]);
  t.kimitsu = Trimmed(sections[DicSection::Kimitsu]);
  std::unordered_set<std::string> seen;
  for (const std::string& e : sections[DicSection::Pw]) {
    // `seen` spans all entries, so a form shared by two entries is added once, in first-seen
    // order.
    if (e.empty()) continue;
    for (std::string& f : GetPasswordForms(e)) {
      if (seen.insert(f).second) t.pw.push_back(MakeWordPair(f));
    }
  }
  t.kouza = WithHalfWidth(sections[DicSection::Kouza]);
  BuildCardTables(sections[DicSection::Credit], t);
  t.mail.push_back(MakeWordPair("@"));
  // Swapping with an empty vector also frees each list's storage, which clear() would keep. The
  // same sections cannot be built into tables twice.
  for (auto& list : sections.lists) std::vector<std::string>().swap(list);
  return t;
}

std::shared_ptr<const DictionaryTables> LoadSystemDictionary() {
  const std::string_view stored = GetSystemDicResource();
  if (stored.empty()) return nullptr;
  // The tables made at build time from these very bytes, when the program carries
  // them; built here otherwise.
  auto tables = std::make_shared<DictionaryTables>();
  // When the snapshot cannot be used, the tables are built from the parsed sections.
  if (ReadDictionarySnapshot(GetSystemDicSnapshot(), stored, *tables)) return tables;
  // The later assignment replaces whatever a failed snapshot read left in *tables.
  SystemDicSections sections;
  SetSystemDicParse(stored, sections);
  *tables = GetDictionaryTables(sections);
  return tables;
}

const DictionaryTables* GetSystemDictionary() {
  // Initialised once on first call, even across threads. A nullptr result is kept too, so loading
  // is never retried.
  static const std::shared_ptr<const DictionaryTables> tables = LoadSystemDictionary();
  return tables.get();
}

std::string GetSystemDicLoadErrorMessage() {
  return "システム辞書を正しく読み取ることができませんでした。\r\n\r\n"
         "システムファイルにアクセスする権限がありません。\r\n\r\n"
         "Users以上の権限があるユーザでKENSORAを実行して下さい。";
}

int GetNameLevelCount(int levelIndex) {
  // Index 2 gives 500; -1 or 6 gives 0.
  if (levelIndex < 0 || levelIndex >= static_cast<int>(kNameLevels.size())) return 0;
  return kNameLevels[static_cast<std::size_t>(levelIndex)].count;
}

int GetSearchSurnameCount(int levelCount, bool namesSelected, std::size_t surnameListSize) {
  // With names selected, level 500 and 12000 surnames give 500; unselected gives 1. A level of 0
  // becomes 100, and 10000 against 3000 surnames gives 3000.
  int n = namesSelected ? levelCount : 1;
  if (n < 1) n = 100;
  // An empty surname list always gives 0.
  if (static_cast<std::size_t>(n) > surnameListSize) n = static_cast<int>(surnameListSize);
  return n;
}

}  // namespace kensora::rules
