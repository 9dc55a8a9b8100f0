// Section walk and word tables on small fixture dictionaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/protected_file.h"
#include "rules/system_dictionary.h"
#include "stored_dictionary.h"
#include "text/encoding.h"

namespace kensora::rules {
namespace {

using testing::Stored;

// Parses the lines through a fresh SystemDicSections and builds tables from it. The sections
// cannot feed a second build, because GetDictionaryTables empties them (see
// SectionListsAreReleasedAfterTheTablesAreBuilt).
DictionaryTables Tables(const std::vector<std::string>& lines) {
  SystemDicSections s;
  SetSystemDicParse(Stored(lines), s);
  return GetDictionaryTables(s);
}

// Keeps only each pair's text, in order, so list comparisons ignore the encoded byte forms.
std::vector<std::string> Texts(const std::vector<WordPair>& pairs) {
  std::vector<std::string> out;
  for (const WordPair& p : pairs) out.push_back(p.text);
  return out;
}

TEST(SystemDictionary, SectionWalkFollowsExactTagLines) {
  SystemDicSections s;
  // Trace: the "; comment" line and "stray line" fall outside any section and are dropped. "
  // <DIC名字>" has a leading space, so 山田 after it is outside too. "<DIC名字 >" has a trailing space,
  // so 田中 is outside as well. 高橋 comes from the second real 名字 section.
  SetSystemDicParse(Stored({"; comment outside sections", "<DIC名前>", "太郎", " 花子 ", "</DIC名前>",
                            "stray line", " <DIC名字>", "山田", "<DIC名字>", "佐藤", "鈴木", "</DIC名字>",
                            "<DIC名字 >", "田中", "</DIC名字 >", "<DIC名字>", "高橋", "</DIC名字>"}),
                    s);
  // a tag with a space is no tag; a section that occurs twice contributes both parts
  EXPECT_EQ(s[DicSection::Myouji], (std::vector<std::string>{"佐藤", "鈴木", "高橋"}));
  // Entries keep their own spaces at this stage; trimming happens only when the tables are built.
  EXPECT_EQ(s[DicSection::Namae], (std::vector<std::string>{"太郎", " 花子 "}));
  // A section with no tag in the input stays empty.
  for (DicSection other : {DicSection::NamaeJogai, DicSection::Tel, DicSection::Pw}) {
    EXPECT_TRUE(s[other].empty());
  }
}

TEST(SystemDictionary, SectionOrderDoesNotMatter) {
  const DictionaryTables a = Tables({"<DIC名字>", "山田", "田中", "</DIC名字>", "<DIC名前>", "太郎", "</DIC名前>"});
  const DictionaryTables b = Tables({"<DIC名前>", "太郎", "</DIC名前>", "<DIC名字>", "山田", "田中", "</DIC名字>"});
  EXPECT_EQ(Texts(a.surnames), Texts(b.surnames));
  EXPECT_EQ(a.givenNames, b.givenNames);
  // The content is identical, so equal tables show that the order of sections has no effect.
  ASSERT_EQ(a.surnames.size(), 2u);
  // Each table entry carries its code page 932 and UTF-16LE bytes beside its text.
  EXPECT_EQ(a.surnames[0].sjis, text::ToCp932("山田"));
  EXPECT_EQ(a.surnames[0].utf16le, text::ToUtf16leBytes("山田"));
}

TEST(SystemDictionary, UnclosedSectionEndsAtTheNextOpeningTag) {
  SystemDicSections s;
  // 山田 is never closed, but <DIC電話番号> starts Tel, so 03 is not added to 名字. 極秘 is kept although
  // the input ends before </DIC機密文書>.
  SetSystemDicParse(Stored({"<DIC名字>", "山田", "<DIC電話番号>", "03", "</DIC電話番号>", "<DIC機密文書>", "極秘"}), s);
  EXPECT_EQ(s[DicSection::Myouji], std::vector<std::string>{"山田"});
  EXPECT_EQ(s[DicSection::Tel], std::vector<std::string>{"03"});
  EXPECT_EQ(s[DicSection::Kimitsu], std::vector<std::string>{"極秘"});
}

TEST(SystemDictionary, BadBytesNeverBreakTheWalk) {
  SystemDicSections s;
  // a lone lead byte and a NUL inside the section, then a good entry
  const std::string raw = text::ToCp932("<DIC名字>") + "\r\n\x82\r\n" + std::string(1, '\0') +
                          "\r\n" + text::ToCp932("山田") + "\r\n" + text::ToCp932("</DIC名字>");
  // The raw code page 932 bytes go through app::GetInvertBytes before the walk.
  SetSystemDicParse(app::GetInvertBytes(raw), s);
  const auto& list = s[DicSection::Myouji];
  // Both bad lines are kept as entries rather than dropped, so the good word is third.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2], "山田");
  // Reusing s with empty input clears what the previous walk put there, so a walk does not append.
  SetSystemDicParse("", s);
  EXPECT_TRUE(s[DicSection::Myouji].empty());
}

// Random bytes and random mixes of tags and junk load without a fault, and every table
// keeps what its rules allow.
TEST(SystemDictionary, RandomInputLoadsSafely) {
  // A fixed seed gives every run the same 300 inputs.
  std::mt19937 rng(20240613);
  const std::vector<std::string> pieces{"<DIC名字>", "</DIC名字>", "<DICクレジットカード>",
                                        "</DICクレジットカード>", "<DICパスワード情報>", "6,,", "4,", ",,,",
                                        "6,----,x", "\r\n", "\r", "\n", "\x81", "\xFF\xFE", " ", "　", "a b"};
  for (int round = 0; round < 300; ++round) {
    std::string raw;
    const int n = static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) {
      // One time in three a random byte goes in, so tags and fields are split by junk.
      if (rng() % 3 == 0) {
        raw += static_cast<char>(rng() % 256);
      } else {
        const std::string& p = pieces[rng() % pieces.size()];
        // Tags and the ideographic space (its UTF-8 form starts with 0xE3) are converted to code
        // page 932, and the tags get CRLF. Other pieces go in as raw bytes.
        raw += p[0] == '<' || p[0] == '\xE3' ? text::ToCp932(p) + "\r\n" : p;
      }
    }
    SystemDicSections s;
    SetSystemDicParse(app::GetInvertBytes(raw), s);
    const DictionaryTables t = GetDictionaryTables(s);
    // Whatever the input, a card issuer never has an empty prefix or one that still holds '-'.
    for (const CardIssuer& c : t.cardIssuers) {
      EXPECT_FALSE(c.prefix.empty());
      EXPECT_EQ(c.prefix.find('-'), std::string::npos);
    }
    for (const WordPair& w : t.pw) EXPECT_FALSE(w.text.empty());
  }
}

// Every word's UTF-16LE and code page 932 forms are those it has alone, in the
// shipped dictionary and in lists of random bytes (characters that do not
// convert back, half-width forms, empty entries).
TEST(SystemDictionary, WordFormsAreThoseOfEachWordAlone) {
  // Rebuilding each word's forms on its own and comparing shows that no conversion state carries
  // from one word to the next.
  auto check = [](const DictionaryTables& t) {
    for (const auto* list : {&t.surnames, &t.municipalities, &t.addressSuffixes, &t.telPrefixes,
                             &t.cardPrefixes, &t.kouza, &t.kimitsu, &t.pw, &t.pi, &t.mail}) {
      for (const WordPair& w : *list) {
        const WordPair alone = MakeWordPair(w.text);
        ASSERT_EQ(w.utf16le, alone.utf16le) << w.text;
        ASSERT_EQ(w.sjis, alone.sjis) << w.text;
      }
    }
  };
  const DictionaryTables* shipped = GetSystemDictionary();
  ASSERT_NE(shipped, nullptr);
  // The built-in dictionary must load and hold more than 1000 surnames.
  ASSERT_GT(shipped->surnames.size(), 1000u);
  check(*shipped);

  std::mt19937 rng(515);
  const char* sections[] = {"DIC名字", "DIC自治体", "DIC口座情報", "DIC個人情報キーワード", "DIC電話番号"};
  for (int round = 0; round < 200; ++round) {
    std::string raw;
    for (const char* name : sections) {
      raw += text::ToCp932(std::string("<") + name + ">") + "\r\n";
      const int lines = static_cast<int>(rng() % 8);
      for (int i = 0; i < lines; ++i) {
        const int n = static_cast<int>(rng() % 6);
        for (int k = 0; k < n; ++k) {
          // One character in four is the code page 932 form of a half-width kana, 山 and an
          // ideographic space; the rest are random bytes.
          raw += rng() % 4 == 0 ? text::ToCp932("ｶﾞ山　") : std::string(1, static_cast<char>(rng() % 256));
        }
        raw += "\r\n";
      }
      raw += text::ToCp932(std::string("</") + name + ">") + "\r\n";
    }
    SystemDicSections s;
    SetSystemDicParse(app::GetInvertBytes(raw), s);
    check(GetDictionaryTables(s));
  }
}

TEST(SystemDictionary, TablesTrimAndFilterAsEachListNeeds) {
  const DictionaryTables t = Tables({
      "<DIC名字>", " 山田", "</DIC名字>",
      "<DIC名前>", "　太郎　", "</DIC名前>",
      "<DIC名前除外>", "様", "  ", "</DIC名前除外>",
      "<DIC氏名除外>", " 山田町 ", "", "</DIC氏名除外>",
      "<DIC自治体>", " 横浜市 ", "</DIC自治体>",
      "<DIC電話番号>", " 03 ", "", "06", "</DIC電話番号>",
      "<DIC口座情報>", " 口座番号 ", "カード番号", "ＡＢＣ１", "</DIC口座情報>",
      "<DIC機密文書>", " 極秘 ", "</DIC機密文書>",
      "<DIC個人情報キーワード>", "ﾏｲﾅﾝﾊﾞｰ", "マイナンバー", "</DIC個人情報キーワード>",
  });
  // Surnames are not trimmed, unlike every other list below.
  EXPECT_EQ(Texts(t.surnames), std::vector<std::string>{" 山田"});  // exactly as written
  // Full-width spaces are trimmed as well as ASCII ones.
  EXPECT_EQ(t.givenNames, (std::unordered_set<std::string>{"太郎"}));
  // An entry of only spaces is dropped from the exclusion sets.
  EXPECT_EQ(t.givenNameExclusions, (std::unordered_set<std::string>{"様"}));
  EXPECT_EQ(t.fullNameExclusions, (std::unordered_set<std::string>{"山田町"}));
  EXPECT_EQ(Texts(t.municipalities), std::vector<std::string>{"横浜市"});
  // the empty entry stays: the telephone list ends there
  EXPECT_EQ(Texts(t.telPrefixes), (std::vector<std::string>{"03", "", "06"}));
  // Each entry is trimmed, and an entry with full-width characters is followed by its half-width
  // form. 口座番号 has none, so it appears once.
  EXPECT_EQ(Texts(t.kouza), (std::vector<std::string>{"口座番号", "カード番号", "ｶｰﾄﾞ番号", "ＡＢＣ１", "ABC1"}));
  EXPECT_EQ(Texts(t.kimitsu), std::vector<std::string>{"極秘"});
  // マイナンバー adds its half-width form, which repeats the first entry; this list keeps repeats.
  EXPECT_EQ(Texts(t.pi), (std::vector<std::string>{"ﾏｲﾅﾝﾊﾞｰ", "マイナンバー", "ﾏｲﾅﾝﾊﾞｰ"}));
  // No section supplied these suffixes or the "@" below, so the tables carry them whatever the
  // input.
  EXPECT_EQ(Texts(t.addressSuffixes), (std::vector<std::string>{"都", "道", "府", "県", "市", "区", "町",
                                                               "村", "丁目", "番", "号", "大字"}));
  EXPECT_EQ(Texts(t.mail), std::vector<std::string>{"@"});
}

TEST(SystemDictionary, PasswordEntryWithSpaceYieldsEachFormOnce) {
  const DictionaryTables t = Tables({"<DICパスワード情報>", "pass word", "", "暗証番号", "</DICパスワード情報>"});
  // Trace: the space is removed from "pass word", then the case and width forms follow, and the
  // empty line is dropped. 暗証番号 has no such forms and stays as written.
  EXPECT_EQ(Texts(t.pw), (std::vector<std::string>{"password", "PASSWORD", "ＰＡＳＳＷＯＲＤ", "ｐａｓｓｗｏｒｄ",
                                                   "Password", "Ｐａｓｓｗｏｒｄ", "暗証番号"}));
  // GetPasswordForms gives 12 forms, while the table keeps only 6, so repeated forms enter the
  // table once.
  ASSERT_EQ(GetPasswordForms("pass word").size(), 12u);
  // An entry of only ASCII and ideographic spaces yields no form.
  EXPECT_TRUE(GetPasswordForms(" 　 ").empty());
}

TEST(SystemDictionary, CardLines) {
  const DictionaryTables t = Tables({"<DICクレジットカード>",
                                     "4,4980,VISA",
                                     "",
                                     "6,4980-00,テストカード ",
                                     "6,498000,重複",
                                     "6,1234",          // two fields: skipped
                                     "5,35,その他",     // other kinds are ignored
                                     " 4 , 36 ,Diners",
                                     "6,3600-01, ダイナース",
                                     "</DICクレジットカード>"});
  // Kind 4 lines feed cardPrefixes, with each field trimmed (" 36 " gives 36). Kind 5 and
  // two-field lines add nothing.
  EXPECT_EQ(Texts(t.cardPrefixes), (std::vector<std::string>{"4980", "36"}));
  ASSERT_EQ(t.cardIssuers.size(), 2u);
  // Kind 6 prefixes lose their '-' ("4980-00" gives 498000), and names are trimmed. The later
  // "6,498000,…" repeats that prefix and is not kept.
  EXPECT_EQ(t.cardIssuers[0].prefix, "498000");
  EXPECT_EQ(t.cardIssuers[0].name, "テストカード");
  EXPECT_EQ(t.cardIssuers[1].prefix, "360001");
  EXPECT_EQ(t.cardIssuers[1].name, "ダイナース");
}

TEST(SystemDictionary, SectionListsAreReleasedAfterTheTablesAreBuilt) {
  SystemDicSections s;
  SetSystemDicParse(Stored({"<DIC名字>", "山田", "</DIC名字>"}), s);
  GetDictionaryTables(s);
  // Building the tables empties every section list.
  for (const auto& list : s.lists) EXPECT_TRUE(list.empty());
}

TEST(SystemDictionary, NameSearchLevels) {
  std::vector<std::string> lines{"<DIC名字>"};
  for (int i = 0; i < 150; ++i) lines.push_back("姓" + std::to_string(i));
  lines.push_back("</DIC名字>");
  const DictionaryTables t = Tables(lines);
  ASSERT_EQ(t.surnames.size(), 150u);
  const std::size_t n = t.surnames.size();
  EXPECT_EQ(kNameLevels[2].text, std::string("3: 一般的名字(中速)【推奨】"));
  // Level 2 asks for GetNameLevelCount(2) = 500 surnames, which is cut to the 150 present.
  EXPECT_EQ(GetSearchSurnameCount(GetNameLevelCount(2), true, n), 150);
  EXPECT_EQ(GetSearchSurnameCount(GetNameLevelCount(0), true, n), 20);
  EXPECT_EQ(GetSearchSurnameCount(GetNameLevelCount(1), true, n), 150);
  // With the flag false the count is 1, whatever the level.
  EXPECT_EQ(GetSearchSurnameCount(GetNameLevelCount(0), false, n), 1);
  // A level of -1 gives 100.
  EXPECT_EQ(GetSearchSurnameCount(GetNameLevelCount(-1), true, n), 100);  // none chosen
  // An out-of-range level is still cut to the surnames present, 50 here.
  EXPECT_EQ(GetSearchSurnameCount(GetNameLevelCount(9), true, 50), 50);
  EXPECT_EQ(GetSearchSurnameCount(20, true, 0), 0);
  const int expected[6] = {20, 200, 500, 1000, 3000, 10000};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(GetNameLevelCount(i), expected[i]);
}

TEST(SystemDictionary, LoadErrorMessage) {
  // The message is compared exactly, CRLF line breaks included.
  EXPECT_EQ(GetSystemDicLoadErrorMessage(),
            "システム辞書を正しく読み取ることができませんでした。\r\n\r\n"
            "システムファイルにアクセスする権限がありません。\r\n\r\n"
            "Users以上の権限があるユーザでKENSORAを実行して下さい。");
}

}  // namespace
}  // namespace kensora::rules
