// Generated test files for comparing the two detection engines: Japanese text
// mixing dictionary words, near-misses, numbers, addresses, mail-like text and
// random bytes, in every encoding the scanner reads, plus random settings.
#pragma once

#include <unicode/ucnv.h>

#include <random>
#include <string>
#include <vector>

#include "app/system_settings.h"
#include "detect/detection_engine.h"
#include "rules/dictionary_tables.h"
#include "rules/user_dictionary.h"
#include "text/encoding.h"
#include "text/word_pair.h"

namespace kensora::detect::fasttest {

// Keeps the order and any duplicates or empty strings, so the tables below hold exactly the
// entries listed.
inline std::vector<WordPair> Pairs(std::initializer_list<const char*> words) {
  std::vector<WordPair> v;
  for (const char* w : words) v.push_back(MakeWordPair(w));
  return v;
}

// Small tables whose words overlap one another (山田 / 田 / 田中 / 中), hold
// one-character entries, empty entries that end a list, and the same word in
// several lists.
inline rules::DictionaryTables OverlappingTables() {
  rules::DictionaryTables t;
  t.surnames = Pairs({"山田", "田中", "林", "佐藤", "鈴木", "中村", "田", "山", "高橋", "小林",
                      "林田", "中山", "", "山田"});
  t.givenNames = {"太郎", "一", "花子", "次郎", "一郎", "美香", "中", "山", "太"};
  t.givenNameExclusions = {"次郎", "一郎町"};
  t.fullNameExclusions = {"佐藤花子"};
  t.municipalities = Pairs({"横浜市", "千代田区", "中区", "大阪市", "北区", "横浜", "", "港区"});
  t.addressSuffixes =
      Pairs({"都", "道", "府", "県", "市", "区", "町", "村", "丁目", "番", "号", "大字"});
  // The telephone prefixes include "0", "(03)" and an empty entry; Tel replaces an empty pick with
  // "03".
  t.telPrefixes = Pairs({"03", "06", "090", "0120", "010", "0", "(03)", "", "080"});
  // An empty card prefix is possible here; Card turns it, or any non-digit prefix, into "4".
  t.cardPrefixes = Pairs({"4539", "36", "37", "4", "5", "", "6"});
  t.cardIssuers = {{"453912", "テストカード"}, {"512345", "マスター"}};
  t.kouza = Pairs({"口座番号", "ｺｳｻﾞ", "口", "口座", "普通預金"});
  t.kimitsu = Pairs({"社外秘", "機密", "極秘", "秘"});
  t.pw = Pairs({"password", "PASSWORD", "パスワード", "pass", "ｐａｓｓ", "pass"});
  t.pi = Pairs({"個人情報", "マイナンバー", "個人", "住所"});
  t.mail = Pairs({"@"});
  return t;
}

// Encodes UTF-8 text in a named character set through ICU ("?" for what it lacks).
inline std::string Encode(const std::string& utf8, const char* charset) {
  const std::u16string u = text::Utf8ToUtf16(utf8);
  UErrorCode st = U_ZERO_ERROR;
  UConverter* c = ucnv_open(charset, &st);
  // If the converter cannot be opened, the UTF-8 text is returned unchanged rather than empty.
  if (U_FAILURE(st) || c == nullptr) return utf8;
  // Eight output bytes per UTF-16 unit plus 16 leaves room for escape sequences. A conversion
  // error yields an empty string.
  std::string out(u.size() * 8 + 16, '\0');
  st = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(c, out.data(), static_cast<int32_t>(out.size()),
                                    reinterpret_cast<const UChar*>(u.data()),
                                    static_cast<int32_t>(u.size()), &st);
  ucnv_close(c);
  out.resize(U_FAILURE(st) || n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

class BlockGenerator {
 public:
  // Only a reference to the tables is kept, so they must outlive the generator. One seeded engine
  // feeds every draw, so the same seed and call order give the same files.
  BlockGenerator(const rules::DictionaryTables& tables, uint32_t seed) : t_(tables), rng_(seed) {}

  std::mt19937& Rng() { return rng_; }
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // Uniform draws 0..99, so Chance(15) is true for 15 of the 100 values.
  bool Chance(int percent) { return Uniform(0, 99) < percent; }

  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(Uniform(0, static_cast<int>(v.size()) - 1))];
  }
  std::string PickWord(const std::vector<WordPair>& v) {
    return v.empty() ? std::string() : Pick(v).text;
  }
  // Only the first 200 names can be reached. The iterator is advanced step by step, so the
  // container needs no random access.
  std::string PickGiven() {
    if (t_.givenNames.empty()) return "太郎";
    auto it = t_.givenNames.begin();
    std::advance(it, Uniform(0, static_cast<int>(std::min<std::size_t>(t_.givenNames.size(), 200)) - 1));
    return *it;
  }

  std::string Digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + Uniform(0, 9)));
    return s;
  }

  // A card number with a valid check digit (sometimes broken), grouped or not.
  std::string Card() {
    std::string prefix = t_.cardPrefixes.empty() ? "4" : PickWord(t_.cardPrefixes);
    if (prefix.empty() || prefix.find_first_not_of("0123456789") != std::string::npos) prefix = "4";
    const int len = Pick(std::vector<int>{14, 15, 16, 16, 16, 13, 17});
    // The prefix is cut so it leaves room for the check digit. Random digits then fill the number
    // up to len - 1.
    std::string n = prefix.substr(0, std::min<std::size_t>(prefix.size(), len - 1));
    while (static_cast<int>(n.size()) < len - 1) n.push_back(static_cast<char>('0' + Uniform(0, 9)));
    int sum = 0;
    // This is the Luhn sum. Starting from the rightmost digit, every other digit is doubled, and 9
    // is subtracted when the result exceeds 9. For 7992739871 the sum is 67, so the check digit is
    // (10 - 7) % 10 = 3.
    for (int i = static_cast<int>(n.size()) - 1, k = 0; i >= 0; --i, ++k) {
      int d = n[static_cast<std::size_t>(i)] - '0';
      if (k % 2 == 0) {
        d *= 2;
        if (d > 9) d -= 9;
      }
      sum += d;
    }
    n.push_back(static_cast<char>('0' + (10 - sum % 10) % 10));
    // In 15% of cards the check digit is raised by one, wrapping 9 to 0, so the sum no longer
    // holds.
    if (Chance(15)) n.back() = static_cast<char>('0' + (n.back() - '0' + 1) % 10);
    if (Chance(40)) {
      std::string g;
      const char sep = Pick(std::vector<char>{'-', ' ', '_', '*'});
      for (std::size_t i = 0; i < n.size(); ++i) {
        // The separator is inserted before every fourth digit, e.g. 4539-1234-5678-9012.
        if (i > 0 && i % 4 == 0) g.push_back(sep);
        g.push_back(n[i]);
      }
      return g;
    }
    return n;
  }

  std::string Tel() {
    std::string p = t_.telPrefixes.empty() ? "03" : PickWord(t_.telPrefixes);
    if (p.empty()) p = "03";
    // Seven shapes: hyphens, no separators, 3-3 with an optional 2-digit tail, brackets around the
    // prefix or the middle, a double hyphen, and one fixed full-width number.
    switch (Uniform(0, 6)) {
      case 0: return p + "-" + Digits(4) + "-" + Digits(4);
      case 1: return p + Digits(Uniform(6, 10));
      case 2: return p + "-" + Digits(3) + "-" + Digits(3) + (Chance(50) ? "-" + Digits(2) : "");
      case 3: return "(" + p + ")" + Digits(4) + "-" + Digits(4);
      case 4: return p + "(" + Digits(4) + ")" + Digits(4);
      case 5: return p + "-" + Digits(4) + "--" + Digits(4);
      default: return "０３－１２３４－５６７８";
    }
  }

  std::string Mail() {
    static const std::vector<std::string> locals = {"taro.yamada", "a", "info", "x-y_z+1", ".dot",
                                                    "_u", "very.long.local.part.for.window.tests", "abc"};
    static const std::vector<std::string> domains = {"example.co.jp", "ex.com", ".bad", "x.dll",
                                                     "site.htm", "a..b", "xxx.xxx", "ab", "example.jp"};
    std::string m = Pick(locals) + "@" + Pick(domains);
    // One mail in ten gets a second @ and domain.
    if (Chance(10)) m += "@" + Pick(domains);
    return m;
  }

  std::string Address() {
    static const std::vector<std::string> tails = {
        "中区山下町1-1", "出身", "の海", "は", "在住", "中区", "役所", "中区1-2-3abc", "",
        "北区梅田2丁目3番4号", "　港区 1-2", "町", "、", "ｺｳﾁ町1番地", "123"};
    // An empty municipality entry leaves the tail alone.
    return PickWord(t_.municipalities) + Pick(tails);
  }

  std::string Name() {
    // The separators are none, half-width or full-width spaces, or a mix of two.
    static const std::vector<std::string> seps = {"", " ", "　", "  ", "　 "};
    std::string s = PickWord(t_.surnames) + Pick(seps) + PickGiven();
    if (Chance(20)) s += Pick(std::vector<std::string>{"町", "寺", "様", "。", "さん", "通り"});
    return s;
  }

  std::string Keyword() {
    // A list is chosen first and then a word from it, so short lists weigh as much as long ones.
    const std::vector<const std::vector<WordPair>*> lists = {&t_.kouza, &t_.kimitsu, &t_.pw, &t_.pi,
                                                             &t_.surnames, &t_.addressSuffixes};
    const auto* l = Pick(lists);
    return PickWord(*l);
  }

  // A near-miss: a word with one character cut off or changed.
  std::string NearMiss() {
    std::u16string u = text::Utf8ToUtf16(Keyword());
    if (u.empty()) return "x";
    if (Chance(50) && u.size() > 1) {
      u.pop_back();
    } else {
      // One-character words always take this branch, since cutting needs at least two characters.
      u[static_cast<std::size_t>(Uniform(0, static_cast<int>(u.size()) - 1))] = u'ー';
    }
    return text::Utf16ToUtf8(u);
  }

  std::string Filler() {
    static const std::vector<std::string> f = {
        "です。", "の", "、", "株式会社", "東京都", " ", "\r\n", "お世話になっております。",
        "abc", "12", "ご確認ください", "　", "担当", "-", "(", ")", "ｱｲｳ", "①", "Ω", "郵便番号"};
    return Pick(f);
  }

  std::string Piece(const std::string& freeText) {
    // Of 14 outcomes, names and keywords take two each. Filler takes four, plus case 9 when the
    // free text is empty. Otherwise case 9 uses the free text up to its first comma, or all of it
    // when there is none.
    switch (Uniform(0, 13)) {
      case 0: case 1: return Name();
      case 2: return Address();
      case 3: return Tel();
      case 4: return Card();
      case 5: return Mail();
      case 6: case 7: return Keyword();
      case 8: return NearMiss();
      case 9: return freeText.empty() ? Filler() : freeText.substr(0, freeText.find(','));
      default: return Filler();
    }
  }

  // Index 0 is never used by File, because mode 0 goes through ToCp932 instead.
  static constexpr const char* kCharsets[] = {"Shift_JIS", "UTF-16LE", "UTF-8", "EUC-JP",
                                              "ISO-2022-JP"};

  // A file of about `size` bytes: pieces in one encoding (or a mix), random bytes,
  // and sometimes an odd byte so UTF-16 text starts between characters.
  std::string File(std::size_t size, const std::string& freeText) {
    // Modes 0 to 4 keep one encoding for the whole file; mode 5 chooses again for every piece.
    const int mode = Uniform(0, 5);
    std::string out;
    // A leading random byte shifts UTF-16 text off its two-byte grid.
    if (Chance(20)) out.push_back(static_cast<char>(Uniform(0, 255)));
    // The last piece is appended whole, so a file can run past `size`.
    while (out.size() < size) {
      const int enc = mode == 5 ? Uniform(0, 4) : mode;
      const std::string piece = Piece(freeText);
      out += enc == 0 ? text::ToCp932(piece) : Encode(piece, kCharsets[enc]);
      if (Chance(4)) {
        const int n = Uniform(1, 6);
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(Uniform(0, 255)));
      }
    }
    return out;
  }

  // Settings that change the detectors' loops, drawn at random.
  SystemSettings Settings() {
    SystemSettings s;
    s.CODE_UTF8 = Chance(40) ? 1 : 0;
    s.CODE_EUC = Chance(30) ? 1 : 0;
    // CODE_JIS is 2 in only 3% of draws (30% × 10%).
    s.CODE_JIS = Chance(30) ? (Chance(90) ? 1 : 2) : 0;
    s.MAXFINDMODE = Chance(50) ? 1 : 0;
    s.COUNTFLG = Chance(30) ? 1 : 0;
    s.ONENAMEFLG = Chance(70) ? 1 : 0;
    s.JUSHOMODE = Chance(50) ? 1 : 0;
    s.TELNOONLYEXC = Chance(30) ? 1 : 0;
    s.TELFREEEXC = Chance(70) ? 1 : 0;
    s.CREDITMODE = Chance(30) ? 1 : 0;
    for (int i = 0; i < kFixedCategoryCount; ++i) {
      // Counts are mostly small. Sometimes they fall outside the usual range: a minimum of -1, or
      // a maximum of 0, 1000 or -3.
      s.MinCount[static_cast<std::size_t>(i)] = Chance(80) ? Uniform(0, 3) : Uniform(-1, 8);
      s.MaxCount[static_cast<std::size_t>(i)] = Chance(70) ? Uniform(1, 12) : Pick(std::vector<int>{0, 1000, -3});
    }
    return s;
  }

  DetectionSelection Selection(int udicSlots, int surnameCount) {
    DetectionSelection sel;
    // Each category is switched on with a 55% chance.
    for (auto& b : sel.selected) b = Chance(55);
    sel.udicCount = udicSlots;
    sel.surnameCount = surnameCount;
    return sel;
  }

  std::string FreeText() {
    // The texts include an empty one, empty fields between commas and runs of spaces.
    static const std::vector<std::string> texts = {
        "", "山田 太郎,東京", "a,,b", "秘", "機密 資料, 社外秘 ,　個人　情報", "password,PASS",
        "山田　　太郎", "03-", "@", "x"};
    return Pick(texts);
  }

  std::vector<rules::UserDictionary> UserDictionaries(int n) {
    std::vector<rules::UserDictionary> v;
    for (int k = 0; k < n; ++k) {
      rules::UserDictionary d;
      // Slots are named DIC1, DIC2 and so on. Each holds 0 to 6 words, mostly keywords and
      // sometimes near-misses. One in five has a maximum count of 0.
      d.name = "DIC" + std::to_string(k + 1);
      const int words = Uniform(0, 6);
      for (int i = 0; i < words; ++i) {
        d.words.push_back(MakeWordPair(Chance(70) ? Keyword() : NearMiss()));
      }
      d.minCount = Uniform(0, 3);
      d.maxCount = Chance(80) ? Uniform(1, 8) : 0;
      v.push_back(std::move(d));
    }
    return v;
  }

 private:
  const rules::DictionaryTables& t_;
  std::mt19937 rng_;
};

}  // namespace kensora::detect::fasttest
