// Checks on the dictionary the program carries and the committed text it is made from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/protected_file.h"
#include "rules/system_dictionary.h"
#include "text/encoding.h"

namespace kensora::rules {
namespace {

// Loads the carried dictionary once for the whole suite and shares it across every TEST_F. An
// ASSERT failure in SetUpTestSuite fails the suite's tests.
class ShippedDictionary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Kept behind a static pointer so it outlives each test; TearDownTestSuite frees it.
    sections_ = new SystemDicSections;
    ASSERT_TRUE(SetSystemDicLoad(*sections_));
  }
  static void TearDownTestSuite() { delete sections_; }
  static const std::vector<std::string>& Section(DicSection s) { return (*sections_)[s]; }
  static SystemDicSections* sections_;
};
SystemDicSections* ShippedDictionary::sections_ = nullptr;

// Takes the list by value so sorting leaves the caller's copy alone. Once sorted, any entry
// beginning with another follows it directly or after entries that also begin with it, so
// neighbours suffice: {"031","03"} sorts to 03, 031 and fails. Duplicates fail as well.
bool IsPrefixFree(std::vector<std::string> list) {
  std::sort(list.begin(), list.end());
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (list[i].compare(0, list[i - 1].size(), list[i - 1]) == 0) return false;
  }
  return true;
}

// An empty string is not all digits.
bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TEST_F(ShippedDictionary, SurnamesAreManyDistinctAndMostCommonFirst) {
  const auto& s = Section(DicSection::Myouji);
  EXPECT_GE(s.size(), 10000u);
  EXPECT_EQ(std::set<std::string>(s.begin(), s.end()).size(), s.size());
  const std::set<std::string> top20{"佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "山本",
                                    "中村", "小林", "加藤", "吉田", "山田", "佐々木", "山口",
                                    "松本", "井上", "木村", "林", "斎藤", "清水"};
  ASSERT_GE(s.size(), 20u);
  // The first twenty surnames are compared as a set, so their order is free except that 佐藤 must
  // come first.
  EXPECT_EQ(std::set<std::string>(s.begin(), s.begin() + 20), top20);
  EXPECT_EQ(s[0], "佐藤");
  const auto& g = Section(DicSection::Namae);
  EXPECT_GE(g.size(), 5000u);
  EXPECT_LE(g.size(), 8000u);
}

// Municipality names appear once each, without prefecture, city or district prefix. Names that
// contain 郡 themselves stay whole, while bare fragments such as 山市 or 上市 must not appear.
TEST_F(ShippedDictionary, MunicipalitiesCountEveryAddressOnce) {
  const auto& m = Section(DicSection::Jichitai);
  EXPECT_EQ(std::set<std::string>(m.begin(), m.end()).size(), m.size());
  // names holding 郡 of their own are whole, the district is off only where there is one
  for (const char* name : {"横浜市", "千代田区", "東神楽町", "浜松市", "三宅村", "蒲郡市", "郡山市",
                           "大和郡山市", "郡上市", "小郡市", "上郡町", "吉岡町"}) {
    EXPECT_EQ(std::count(m.begin(), m.end(), name), 1) << name;
  }
  for (const char* name : {"中区", "横浜市中区", "神奈川県", "東京都", "上川郡東神楽町",
                           "赤穂郡上郡町", "北群馬郡吉岡町", "山市", "上市"}) {
    EXPECT_EQ(std::count(m.begin(), m.end(), name), 0) << name;
  }
  // every entry is a name of two or more characters ending in 市, 区, 町 or 村
  for (const std::string& e : m) {
    const std::u16string u = text::Utf8ToUtf16(e);
    ASSERT_GE(u.size(), 2u) << e;
    // All four ending characters are single UTF-16 units, so checking the last unit is enough.
    EXPECT_NE(std::u16string_view(u"市区町村").find(u.back()), std::u16string_view::npos) << e;
  }
}

// The generator's own check of its output, run on the committed text and on texts
// broken the ways a faulty generator breaks them.
TEST(DictionaryGenerator, ChecksItsOutput) {
  std::ifstream in(KENSORA_SOURCE_DIR "/data/system_dictionary.txt", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Replaces the first whole line equal to from; at + 1 skips the leading newline. If the line is
  // absent, the EXPECT fails and the text is returned unchanged.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const std::size_t at = t.find("\n" + from + "\n");
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) t.replace(at + 1, from.size(), to);
    return t;
  };
  struct Case {
    std::string text;
    const char* fault;  // empty: the text passes
  };
  const Case cases[] = {
      {good, ""},
      {replaced("蒲郡市", "市"), "not a municipality name: 市"},
      {replaced("郡上市", "上市"), "missing: 郡上市"},
      {replaced("広島市", "横浜市"), "entries listed twice: 横浜市"},
      {replaced("佐藤", "鈴木"), "DIC名字: entries listed twice: 鈴木"},
  };
  const std::string dir = ::testing::TempDir();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The process number keeps runs of this test from other build trees apart.
    const std::string path = dir + "/kensora_dictionary_check_" + std::to_string(::getpid()) + "_" +
                             std::to_string(i) + ".txt";
    std::ofstream(path, std::ios::binary) << cases[i].text;
    // stderr is merged into the pipe so the generator's fault messages are captured in output.
    const std::string command = "python3 '" KENSORA_SOURCE_DIR "/data/make_dictionary.py' --check '" +
                                path + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    const int status = pclose(p);
    // Removed before the expectations so a failing case does not leave the file behind.
    std::remove(path.c_str());
    const std::string fault = cases[i].fault;
    // A passing text must give status 0 and no output at all; a faulty one a nonzero status and
    // its message.
    if (fault.empty()) {
      EXPECT_EQ(status, 0) << output;
      EXPECT_EQ(output, "");
    } else {
      EXPECT_NE(status, 0) << fault;
      EXPECT_NE(output.find(fault), std::string::npos) << output;
    }
  }
}

TEST_F(ShippedDictionary, TelephoneAndCardPrefixesArePrefixFree) {
  const auto& tel = Section(DicSection::Tel);
  ASSERT_FALSE(tel.empty());
  EXPECT_TRUE(IsPrefixFree(tel));
  // Every telephone prefix is all digits and begins with 0.
  for (const std::string& p : tel) EXPECT_TRUE(AllDigits(p) && p[0] == '0') << p;
  // Each sample number must begin with some listed prefix.
  for (const char* number : {"0312345678", "09012345678", "05012345678", "0112345678", "0471234567"}) {
    EXPECT_TRUE(std::any_of(tel.begin(), tel.end(),
                            [&](const std::string& p) { return std::string(number).rfind(p, 0) == 0; }))
        << number;
  }

  std::vector<std::string> search;
  std::set<std::string> issuers;
  for (const std::string& line : Section(DicSection::Credit)) {
    // Card lines are kind, digits, name. Two commas and a non-empty third field are required.
    const std::size_t a = line.find(','), b = line.find(',', a + 1);
    ASSERT_TRUE(a != std::string::npos && b != std::string::npos && b + 1 < line.size()) << line;
    const std::string kind = line.substr(0, a), digits = line.substr(a + 1, b - a - 1);
    // Kind 4 entries are search prefixes. Kind 6 entries are issuer prefixes whose digits, with
    // dashes removed, must make exactly six and be unique: 4980-12 becomes 498012.
    if (kind == "4") {
      EXPECT_TRUE(AllDigits(digits)) << line;
      search.push_back(digits);
    } else {
      ASSERT_EQ(kind, "6") << line;
      std::string prefix = digits;
      prefix.erase(std::remove(prefix.begin(), prefix.end(), '-'), prefix.end());
      EXPECT_TRUE(AllDigits(prefix) && prefix.size() == 6) << line;
      EXPECT_TRUE(issuers.insert(prefix).second) << line;
    }
  }
  EXPECT_TRUE(IsPrefixFree(search));
  // Each brand string must begin with one of the search prefixes; "4" is matched by a prefix of 4.
  for (const char* brand : {"4", "51", "35", "36", "37"}) {
    EXPECT_TRUE(std::any_of(search.begin(), search.end(),
                            [&](const std::string& p) { return std::string(brand).rfind(p, 0) == 0; }))
        << brand;
  }
}

TEST_F(ShippedDictionary, KeywordSectionsHoldTheExpectedWords) {
  auto has = [](const std::vector<std::string>& list, const char* w) {
    return std::find(list.begin(), list.end(), w) != list.end();
  };
  EXPECT_TRUE(has(Section(DicSection::Kouza), "口座番号"));
  EXPECT_TRUE(has(Section(DicSection::Kouza), "普通預金"));
  EXPECT_TRUE(has(Section(DicSection::Kimitsu), "社外秘"));
  EXPECT_TRUE(has(Section(DicSection::Kimitsu), "極秘"));
  EXPECT_TRUE(has(Section(DicSection::Pw), "パスワード"));
  EXPECT_TRUE(has(Section(DicSection::Pw), "暗証番号"));
  EXPECT_TRUE(has(Section(DicSection::Pi), "生年月日"));
  EXPECT_TRUE(has(Section(DicSection::Pi), "本籍"));
  EXPECT_TRUE(has(Section(DicSection::Pi), "マイナンバー"));
}

// The committed text: every line fits code page 932, and the program carries exactly
// that text in its stored form.
TEST(ShippedDictionaryText, EveryEntryFitsCodePage932AndIsWhatTheProgramCarries) {
  std::ifstream in(KENSORA_SOURCE_DIR "/data/system_dictionary.txt", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string utf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string cp932;
  std::size_t start = 0, lines = 0;
  // Splits on LF. A final newline adds no empty line, because the loop ends when start reaches the
  // size.
  while (start < utf8.size()) {
    std::size_t end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    const std::string line = utf8.substr(start, end - start);
    const std::string bytes = text::ToCp932(line);
    // The round trip fails for any character with no code page 932 form.
    ASSERT_EQ(text::FromCp932(bytes), line) << "line " << lines + 1;
    cp932 += bytes + "\r\n";
    start = end + 1;
    ++lines;
  }
  EXPECT_GT(lines, 20000u);
  const std::string_view stored = GetSystemDicResource();
  // Inverting the carried bytes must give exactly the committed text as code page 932 with CRLF
  // line ends.
  EXPECT_EQ(app::GetInvertBytes(stored), cp932);
  // the plain text is not carried: the stored form holds no readable tag
  EXPECT_EQ(std::string(stored).find(text::ToCp932("<DIC名字>")), std::string::npos);
}

TEST(ShippedDictionaryTables, BuiltOnceFromTheCarriedDictionary) {
  const DictionaryTables* t = GetSystemDictionary();
  ASSERT_NE(t, nullptr);
  // Both calls return the same pointer, so the tables are built once and reused.
  EXPECT_EQ(t, GetSystemDictionary());
  EXPECT_GE(t->surnames.size(), 10000u);
  EXPECT_FALSE(t->telPrefixes.empty());
  EXPECT_FALSE(t->cardPrefixes.empty());
  EXPECT_FALSE(t->cardIssuers.empty());
  EXPECT_GT(t->pw.size(), t->kimitsu.size());
  for (const WordPair& w : t->surnames) ASSERT_EQ(w.sjis.find('?'), std::string::npos) << w.text;
}

}  // namespace
}  // namespace kensora::rules
